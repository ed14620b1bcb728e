// One eighth of the first star's outline: built on the search's threads from the picture alone.
#pragma once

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

}  // namespace ringstar::decode::scan
