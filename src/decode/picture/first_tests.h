// The state scan's first tests on 64 states at a time, and the sweep's first star of 64 with its gate: the plain loop, and AVX2 where the CPU has it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ringstar::decode::scan {

// A bound on a pass's boundary and the least sine of that pass over a
// sixteenth of the phase: a star with R + A * low above bound breaks it
// whatever its phase in the sixteenth.
struct NearBound {
  float low = 0;  // the pass's least sine there
  float bound = 1e9f;
};
inline constexpr int near_phases = 65;  // sixteenths of the phase F, from 0 to 4
inline constexpr int near_per_phase = 4;  // bounds kept per sixteenth
using NearRow = std::array<NearBound, near_per_phase>;

// A near bound loosened for single precision: a star whose single(k + i)
// + single(single(i * 0.5) * low) lies above over breaks the bound in the
// double precision of the part's own test too.
struct LooseNear {
  float low, over;
};
LooseNear loosen(const NearBound &n);
// The first near bound of each sixteenth, loosened.
std::vector<LooseNear> loosened(const std::vector<NearRow> &near);
// Whether a star of single(k + i) ki and single(i * 0.5) half breaks r.
inline bool breaks(const LooseNear &r, float ki, float half) { return ki + half * r.low > r.over; }

// What the first tests ask of a root's state: the spacing of its advance,
// the bounds of its part on the star's size, and the first near bound of
// each sixteenth of the phase, if the part has near bounds.
struct FirstBounds {
  int n;  // spacing counter at the root's advance, 26 + 2 a
  double need;  // least R + A
  double least;  // greatest R - A, less 1e-4
  const LooseNear *near = nullptr;  // near_phases of them, or none
};

// Bit j for state d + j, j from 0 to 63: whether the star drawn with that
// state is placed, not at an earlier advance (the states before it drawn
// with the spacings n - 2 down to 32), its R + A and R - A lie within b,
// and it keeps below the near bound of its phase's sixteenth, with the
// star step's own arithmetic. d + 63 must stay below 2^31.
std::uint64_t first_tests_plain(const FirstBounds &b, std::uint32_t d);
// The same, eight states per instruction; only where the CPU has AVX2.
std::uint64_t first_tests_avx2(const FirstBounds &b, std::uint32_t d);
// The same on the widest instruction set the CPU has.
std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d);

// The sweep's gate on a first star, by where it goes (advance * 71 +
// cell - 5, the index the sweep keeps its roots by) and the eighth of a
// column its candidate lies in: bounds on the star's size, and the first
// near bound of its phase's sixteenth (the one its pass's least sine comes
// closest to breaking at a middling arm depth), in single precision and a
// little looser than the part's own, so that a star that passes the
// part's tests always passes the gate, and most that fail them are turned
// away here. A place with no root left, or a part not alive, has need
// +infinity and lets no star through.
struct Gate {
  static constexpr int places = 6 * 71;  // advances 3 to 8, cells 5 to 75
  float need[places * 8], most[places * 8];  // by place * 8 + eighth: least R + A, greatest R - A
  // A part's first near bound of a sixteenth of the phase, a row a
  // sixteenth: its pass's least sine there, and the bound loosened for
  // the rounding of single precision. A part's rows stay together, 8
  // bytes each, so that the 7 MB of the parts' own near bounds come to
  // under 2 MB here; the first near_phases rows bound nothing, for the
  // parts without near bounds.
  using Row = LooseNear;
  std::int32_t rows_at[places * 8];  // by place * 8 + eighth: the first of its near_phases rows
  std::vector<Row> rows;
  Gate();  // every part dead until set
  // Sets place's eighth from its part's least R + A and least bound.
  void set(int place, int eighth, double need, double least);
  // Gives place's eighth the part's near bounds, near_phases rows of them.
  void set_near(int place, int eighth, const std::vector<NearRow> &near);
};

// The sweep's first look at the states after the first draw d to d + 63,
// each below 2^31: where the first star of each goes, the advance from
// the third (0) to the eighth (5) and the star's centre cell, as
// advance * 71 + cell - 5 in where[lane]; and bit lane set where that
// star passes the gate: single(k + i) + single(i * 0.5) at least need and
// single(k + i) - single(i * 0.5) at most most, k and i drawn from its
// advance's state as the star step draws them, each sum rounded once to
// single precision from its exact value, and single(k + i) +
// single(single(i * 0.5) * low) at most the loosened bound of the row of
// the sixteenth of its phase F, drawn next. The star step's own
// arithmetic, lane by lane.
inline constexpr int first_star_lanes = 64;
std::uint64_t first_stars_plain(const Gate &g, std::uint32_t d, int where[first_star_lanes]);
// The same, eight states per instruction and the rows fetched ahead; only
// where the CPU has AVX2.
std::uint64_t first_stars_avx2(const Gate &g, std::uint32_t d, int where[first_star_lanes]);
// The same on the widest instruction set the CPU has.
std::uint64_t first_stars(const Gate &g, std::uint32_t d, int where[first_star_lanes]);

}  // namespace ringstar::decode::scan
