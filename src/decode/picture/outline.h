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
  SinCos f;  // sin F and cos F
  double A, R;  // arm depth and mean radius
};
// Whether the first star of state d, drawn at the root's advance with
// candidate I in the part's eighth, keeps within the part's bounds, and
// then the star in s: placed there and not at an earlier advance (known
// already when placed is true), its R + A and R - A within the part's
// need and least bound, some pass reaching each far blank cell and none
// with its boundary above its bound.
bool within_part(const Root &root, const Outline::Part &part, std::uint32_t d, float I, bool placed, FirstStar &s);

}  // namespace ringstar::decode::scan
