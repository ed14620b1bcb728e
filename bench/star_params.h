// Star parameters drawn as the star step draws them, for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/layout.h"

namespace rbench {

// A star's shape and the generation row it is carved at.
struct Star {
  ringstar::Star s;
  int t;
};

// count stars from the random source seeded with seed.
inline std::vector<Star> draw_stars(std::uint32_t seed, int count) {
  ringstar::Stars src;
  src.d = seed;
  std::vector<Star> stars;
  for (int s = 0; s < count; ++s) {
    const float I = ringstar::N(src, 70) + 5;
    const float k = ringstar::N(src, 2) + 1;
    const float i = ringstar::N(src, 8) + (12 - k);
    const float F = ringstar::N(src, 4);
    stars.push_back({{I, static_cast<double>(i) * 0.5, static_cast<double>(k + i), F}, static_cast<int>(src.d % 64)});
  }
  return stars;
}

}  // namespace rbench
