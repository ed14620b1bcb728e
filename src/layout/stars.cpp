// The random source and the star step that decides where holes go.
#include "layout/layout.h"
#include "layout/star_math.h"

namespace ringstar {

std::uint32_t d = 0;
int n = 26;
int x = 40;
float I, k, i, F;

#ifdef RINGSTAR_REFERENCE_CARVER
carver carve_star = carve_literal;
#else
carver carve_star = carve_fast;
#endif

float N(float a) {
  d = step::next_state(d);
  return step::draw(a, d);
}

void star_step() {
  n += 2;
  I = step::candidate(N(70));
  if (!step::placed(I, x, n)) return;

  k = step::param_k(N(2));
  i = step::param_i(N(8), k);
  F = N(4);
  const double R = step::mean_radius(k, i);  // 12 to 20
  const double A = step::arm_depth(i);  // 4.5 to 9.5
  carve_star(I, A, R, F, t);

  // Two cells of the centre row stay open so text shows inside the star.
  const int r0 = (t + 44) % ring_rows;
  const int cc = static_cast<int>(I);
  if (cc > 5) o[r0 * columns + cc - 3] = open_cell;
  if (cc <= 74) o[r0 * columns + cc + 2] = open_cell;
  x = cc;
  n = 0;
}

void reset_stars() {
  d = 0;
  n = 26;
  x = 40;
}

}  // namespace ringstar
