// The canvas and cell writer: row shape, holes in the flow, wrap and the closing test.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "generator/generator.h"
#include "layout/layout.h"
#include "io/output.h"
#include "support.h"

namespace {

// A fresh run writing into text, with the canvas set up by a first 'a'.
struct Writer : testing::Test, rtest::Writing {
  const ringstar::Canvas &canvas = R.canvas;
  void SetUp() override {
    start(0);
    ringstar::w(R, 'a');
  }
  // What the next writes print.
  std::string after(const char *s) {
    drained();
    text.clear();
    ringstar::W(R, s);
    return drained();
  }
};

TEST_F(Writer, FirstCharacterComesAfterSixtyTwoBlanks) {
  EXPECT_EQ(drained(), std::string(62, ' ') + "a");
  EXPECT_EQ(canvas.h, 1);
  EXPECT_EQ(canvas.m, 63);
  EXPECT_EQ(canvas.t, 38);
}

TEST_F(Writer, CharacterAfterColumn78IsPrecededByOneLineFeed) {
  EXPECT_EQ(after("bcdefghijklmnopq"), "bcdefghijklmnopq");  // columns 63..78
  EXPECT_EQ(after("r"), "\nr");
  EXPECT_EQ(canvas.h, 2);
  EXPECT_EQ(canvas.m, 1);
}

TEST_F(Writer, EmptyStringPrintsNothingAndKeepsThePosition) {
  EXPECT_EQ(after(""), "");
  EXPECT_EQ(canvas.h, 1);
  EXPECT_EQ(canvas.m, 63);
}

struct Hole {
  int from, to;  // blank columns of the row being printed
  const char *expected;  // printed by writing "bc" at column 63
};

// "Blank64To70": the blank columns name the case.
std::string name(const Hole &c) { return "Blank" + std::to_string(c.from) + "To" + std::to_string(c.to); }
void PrintTo(const Hole &c, std::ostream *os) { *os << name(c); }

class Holes : public Writer, public testing::WithParamInterface<Hole> {};

TEST_P(Holes, TextFlowsAroundBlankCells) {
  const Hole c = GetParam();
  std::memset(R.canvas.o + 1 * ringstar::columns + c.from, ringstar::blank_cell, c.to - c.from + 1);
  EXPECT_EQ(after("bc"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Holes,
    testing::Values(Hole{64, 70, "b       c"},                        // a hole inside the row
                    Hole{63, 63, " bc"},                              // a hole at the very next cell
                    Hole{64, 78, "b               \nc"},              // up to the line end
                    Hole{70, 78, "bc"}),                              // beyond the text
    [](const auto &tp) { return name(tp.param); });

TEST(Layout, EveryRowIsSeventyNineCellsAndALineFeed) {
  for (std::uint32_t seed : {0u, 99u, 0xC0FFEEu}) {
    // Long enough to wrap the 64-row ring several times.
    const std::string text = ringstar::program(seed, rtest::random_bytes(seed, 300));
    ASSERT_EQ(text.back(), '\n');
    const auto rows = rtest::rows(text);
    ASSERT_GT(rows.size(), 200u);
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) ASSERT_EQ(rows[r].size(), 79u) << "seed " << seed << " row " << r;
    EXPECT_EQ(rows[0], std::string(62, ' ') + rtest::head.substr(0, 17));
    EXPECT_LE(rows.back().size(), 79u);
  }
}

TEST(Layout, ReturnLandsInSixConsecutiveCellsWithFillerWhenNeeded) {
  // "return" found in the text means its six letters stand side by side in
  // one row. A statement whose last character sits in column 73 or later
  // leaves no room for it, so filler must come between.
  int filled = 0;
  for (std::uint32_t seed : {0u, 5u, 77u}) {
    for (std::size_t len = 1; len <= 40; ++len) {
      const std::string text = ringstar::program(seed, std::string(len, 'x'));
      const std::size_t at = text.find("return");
      ASSERT_NE(at, std::string::npos) << "seed " << seed << " length " << len;
      // Walk back over the filler to the statement's closing ';'.
      std::size_t j = at, fillers = 0;
      for (;;) {
        do --j; while (text[j] == ' ' || text[j] == '\n');
        if (text[j] != '}') break;
        ++fillers;
        do --j; while (text[j] == ' ' || text[j] == '\n');
        ASSERT_EQ(text[j], ';');
        do --j; while (text[j] == ' ' || text[j] == '\n');
        ASSERT_EQ(text[j], '{');
      }
      ASSERT_EQ(text[j], ';');
      const std::size_t column = j - (text.rfind('\n', j) + 1);
      if (column >= 73) {
        EXPECT_GT(fillers, 0u) << "seed " << seed << " length " << len;
      }
      filled += fillers > 0;
    }
  }
  EXPECT_GT(filled, 0);
}

}  // namespace
