// The random source and the star step that decides where holes go.
#include "layout/layout.h"
#include "layout/star_math.h"

namespace ringstar {

void open_centre(Canvas &cv, float I, int t) {
  const int r0 = (t + 44) % ring_rows;
  const int cc = static_cast<int>(I);
  if (cc > 5) cv.o[r0 * columns + cc - 3] = open_cell;
  if (cc <= 74) cv.o[r0 * columns + cc + 2] = open_cell;
}

void star_step(Layout &L) {
  if (L.carving.on) {
    if (ahead::star_due(*L.carving.pool)) ahead::star_step(L);
    return;
  }
  if (!draw_step(L.stars)) return;
  const Star s = star_of(L.stars);
  if (L.carve != nullptr) L.carve(L.canvas, s, L.canvas.t);
  else carve::carve_with(L.isa, L.canvas, s, L.canvas.t);
  open_centre(L.canvas, s.I, L.canvas.t);
}

}  // namespace ringstar
