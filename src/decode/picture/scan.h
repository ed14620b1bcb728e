// Pieces of the state search: the draw run backwards, the first star's roots and outline bounds, the scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "decode/picture/crew.h"
#include "decode/picture/first_tests.h"
#include "decode/picture/sight.h"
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
  static constexpr int phases = near_phases;  // sixteenths of the phase F, from 0 to 4
  const carve::Tables &tab;
  double sB[count], cB[count];  // sin and cos of B
  // Below the least sine of F + B_j for F in sixteenth b (b = trunc(16 F)),
  // with room for the rounding of F + B_j to single.
  float low[phases][count];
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

// The lines seen as the scan reads them: each cell, and the pattern
// misses of every line and centre cell, looked up per star.
class View {
 public:
  explicit View(const Sight &seen);
  long lines() const { return lines_; }
  int misses(long line, int cc) const {  // line 1.., cc 5..75; 0 past the sight
    return line > lines_ ? 0 : table_[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(cc - 5)];
  }
  Sight::Cell cell(long line, int col) const {  // line 1..lines(), col 0..78
    return static_cast<Sight::Cell>(cells_[static_cast<std::size_t>(line - 1) * 79 + static_cast<std::size_t>(col)]);
  }
  // The cells of a line that are seen as what, 64 of them from column
  // from on (from -63..78): bit b for column from + b, 0 off the line.
  std::uint64_t seen_as(Sight::Cell what, long line, int from) const {
    const auto &w = (what == Sight::open ? open_ : blank_)[static_cast<std::size_t>(line - 1)];
    if (from <= -64 || from >= 79) return 0;
    if (from < 0) return w[0] << -from;
    const int word = from / 64, bit = from % 64;
    return bit == 0 ? w[word] : w[word] >> bit | (word == 0 ? w[1] << (64 - bit) : 0);
  }

 private:
  long lines_;
  std::vector<std::array<std::uint8_t, 71>> table_;
  std::vector<char> cells_;  // 79 a line
  std::vector<std::array<std::uint64_t, 2>> open_, blank_;  // a line's columns as bits, 0..63 and 64..78
};

// Line of ring row row for a star centred on line centre at ring row r0.
inline long line_of(int row, int r0, long centre) { return centre + ((row - r0) % 64 + 64 + 32) % 64 - 32; }

// A place for the first star: the advance that places it (3..8) and its
// centre cell; its states are [lo, hi].
struct Root {
  int a, cc;  // advance, centre cell
  std::uint32_t lo, hi;  // states of the advance's draw with that centre cell
  long line() const { return a + 17; }  // centre line
  int base() const { return (37 + a) % 64 + 44; }  // centre row base of the carve
  int place() const { return (a - 3) * 71 + cc - 5; }  // the index the sweep keeps roots by
  // Whether the cell is one of the two that the star's centre pattern
  // reopens on its centre line, cc - 3 and cc + 2, where they are in the row.
  bool reopens(long l, int col) const {
    return l == line() && ((col == cc - 3 && cc > 5) || (col == cc + 2 && cc <= 74));
  }
};
// The roots whose centre pattern shows at most misses wrong cells, the
// ones whose centre line is in view first.
std::vector<Root> roots(const Sight &seen, const View &view, int misses);

// Bounds on the first star's outline from the picture, per eighth of a
// column of the candidate: a pass whose boundary lies above bound[j] would
// blank an open cell, the outline's largest radius must reach need, and
// some pass must reach each cell to cover. A blank cell on a line above
// the star's reach, between the head and the first star, leaves no part
// alive. Read strictly, the outline also keeps the radius steps of each
// pass that land on the lines seen, to draw the star's cells there.
class Outline {
 public:
  static constexpr int eighths = 8;
  // How the picture bounds the outline: every cell, only cells that one
  // changed cell cannot fake, or not at all.
  enum Use { strict, robust, none };
  Outline(const Sight &seen, const Root &root, Use use, Crew *crew = nullptr);  // the crew, if any, builds the eighths
  struct Part {
    bool alive = true;  // some star of this eighth may fit
    double need = 0;  // least R + A that reaches every blank cell of the star's own lines
    double least = 1e9;  // least bound: no boundary, hence not R - A, may lie above it
    double share = 0;  // share of the (R, A) draws that meet need and least, to rank roots by
    std::vector<std::pair<short, float>> bound;  // (pass, boundary bound), the finite ones
    // For each sixteenth of the phase, the bounds that the least sine of
    // their pass there comes closest to breaking: a star whose boundary
    // breaks one of them even at that sine is turned away before any
    // sine of its own is worked out.
    using Near = NearBound;
    std::vector<NearRow> near;  // by sixteenth, none for a part without bounds
    // For a few far blank cells of the star's own lines, the passes that
    // can reach each and the radius they reach it at: one of them must.
    std::vector<std::vector<std::pair<short, float>>> cover;
  };
  const Part &part(float I, int cc) const { return parts_[static_cast<std::size_t>((I - static_cast<float>(cc)) * 8)]; }
  bool any_alive() const;
  double share() const;  // mean share of the parts alive
  // Read strictly: whether the star of candidate I, phase F (f its sine
  // and cosine), arm depth A and mean radius R draws the lines seen as
  // they are: it blanks no open cell but its own two reopened ones, and
  // it blanks every blank cell from line 5 to its centre line, which no
  // other star reaches. Read otherwise, it draws any star.
  bool draws(const View &view, float I, float F, SinCos f, double A, double R) const;
  // The same answer from the carver's own loop over the steps seen, one
  // step at a time: the slow path, for stars the band carver leaves to it
  // and for the tests to hold the fast one to.
  bool draws_by_steps(const View &view, float I, float F, SinCos f, double A, double R) const;

 private:
  void keep_steps_seen(const Sight &seen);  // for draws, read strictly

  std::array<Part, eighths> parts_;
  // The radius steps of pass j that land on lines seen: m0[j] to m1[j] - 1
  // (a ray runs up or down, so they are one stretch).
  std::vector<std::uint16_t> m0_, m1_;
  Root root_;
  long own_first_ = 0, own_last_ = -1;  // lines whose blank cells are all the star's
  int own_blanks_ = 0;  // blank cells on them
};

// The outline's eighths and a first star's tests against one, in
// outline.cpp: work on the search's threads that reads only the picture
// and the bounds made from it.

// Whether a blank cell on the lines between the head and the top of a star
// at root (which nothing carves) leaves no star there; false when the
// picture bounds nothing.
bool blank_above(const Sight &seen, const Root &root, Outline::Use use);
// The outline's part for eighth b of the root's centre cell, the
// candidates from cc + b / 8 to an eighth on: none alive when above. A
// ray's steps inside the hole are passed over a band at a time; by_steps,
// each is looked at, the slow path for the tests to hold the fast one to.
Outline::Part eighth_part(const Sight &seen, const Root &root, Outline::Use use, int b, bool above, bool by_steps = false);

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

// What a scan of a root may spend: the threads it runs on, and the count
// of states looked at (st.scanned) at which it stops.
struct Budget {
  Crew &crew;
  long long ranked;
};

// How many of some states spread evenly over the root's live parts pass
// the scan's tests: a root that holds a fitting state usually shows some.
int sampled_fits(const View &view, const Root &root, const Outline &outline);

// States of the root from `from` on in the outline's live parts: what a
// scan of it from there looks at.
long long live_states(const Root &root, const Outline &outline, std::uint32_t from);

// How a scan ended: a state accepted, cap states handed over, every state
// looked at, or the budget spent first.
enum class End { accepted, capped, done, spent };

// Scans the states of one root from *from on, in order: each that passes
// the tests goes to accept (as the state after the first draw) until one
// is accepted, cap states have been handed over in all, or st.scanned
// reaches the budget; *from is left past the states looked at. misses
// later stars may fail their centre. States after the first draw below
// swept are the sweep's, which has handed them over already.
End run(const View &view, const Root &root, const Outline &outline, int misses, long long cap,
        const std::function<bool(std::uint32_t)> &accept, SearchStats &st, const Budget &budget,
        std::uint32_t *from, std::uint32_t swept);

// A root left to the sweep: its outline, and its states from *from on
// (the roots one by one may move it on between two parts of the sweep).
struct Left {
  const Root *root;
  const Outline *outline;
  const std::uint32_t *from;
};

// The gate of the roots left: what their first tests ask of a first
// star's size and outline, for the sweep to turn most stars away before
// looking their roots up. Made once for the roots left, whose outlines do
// not change.
std::unique_ptr<Gate> gate_of(const std::vector<Left> &left);

// The states after the first draw, all 2^30 of them in blocks of 2^20.
inline constexpr std::uint32_t sweep_block = 1u << 20, sweep_end = 1u << 30;

// Every state after the first draw once, in order, from *at on: each is
// drawn forward to its first star, and the states whose first star lands
// on a root left and passes the gate (gate_of(left)) go through that
// root's tests. The fitting ones go to accept as in run. Stops before the
// block at until, if it is not done by then, with *at left where it
// stopped.
End sweep(const View &view, const std::vector<Left> &left, const Gate &gate, int misses, long long cap,
          const std::function<bool(std::uint32_t)> &accept, SearchStats &st, Crew &crew, std::uint32_t *at,
          std::uint32_t until);

}  // namespace ringstar::decode::scan
