// The state scan's first two tests on 64 states at a time, and the sweep's first star of 8 with its gate: the plain loop, and AVX2 where the CPU has it.
#pragma once

#include <cstdint>

namespace ringstar::decode::scan {

// What the first two tests ask of a root's state: the spacing of its
// advance, and the bounds of its part on the star's size.
struct FirstBounds {
  int n;  // spacing counter at the root's advance, 26 + 2 a
  double need;  // least R + A
  double least;  // greatest R - A, less 1e-4
};

// Bit j for state d + j, j from 0 to 63: whether the star drawn with that
// state is placed and its R + A and R - A lie within b, with the star
// step's own arithmetic. d + 63 must stay below 2^31.
std::uint64_t first_tests_plain(const FirstBounds &b, std::uint32_t d);
// The same, eight states per instruction; only where the CPU has AVX2.
std::uint64_t first_tests_avx2(const FirstBounds &b, std::uint32_t d);
// The same on the widest instruction set the CPU has.
std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d);

// The sweep's gate on a first star, by where it goes (advance * 71 +
// cell - 5, the index the sweep keeps its roots by) and the eighth of a
// column its candidate lies in: bounds on the star's size in single
// precision, a little looser than the part's own, so that a star that
// passes the part's tests always passes the gate, and most that fail them
// are turned away here. A place with no root left, or a part not alive,
// has need +infinity and lets no star through.
struct Gate {
  static constexpr int places = 6 * 71;  // advances 3 to 8, cells 5 to 75
  float need[places * 8], most[places * 8];  // by place * 8 + eighth: least R + A, greatest R - A
  Gate();  // every part dead until set
  // Sets place's eighth from its part's least R + A and least bound.
  void set(int place, int eighth, double need, double least);
};

// The sweep's first look at the states after the first draw d to d + 7,
// each below 2^31: where the first star of each goes, the advance from
// the third (0) to the eighth (5) and the star's centre cell, as
// advance * 71 + cell - 5 in where[lane]; and bit lane set where that
// star passes the gate: single(k + i) + single(i * 0.5) at least need and
// single(k + i) - single(i * 0.5) at most most, k and i drawn from its
// advance's state as the star step draws them, each sum rounded once to
// single precision from its exact value. The star step's own arithmetic,
// lane by lane.
inline constexpr int first_star_lanes = 8;
unsigned first_stars_plain(const Gate &g, std::uint32_t d, int where[first_star_lanes]);
// The same, eight states per instruction; only where the CPU has AVX2.
unsigned first_stars_avx2(const Gate &g, std::uint32_t d, int where[first_star_lanes]);
// The same on the widest instruction set the CPU has.
unsigned first_stars(const Gate &g, std::uint32_t d, int where[first_star_lanes]);

}  // namespace ringstar::decode::scan
