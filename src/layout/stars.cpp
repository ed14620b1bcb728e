// The random source and the star step that decides where holes go.
#include "layout/layout.h"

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
  d = ((d + 1) * 1103515245u) & 0x3FFFFFFFu;
  return a * static_cast<float>(d) * 0x1p-30f;
}

void star_step() {
  n += 2;
  I = N(70) + 5;
  const float e = I - static_cast<float>(x);
  if (!(n > 30 && e * e + static_cast<float>(n * n) > 1600)) return;

  k = N(2) + 1;
  i = N(8) + (12 - k);
  F = N(4);
  const double R = static_cast<double>(k + i);  // mean radius, 12 to 20
  const double A = static_cast<double>(i) * 0.5;  // arm depth, 4.5 to 9.5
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
