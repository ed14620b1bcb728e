// The state scan's first two tests on 64 states at a time: the plain loop, and AVX2 where the CPU has it.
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

}  // namespace ringstar::decode::scan
