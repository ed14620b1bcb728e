// The star carver written as the plain loop: the reference for any other.
#include <cmath>

#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/star_math.h"

namespace ringstar {

// Sweeps 641 directions; along each, radius steps of 0.1 out to the
// boundary D = R + A sin(F + 5 theta) blank one cell each. Rows are halved
// because a character cell is about twice as tall as it is wide.
void carve_literal(Canvas &cv, const Star &s, int t) {
  const float I = s.I, F = s.F;
  const double A = s.A, R = s.R;
  // The domain: the boundary stays below 100, so the loop ends and every
  // column fits an int; a row below 0 before its modulus, reachable from
  // a radius of about 88, is dropped rather than written before the canvas.
  if (!(std::fabs(I) <= 1000 && std::fabs(R) + std::fabs(A) <= 100 && std::isfinite(F))) return;
  const int base = t + 44;
  float B = step::B_start;
  for (int pass = 1; pass <= 642; ++pass) {
    B = step::next_B(B);
    const float D = step::boundary(F, B, A, R);
    if (pass == 642) break;
    if (!(D > 0)) continue;
    const step::Direction dir = step::direction(step::theta(B));
    for (float r = 0; D > r; r = step::next_radius(r)) {
      const int col = step::column(r, dir.c, I);
      const int row = step::row(base, step::yoff(r, dir.s));
      if (col >= 0 && col <= 78 && row >= 0) cv.o[row * columns + col] = blank_cell;
    }
  }
}

}  // namespace ringstar
