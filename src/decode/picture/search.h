// The search for the random state that draws the holes seen in a program's first lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/picture/crew.h"
#include "decode/picture/sight.h"

namespace ringstar::decode {

// The state after the first draw (30 bits) as a seed for the generator's
// start(): the state before it.
std::uint32_t seed_for(std::uint32_t d1);

// How the search goes. The state after the first draw fixes every later
// draw. The first star is placed at advance a, 3 to 8, and its centre row,
// line a + 17, which no other star reaches, shows a hole from cc - 6 to
// cc + 6 with text only at cc - 3 and cc + 2. The candidate column grows
// with the state, so the states that draw centre cell cc at advance a are
// one range of about 2^30 / 70, and the draw runs backwards to the state
// after the first: each (a, cc) in view is a root of some fifteen million
// states. A state of a root passes if its first star is placed at a and
// not before, no pass of its outline would blank an open cell, it reaches
// the far blank cells of its own lines, the centre of every later star in
// view shows the pattern, and its cells on the lines seen are the ones
// seen. With the first centre out of view every root is tried, the
// likeliest first by a sample of their states.
//
// The roots go one by one until 2^27 states have been looked at. The
// roots still left then go on one by one if their live parts hold at
// most one_by_one states, or else in one sweep of all 2^30 states, each
// drawn forward to its first star; a state of a root costs about half a
// swept one, whose first star is drawn at every advance and looked up.
// So a search looks at no more than 2^27 + 2^31 states and a few blocks,
// and ends. With the first centre out of view, the roots go one by one
// from the start if they hold at most one_by_one live states; if not,
// the sweep takes turns with them, each as many states as the other,
// since the sample may rank the roots badly while the states that draw a
// few holes may be many.
//
// Hands states after the first draw that may draw the seen picture to
// accept(), most likely first, until it returns true or none is left;
// returns whether one was accepted. tolerant is for a picture with a
// changed cell, after the strict search has found nothing: it admits one
// cell of damage in the first star's centre pattern and one later star
// whose centre does not show; it tries the first star without its outline,
// then with only the outline cells that one changed cell cannot fake; and
// each of the two hands over at most 4096 states, more for a program of
// fewer than 160 lines. It looks at the roots one by one only, 2^27 states
// of them at most, and never sweeps.
//
// The search runs on at most eight threads (most, when that is fewer),
// fewer when the process may run on fewer CPUs, the calling one among
// them; they come from start, and when some cannot start the others do
// their share. With one_by_one 0 the roots left always go in the sweep.
inline constexpr long long roots_one_by_one = 1LL << 31;
bool search(const Sight &seen, bool tolerant, const std::function<bool(std::uint32_t)> &accept,
            SearchStats *stats = nullptr, const ThreadStarter &start = start_thread, int most = 8,
            long long one_by_one = roots_one_by_one);

}  // namespace ringstar::decode
