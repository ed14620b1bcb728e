// The random source and the star step that decides where holes go.
#include "layout/layout.h"

namespace ringstar {

std::uint32_t d = 0;
int n = 26;
int x = 40;
float I, k, i, F;

float N(float a) {
  d = ((d + 1) * 1103515245u) & 0x3FFFFFFFu;
  return a * static_cast<float>(d) * 0x1p-30f;
}

void star_step() {}

void carve_literal(float, double, double, float, int) {}

void reset_stars() {
  d = 0;
  n = 26;
  x = 40;
}

}  // namespace ringstar
