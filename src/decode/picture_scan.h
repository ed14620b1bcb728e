// Pieces of the state search: the draw run backwards, the first star's roots and outline bounds, the scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "decode/picture_search.h"
#include "layout/carve/tables.h"
#include "layout/star_math.h"

namespace ringstar::decode::scan {

inline constexpr std::uint32_t mask = step::state_mask;  // the state's 30 bits
inline constexpr std::uint32_t mult = step::multiplier;  // the draw's multiplier, odd
// Its inverse modulo 2^32, by Newton's iteration (each round doubles the
// correct low bits, from 3 for any odd number).
inline constexpr std::uint32_t mult_inv = [] {
  std::uint32_t v = mult;
  for (int i = 0; i < 5; ++i) v *= 2 - mult * v;
  return v;
}();
static_assert(mult * mult_inv == 1u);

// The state before state d: next_state(prev(d)) == d for every 30-bit d.
inline std::uint32_t prev(std::uint32_t d) { return (d * mult_inv - 1) & mask; }
// The state n draws before d.
inline std::uint32_t back(std::uint32_t d, int n) {
  while (n-- > 0) d = prev(d);
  return d;
}
// Candidate column drawn with state d, and its centre cell.
inline float candidate_of(std::uint32_t d) { return step::candidate(step::draw(70, d)); }
inline int centre_of(std::uint32_t d) { return static_cast<int>(candidate_of(d)); }
// Lowest state whose candidate column is at least v; 2^30 if none.
std::uint32_t first_at_least(float v);

// sin x and cos x for |x| <= 64 within quick_error of the library's:
// reduced by a multiple of pi/2 in two parts, then the Taylor series.
struct SinCos {
  double s, c;
};
SinCos quick_sincos(double x);
inline constexpr double quick_error = 1e-12;

// The passes of a star's outline, the same for every star: the carver's
// tables (each pass's accumulator B and direction, the radius steps along
// it), and the sine and cosine of B in double precision for the quick
// boundary test below.
struct Passes {
  static constexpr int count = carve::passes;  // carving passes
  static constexpr int radii = carve::steps;  // radius steps, past any star's boundary (below 32)
  const carve::Tables &tab;
  double sB[count], cB[count];  // sin and cos of B
};
const Passes &passes();

// Whether the boundary of pass j, single(sin(double(single(F + B_j))) * A + R),
// lies above bound: the same answer as step::boundary(F, B_j, A, R) > bound.
// f holds sin F and cos F, from which the pass's sine comes by the angle
// sum, within 2 quick_error of the library's; the pass takes the sine of
// F + B_j rounded to single, up to 2^-24 * 64 away, which moves the sine
// no further. The boundary is the exact sum rounded to single, so it lies
// above bound when the estimate, less the slack, is past bound + 2^-18
// (beyond the next float up, as bound < 32), and not when the estimate
// and the slack are below bound. Only a boundary within a hair of bound
// asks the library.
inline bool boundary_above(const Passes &ps, float F, SinCos f, int j, double A, double R, float bound) {
  const double e = (f.s * ps.cB[j] + f.c * ps.sB[j]) * A + R;
  const double slack = A * (0x1p-24 * 64 + 4 * quick_error) + 1e-12;
  if (e - slack > static_cast<double>(bound) + 0x1p-18) return true;
  if (e + slack < static_cast<double>(bound)) return false;
  return step::boundary(F, ps.tab.B[j], A, R) > bound;
}

// Cells of the centre pattern around cc on a line that do not show what a
// star centred there leaves: a hole from cc - 6 to cc + 6 but for the two
// reopened cells cc - 3 and cc + 2. Unseen cells fit anything.
int pattern_misses(const Sight &seen, long line, int cc);

// The pattern misses of every line and centre cell, looked up per star.
class Centres {
 public:
  explicit Centres(const Sight &seen);
  long lines() const { return lines_; }
  int misses(long line, int cc) const {  // line 1.., cc 5..75; 0 past the sight
    return line > lines_ ? 0 : table_[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(cc - 5)];
  }

 private:
  long lines_;
  std::vector<std::array<std::uint8_t, 71>> table_;
};

// A place for the first star: the advance that places it (3..8) and its
// centre cell; its states are [lo, hi].
struct Root {
  int a, cc;  // advance, centre cell
  std::uint32_t lo, hi;  // states of the advance's draw with that centre cell
  long line() const { return a + 17; }  // centre line
  int base() const { return (37 + a) % 64 + 44; }  // centre row base of the carve
};
// The roots whose centre pattern shows at most misses wrong cells, the
// ones whose centre line is in view first.
std::vector<Root> roots(const Sight &seen, const Centres &centres, int misses);

// Bounds on the first star's outline from the picture, per eighth of a
// column of the candidate: a pass whose boundary lies above bound[j] would
// blank an open cell, the outline's largest radius must reach need, and
// some pass must reach each cell to cover.
class Outline {
 public:
  static constexpr int eighths = 8;
  // How the picture bounds the outline: every cell, only cells that one
  // changed cell cannot fake, or not at all.
  enum Use { strict, robust, none };
  Outline(const Sight &seen, const Root &root, Use use);
  struct Part {
    bool alive = true;  // some star of this eighth may fit
    double need = 0;  // least R + A that reaches every blank cell of the star's own lines
    double least = 1e9;  // least bound: no boundary, hence not R - A, may lie above it
    double share = 0;  // share of the (R, A) draws that meet need and least, to rank roots by
    std::vector<std::pair<short, float>> bound;  // (pass, boundary bound), the finite ones
    // For a few far blank cells of the star's own lines, the passes that
    // can reach each and the radius they reach it at: one of them must.
    std::vector<std::vector<std::pair<short, float>>> cover;
  };
  const Part &part(float I, int cc) const { return parts_[static_cast<std::size_t>((I - static_cast<float>(cc)) * 8)]; }
  double share() const;  // mean share of the parts alive

 private:
  std::array<Part, eighths> parts_;
};

// Threads the process may run on, from its affinity mask.
int threads();

// How many of some states spread evenly over the root's live parts pass
// the scan's tests: a root that holds a fitting state usually shows some.
int sampled_fits(const Centres &centres, const Root &root, const Outline &outline);

// Scans the states of one root: each that passes the tests goes to accept
// (as the state after the first draw) until one is accepted or cap states
// have been handed over in all. misses later stars may fail their centre.
bool run(const Sight &seen, const Centres &centres, const Root &root, const Outline &outline, int misses,
         long long cap, const std::function<bool(std::uint32_t)> &accept, SearchStats &st);

}  // namespace ringstar::decode::scan
