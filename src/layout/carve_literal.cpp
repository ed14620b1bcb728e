// The star carver written as the plain loop: the reference for any other.
#include <cmath>

#include "layout/layout.h"

namespace ringstar {

// Sweeps 641 directions; along each, radius steps of 0.1 out to the
// boundary D = R + A sin(F + 5 theta) blank one cell each. Rows are halved
// because a character cell is about twice as tall as it is wide.
void carve_literal(float I, double A, double R, float F, int t) {
  const int base = t + 44;
  float B = -0.05f;
  for (int pass = 1; pass <= 642; ++pass) {
    B = static_cast<float>(static_cast<double>(B) + 0.05);
    const float D = static_cast<float>(std::sin(static_cast<double>(F + B)) * A + R);
    if (pass == 642) break;
    if (!(D > 0)) continue;
    const double theta = static_cast<double>(B / 5);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    for (float r = 0; D > r; r = static_cast<float>(static_cast<double>(r) + 0.1)) {
      const int col = static_cast<int>(static_cast<double>(r) * c + static_cast<double>(I));
      const float yoff = static_cast<float>(static_cast<double>(r) * s);
      if (col >= 0 && col <= 78) {
        const int row =
            static_cast<int>(static_cast<double>(base) + static_cast<double>(yoff) * 0.5) % ring_rows;
        o[row * columns + col] = blank_cell;
      }
    }
  }
}

}  // namespace ringstar
