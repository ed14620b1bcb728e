// The random draw, where stars are placed, and the cells a star carves.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "io/output.h"
#include "reference_steps.h"
#include "support.h"

namespace {

using ringstar::columns;
// The run the tests step by hand, its canvas and random source.
rtest::Writing wr;
ringstar::Canvas &canvas = wr.R.canvas;
ringstar::Stars &stars = wr.R.stars;

// Sets the random state so that the next draw lands on `state`.
void next_state_is(std::uint32_t state) { stars.d = reference::state_before(state); }

TEST(RandomDraw, StatesFromZero) {
  stars.d = 0;
  for (std::uint32_t expected : {29773421u, 73984214u, 82224523u}) {
    ringstar::N(stars, 1);
    EXPECT_EQ(stars.d, expected);
  }
}

TEST(RandomDraw, FirstCandidateColumnFromStateZero) {
  wr.start(0);
  ringstar::w(wr.R, 'a');  // the first write makes the first row advance
  // single(single(70 * single(29773421)) * 2^-30) + 5, about 6.941
  EXPECT_EQ(stars.I, 0x1.bc3972p+2f);
}

TEST(RandomDraw, StateNearTopReachesTheUpperEnd) {
  for (float a : {70.0f, 8.0f, 4.0f, 2.0f}) {
    next_state_is(0x3FFFFFFFu);
    EXPECT_EQ(ringstar::N(stars, a), a);
    next_state_is(0x3FFFFFF0u);
    EXPECT_EQ(ringstar::N(stars, a), a);  // rounds to 2^30 in single precision
  }
  next_state_is(0);
  EXPECT_EQ(ringstar::N(stars, 70), 0.0f);
}

// A canvas with no holes, ready for star steps called directly.
struct Stars : testing::Test {
  void SetUp() override {
    wr.start(0);
    ringstar::w(wr.R, 'a');
    ringstar::clear_canvas(canvas);
  }
  // Places one star centred on the column the next draw gives, at generation row t.
  static void place(int t) {
    canvas.t = t;
    stars.n = 40;
    stars.x = 40;
    ringstar::star_step(wr.R);
    ASSERT_EQ(stars.n, 0) << "no star was placed";
  }
  static char cell(int row, int col) { return canvas.o[(row % 64) * columns + col]; }
  // Blank cells in the columns [from, to] of any row.
  static int blanks_in_columns(int from, int to) {
    int count = 0;
    for (int r = 0; r < 64; ++r)
      for (int c = from; c <= to; ++c) count += cell(r, c) == ringstar::blank_cell;
    return count;
  }
};

TEST_F(Stars, PlacementFollowsTheSpacingRules) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    wr.start(seed * 2654435761u);
    ringstar::w(wr.R, 'a');  // advance 1
    int last = -13, placed = 0;  // the counter starts as if a star were 14 advances back
    for (int advance = 2; advance <= 2000; ++advance) {
      const int x_before = stars.x;
      const int n_before = stars.n;
      ringstar::star_step(wr.R);
      const bool star = stars.n == 0;
      const int gap = advance - last;
      const float e = std::fabs(stars.I - static_cast<float>(x_before));
      if (advance <= 2) {
        EXPECT_FALSE(star);
      }
      if (star) {
        ++placed;
        EXPECT_GE(gap, 16) << "seed " << seed << " advance " << advance;
        if (gap == 16) {
          EXPECT_GT(e, 24.0f);
        }
        EXPECT_EQ(stars.x, static_cast<int>(stars.I));
        last = advance;
      } else {
        EXPECT_LT(gap, 21) << "every candidate passes at 21 advances";
        if (n_before + 2 == 32 && advance > 3) {
          EXPECT_LE(e, 24.0001f);
        }
      }
    }
    EXPECT_GT(placed, 2000 / 21 - 2);
  }
}

struct Spacing {
  int n;  // spacing counter before the step
  bool placed;  // with the candidate at the previous centre column
};

// "Counter40": the spacing counter names the case.
std::string name(const Spacing &c) { return "Counter" + std::to_string(c.n); }
void PrintTo(const Spacing &c, std::ostream *os) { *os << name(c); }

class SameColumn : public Stars, public testing::WithParamInterface<Spacing> {};

TEST_P(SameColumn, CandidateAtPreviousCentreWaitsForSpacing) {
  const Spacing c = GetParam();
  next_state_is(0);  // candidate column exactly 5
  stars.x = 5;
  stars.n = c.n;
  ringstar::star_step(wr.R);
  EXPECT_EQ(stars.n == 0, c.placed) << "n " << c.n;
}

INSTANTIATE_TEST_SUITE_P(Counter, SameColumn,
                         testing::Values(Spacing{28, false}, Spacing{30, false}, Spacing{38, false},
                                         Spacing{40, true}, Spacing{60, true}),
                         [](const auto &tp) { return name(tp.param); });

TEST_F(Stars, RandomStarsStayInTheirRowsAndKeepLineEnds) {
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    ringstar::clear_canvas(canvas);
    const int t = static_cast<int>((seed * 37) % 64);
    stars.d = seed * 0x9E3779B9u;
    place(t);
    const int cc = stars.x;
    const int r0 = (t + 44) % 64;
    for (int r = 0; r < 64; ++r) {
      const int ahead = ((r - (t - 37)) % 64 + 64) % 64;  // rows ahead of the next printed row
      for (int c = 0; c < columns; ++c) {
        if (cell(r, c) != ringstar::blank_cell) continue;
        EXPECT_GE(ahead, 2) << "seed " << seed;
        EXPECT_LE(ahead, 31) << "seed " << seed;
        EXPECT_LE(c, 78);
      }
      EXPECT_EQ(cell(r, 79), ringstar::line_end_cell);
    }
    EXPECT_EQ(cell(r0, cc), ringstar::blank_cell);
    if (cc > 5) {
      EXPECT_EQ(cell(r0, cc - 3), ringstar::open_cell);
    }
    if (cc <= 74) {
      EXPECT_EQ(cell(r0, cc + 2), ringstar::open_cell);
    }
  }
}

struct Edge {
  const char *name;
  std::uint32_t state;  // the draw that gives the candidate column
  int t;  // generation row
  int x;  // centre column kept for the spacing test
  int open;  // the one centre cell reopened
  int blank;  // the other centre cell, left blank by the star
  int clear_from, clear_to;  // columns a wrapped star would reach
};

void PrintTo(const Edge &c, std::ostream *os) { *os << c.name; }

class EdgeColumn : public Stars, public testing::WithParamInterface<Edge> {};

// A star at the edge of the canvas reopens only the centre cell that lies
// inside it and drops the cells past the edge instead of wrapping them.
TEST_P(EdgeColumn, KeepsOneCentreCellAndDropsThePartPastTheEdge) {
  const Edge c = GetParam();
  next_state_is(c.state);
  place(c.t);
  const int r0 = (c.t + 44) % 64;
  EXPECT_EQ(stars.x, c.x);
  EXPECT_EQ(cell(r0, c.open), ringstar::open_cell);
  EXPECT_EQ(cell(r0, c.blank), ringstar::blank_cell);
  EXPECT_EQ(blanks_in_columns(c.clear_from, c.clear_to), 0);
}

INSTANTIATE_TEST_SUITE_P(Candidates, EdgeColumn,
                         testing::Values(Edge{"Column75", 0x3FFFFFFFu, 10, 75, 72, 77, 0, 40},
                                         Edge{"Column5", 1, 63, 5, 7, 2, 40, 78}),
                         [](const auto &tp) { return std::string(tp.param.name); });

TEST(Picture, FirstFourRowsAreNeverCarved) {
  const std::string msg = "Hi";
  const std::string first = ringstar::program(0, msg);
  const auto expected = rtest::rows(first);
  std::string text = rtest::head + rtest::statement('p', 88, false);
  EXPECT_EQ(expected[0], std::string(62, ' ') + text.substr(0, 17));
  for (int r = 1; r < 4; ++r) EXPECT_EQ(expected[r], text.substr(17 + 79 * (r - 1), 79));
  for (std::uint32_t seed = 1; seed < 300; ++seed) {
    const auto rows = rtest::rows(ringstar::program(seed * 0x01000193u, msg));
    for (int r = 0; r < 4; ++r) ASSERT_EQ(rows[r], expected[r]) << "seed " << seed;
  }
}

struct Recorded {
  std::uint32_t seed;
  const char *message;
  const char *file;  // expected program, under the test data directory
};

// "seed_0_hi" for seed-0-hi.c: the recording's file names the case.
std::string name(const Recorded &c) {
  std::string s = c.file;
  s = s.substr(0, s.rfind('.'));
  for (char &ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}
void PrintTo(const Recorded &c, std::ostream *os) { *os << c.file; }

class Recording : public testing::TestWithParam<Recorded> {};

// Programs checked once cell by cell and kept: they guard the exact layout
// against any change of the carver or the writer.
TEST_P(Recording, OutputIsByteForByteTheRecordedOne) {
  const Recorded c = GetParam();
  const rtest::Run read = rtest::shell(std::string("cat ") + RINGSTAR_TEST_DATA + "/" + c.file);
  ASSERT_EQ(read.status, 0) << c.file;
  EXPECT_TRUE(ringstar::program(c.seed, c.message) == read.out) << c.file;
  const rtest::Run run = rtest::shell(std::string(RINGSTAR_SEEDED_BIN) + " " + std::to_string(c.seed), c.message);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == read.out) << c.file << " from the filter";
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Recording,
    testing::Values(Recorded{0, "Hi\n", "seed-0-hi.c"},
                    Recorded{2654435769u, "Stars are carved where the random source says, rows ahead of the print.\n",
                             "seed-2654435769-sentence.c"},
                    Recorded{4294967295u, "\x01\xff\x80\x7f zero:\x10", "seed-4294967295-bytes.c"}),
    [](const auto &tp) { return name(tp.param); });

}  // namespace
