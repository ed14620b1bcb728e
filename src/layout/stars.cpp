// The random source and the star step that decides where holes go.
#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/stars.h"
#include "layout/star_math.h"

namespace ringstar {

Stars stars;

float N(float a) {
  stars.d = step::next_state(stars.d);
  return step::draw(a, stars.d);
}

void star_step() {
  Stars &s = stars;
  s.n += 2;
  s.I = step::candidate(N(70));
  if (!step::placed(s.I, s.x, s.n)) return;

  s.k = step::param_k(N(2));
  s.i = step::param_i(N(8), s.k);
  s.F = N(4);
  const double R = step::mean_radius(s.k, s.i);  // 12 to 20
  const double A = step::arm_depth(s.i);  // 4.5 to 9.5
  const int t = canvas.t;
  carve_star(s.I, A, R, s.F, t);

  // Two cells of the centre row stay open so text shows inside the star.
  const int r0 = (t + 44) % ring_rows;
  const int cc = static_cast<int>(s.I);
  if (cc > 5) canvas.o[r0 * columns + cc - 3] = open_cell;
  if (cc <= 74) canvas.o[r0 * columns + cc + 2] = open_cell;
  s.x = cc;
  s.n = 0;
}

}  // namespace ringstar
