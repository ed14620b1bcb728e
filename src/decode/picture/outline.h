// One eighth of the first star's outline and a star held to it: work on the search's threads that reads only the picture and the bounds.
#pragma once

#include <cstdint>

#include "decode/picture/scan.h"
#include "decode/picture/sight.h"

namespace ringstar::decode::scan {

// Whether a blank cell on the lines between the head and the top of a star
// at root (which nothing carves) leaves no star there; false when the
// picture bounds nothing.
bool blank_above(const Sight &seen, const Root &root, Outline::Use use);
// The outline's part for eighth b of the root's centre cell, the
// candidates from cc + b / 8 to an eighth on: none alive when above.
Outline::Part eighth_part(const Sight &seen, const Root &root, Outline::Use use, int b, bool above);

// The first star of a state, as the draws after the root's state give it.
struct FirstStar {
  std::uint32_t dF;  // the state of its phase's draw
  float F;  // phase
  double A, R;  // arm depth and mean radius
  SinCos f;  // sin F and cos F, once within_bounds has them
};

// Whether the first star of state d, drawn at the root's advance with
// candidate I in the part's eighth, passes the part's quick tests, and
// then the star in s: placed there and not at an earlier advance (known
// already when placed is true), its R + A and R - A within the part's
// need and least bound, and no near bound of its phase broken even at
// the least sine. Inline always, since it turns away most of the states
// it sees: the sanitizer build otherwise called it apart, 3% slower.
[[gnu::always_inline]] inline bool first_star(const Root &root, const Outline::Part &part, std::uint32_t d, float I,
                                              bool placed, FirstStar &s) {
  if (!placed && !step::placed(I, 40, 26 + 2 * root.a)) return false;
  const std::uint32_t dk = step::next_state(d), di = step::next_state(dk), dF = step::next_state(di);
  const float k = step::param_k(step::draw(2, dk));
  const float i = step::param_i(step::draw(8, di), k);
  const double R = step::mean_radius(k, i), A = step::arm_depth(i);
  if (R + A < part.need || R - A - 1e-4 > part.least) return false;
  std::uint32_t e = d;
  for (int a = root.a - 1; a >= 3 && !placed; --a)
    if (e = prev(e); step::placed(candidate_of(e), 40, 26 + 2 * a)) return false;
  const float F = step::draw(4, dF);
  // The boundary is at least single(low * A + R), which lies above
  // bound by more than its rounding when this holds.
  if (!part.near.empty())
    for (const Outline::Part::Near &n : part.near[static_cast<std::size_t>(F * 16)])
      if (R + A * static_cast<double>(n.low) > static_cast<double>(n.bound) + 1e-4) return false;
  s.dF = dF, s.F = F, s.A = A, s.R = R;
  return true;
}
// first_star compiled in outline.cpp, which a ThreadSanitizer build leaves
// unwatched. Its tests see nearly every state the search looks at: under
// ThreadSanitizer the search calls this one, elsewhere the inline one
// (called apart, the search took 5% longer).
bool first_star_unwatched(const Root &root, const Outline::Part &part, std::uint32_t d, float I, bool placed,
                          FirstStar &s);
// Whether the star passed by first_star keeps within the part's bounds:
// some pass reaching each far blank cell, and none with its boundary
// above its bound. Sets s.f.
bool within_bounds(const Outline::Part &part, FirstStar &s);

}  // namespace ringstar::decode::scan
