// Seeds whose first star comes at each advance it can come at, for the state search's tests.
#pragma once

#include <cstdint>

namespace rtest {

// A seed and where its run places the first star: the centre line is the
// advance + 17, from the third advance (line 20), the first that may place
// a star, to the eighth (line 25), which places one whatever the candidate
// and comes only when the seventh's candidate lies within 1/128 of column
// 40, about once in 30,000 seeds.
struct FirstStar {
  std::uint32_t seed;
  long line;  // the first star's centre line
  int cc;  // its centre cell
};

inline constexpr FirstStar first_stars[] = {
    {1, 20, 10},  {13, 21, 15}, {14, 21, 65},    {11, 22, 73},   {16, 23, 57},
    {12, 24, 27}, {15, 24, 46}, {14361, 25, 60}, {29594, 25, 27},
};

}  // namespace rtest
