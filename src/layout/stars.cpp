// The random source and the star step that decides where holes go.
#include "layout/layout.h"
#include "layout/star_math.h"

namespace ringstar {

float N(Stars &s, float a) {
  s.d = step::next_state(s.d);
  return step::draw(a, s.d);
}

bool draw_step(Stars &s) {
  // A star needs n above 30, so after one is placed (n = 0) the next can come at the 16th row
  // advance at the earliest, with n = 32; a fresh Stars, from 26, at the third.
  s.n += 2;
  s.I = step::candidate(N(s, 70));
  if (!step::placed(s.I, s.x, s.n)) return false;
  // Order matters: i is worked out from k, and every draw moves s.d on. A refused candidate costs
  // one draw, a placed star four.
  s.k = step::param_k(N(s, 2));
  s.i = step::param_i(N(s, 8), s.k);
  s.F = N(s, 4);
  s.x = static_cast<int>(s.I);
  s.n = 0;
  return true;
}

Star star_of(const Stars &s) {
  return {s.I, step::arm_depth(s.i), step::mean_radius(s.k, s.i), s.F};  // A 4.5 to 9.5, R 12 to 20
}

void open_centre(Canvas &cv, float I, int t) {
  const int r0 = (t + 44) % ring_rows;
  const int cc = static_cast<int>(I);
  if (cc > 5) cv.o[r0 * columns + cc - 3] = open_cell;
  if (cc <= 74) cv.o[r0 * columns + cc + 2] = open_cell;
}

void star_step(Layout &L) {
  if (L.carving.on) return ahead::star_step(L);
  if (!draw_step(L.stars)) return;
  const Star s = star_of(L.stars);
  if (L.carve != nullptr) L.carve(L.canvas, s, L.canvas.t);
  else carve::carve_with(L.isa, L.canvas, s, L.canvas.t);
  open_centre(L.canvas, s.I, L.canvas.t);
}

}  // namespace ringstar
