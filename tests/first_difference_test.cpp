// The first difference: with the picture check, a changed cell before a fault in the text is the place named.
#include <gtest/gtest.h>

#include <ringstar.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "decode/picture/search.h"
#include "generator/generator.h"
#include "reading.h"
#include "support.h"

namespace {

using rtest::read;
using rtest::Reading;

// Offset in text of the cell (line, column), both from 1.
std::size_t offset_of(const std::string &text, long line, int column) {
  std::size_t at = 0;
  for (long l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  return at + static_cast<std::size_t>(column - 1);
}

// An asterisk of a statement's run changed into a space, on a line before
// the state is known (the search has not run yet) and on lines after:
// the text's reading stops only where the run's count comes up short,
// lines later, and the picture check names the changed cell itself. A
// hole's space inside a hole changed into an asterisk, before the search
// and far on, is named by the picture check as it reads on. (A space at a
// hole's edge may be one that another state leaves out: that state then
// explains the text further, and the place named is later.)
// Each case a test of its own, so that they run side by side.
struct ChangedCell {
  const char *name;
  long line;
  char from, to;
};
constexpr ChangedCell changed_cells[] = {
    {"RunCellBeforeTheSearch", 100, '*', ' '},
    {"RunCellAfterTheSearch", 700, '*', ' '},
    {"RunCellFarOn", 5000, '*', ' '},
    {"HoleCellFilled", -5, ' ', '*'},
    {"HoleCellFilledFarOn", -5000, ' ', '*'},
};
class ChangedCellBeforeTheTextsFault : public testing::TestWithParam<ChangedCell> {};

TEST_P(ChangedCellBeforeTheTextsFault, IsNamed) {
  std::string message;
  for (int n = 0; n < 1024; ++n) message += static_cast<char>(n * 7);
  const std::string good = ringstar::program(12345, message, 1);
  const auto rows = rtest::rows(good);
  const ChangedCell &c = GetParam();
  long line = c.line;
  std::size_t col = 0;
  if (line < 0) {  // the first hole's space from line -line on with holes on its four sides
    auto blank = [&](long l, std::size_t k) { return rows[static_cast<std::size_t>(l - 1)][k] == ' '; };
    for (line = -line;; ++line) {
      for (col = 1; col < 78; ++col)
        if (blank(line, col) && blank(line, col - 1) && blank(line, col + 1) && blank(line - 1, col) && blank(line + 1, col)) break;
      if (col < 78) break;
    }
  } else {
    col = rows[static_cast<std::size_t>(line - 1)].find("*****") + 2;
  }
  std::string bad = good;
  const std::size_t at = offset_of(bad, line, static_cast<int>(col) + 1);
  ASSERT_EQ(bad[at], c.from) << c.name;
  bad[at] = c.to;
  const Reading text_only = read(bad, RINGSTAR_READ_STRICT), picture = read(bad, RINGSTAR_READ_PICTURE);
  EXPECT_EQ(picture.status, RINGSTAR_E_PROGRAM) << c.name;
  // Past the lines the state is found from, fed in pieces, which the
  // check compares while the next are read: a difference may come to
  // light a feed or two later, but the place is the same, and what
  // reached the sink is still the message's.
  if (line > 320) {
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{300000}, std::size_t{2} << 20}) {
      const Reading pieces = read(bad, RINGSTAR_READ_PICTURE, piece);
      EXPECT_EQ(pieces.status, RINGSTAR_E_PROGRAM) << c.name << ", pieces of " << piece;
      EXPECT_EQ(pieces.line, picture.line) << c.name << ", pieces of " << piece;
      EXPECT_EQ(pieces.column, picture.column) << c.name << ", pieces of " << piece;
      EXPECT_EQ(pieces.what, picture.what) << c.name << ", pieces of " << piece;
      EXPECT_EQ(message.compare(0, pieces.message.size(), pieces.message), 0) << c.name << ", pieces of " << piece;
    }
  }
  EXPECT_EQ(picture.line, static_cast<unsigned long long>(line)) << c.name << ": " << picture.what;
  EXPECT_EQ(picture.column, col + 1) << c.name << ": " << picture.what;
  EXPECT_NE(picture.what.find("cell differs"), std::string::npos) << c.name << ": " << picture.what;
  if (c.from == '*') {  // the text alone stops later
    EXPECT_EQ(text_only.status, RINGSTAR_E_PROGRAM) << c.name;
    EXPECT_GT(text_only.line, picture.line) << c.name << ": " << text_only.what;
  }
  EXPECT_EQ(message.compare(0, picture.message.size(), picture.message), 0) << c.name << ": a prefix of the message";
}
INSTANTIATE_TEST_SUITE_P(FirstDifference, ChangedCellBeforeTheTextsFault, testing::ValuesIn(changed_cells),
                         [](const testing::TestParamInfo<ChangedCell> &i) { return std::string(i.param.name); });

// A fault in the text with the picture intact is the text's: the letters
// of a statement swapped keep every cell where it was.
TEST(FirstDifference, TextFaultWithAnIntactPictureIsTheTexts) {
  const std::string good = ringstar::program(777, std::string(400, 'q'), 1);
  const std::size_t at = good.find("(d=", 2000);
  ASSERT_NE(at, std::string::npos);
  std::string bad = good;
  bad[at + 1] = 'p';
  const Reading text_only = read(bad, RINGSTAR_READ_STRICT), picture = read(bad, RINGSTAR_READ_PICTURE);
  ASSERT_EQ(text_only.status, RINGSTAR_E_PROGRAM);
  EXPECT_EQ(picture.status, RINGSTAR_E_PROGRAM);
  EXPECT_EQ(picture.line, text_only.line) << picture.what;
  EXPECT_EQ(picture.column, text_only.column) << picture.what;
  EXPECT_EQ(picture.what, text_only.what);
}

// Holes and line ends of a text, every other byte made one: what two
// pictures must share, whatever text fills their open cells.
std::string cells_of(std::string text) {
  for (char &c : text)
    if (c != ' ' && c != '\n') c = 'x';
  return text;
}

// Damaged programs read whole and in pieces of 1 byte, 64 bytes, 4 KB and
// 1 MB, through the library and through ringstar-decode: one status, one
// message, one place and one fault for every schedule. The place is never
// before the damage; a state named draws the text's holes and line ends
// before it.
TEST(FirstDifference, OneVerdictForAnyPieces) {
  auto with = [](std::string text, std::size_t at, const std::string &bytes) { return text.replace(at, bytes.size(), bytes); };
  auto without_line = [](std::string text, long line) {
    const std::size_t at = offset_of(text, line, 1);
    return text.erase(at, text.find('\n', at) + 1 - at);
  };
  std::string long_message;
  for (int n = 0; n < 1024; ++n) long_message += static_cast<char>(n * 7);
  const std::string longer = ringstar::program(12345, long_message, 1);
  const std::size_t far_hole = longer.find("* ", offset_of(longer, 2000, 1)) + 1;
  const struct Case {
    const char *name;
    std::uint32_t seed;
    std::string message, text;  // the message written, the damaged program
    long line;  // the damage: the text is ringstar's before (line, column)
    int column;
  } cases[] = {
      // A space for a run's asterisk on the first star's lines.
      {"RunCellMadeASpace", 2015337560, "w", with(ringstar::program(2015337560, "w"), 440, " "), 6, 41},
      // A line gone from a short program: another state draws the rows
      // after it up to the text's fault.
      {"LineGone", 271291275, "\x12\x61", without_line(ringstar::program(271291275, "\x12\x61"), 9), 9, 76},
      // A line feed in the head, where every state draws the same.
      {"LineFeedInTheHead", 2696914423, "icg", with(ringstar::program(2696914423, "icg"), 142, "\n"), 2, 63},
      {"HoleFilledFarOn", 12345, long_message, with(longer, far_hole, "*"), 2000, static_cast<int>(far_hole - offset_of(longer, 2000, 1)) + 1},
      {"LineGoneFarOn", 12345, long_message, without_line(longer, 3000), 3000, 1},
  };
  const std::string dir = rtest::temp_dir();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Reading whole = read(c.text, RINGSTAR_READ_PICTURE);
    ASSERT_EQ(whole.status, RINGSTAR_E_PROGRAM) << whole.what;
    EXPECT_FALSE(whole.line < static_cast<unsigned long long>(c.line) ||
                 (whole.line == static_cast<unsigned long long>(c.line) && whole.column < static_cast<unsigned>(c.column)))
        << whole.line << ":" << whole.column << ": " << whole.what;
    EXPECT_EQ(c.message.compare(0, whole.message.size(), whole.message), 0) << "a prefix of the message";
    unsigned named = 0;
    if (std::sscanf(whole.what.c_str(), "cell differs from the picture of random state %x", &named) == 1) {
      const std::size_t before = offset_of(c.text, static_cast<long>(whole.line), static_cast<int>(whole.column));
      const std::string drawn = cells_of(ringstar::program(ringstar::decode::seed_for(named), c.message).substr(0, before));
      EXPECT_EQ(drawn, cells_of(c.text.substr(0, before))) << "state " << named;
    }
    // A megabyte in bytes of one is a million feeds: the long program
    // goes in pieces of 64 bytes and up.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{1} << 20}) {
      if (piece == 1 && c.text.size() > (1u << 18)) continue;
      const Reading r = read(c.text, RINGSTAR_READ_PICTURE, piece);
      EXPECT_EQ(r.status, whole.status) << "pieces of " << piece;
      EXPECT_EQ(r.line, whole.line) << "pieces of " << piece;
      EXPECT_EQ(r.column, whole.column) << "pieces of " << piece;
      EXPECT_EQ(r.what, whole.what) << "pieces of " << piece;
      EXPECT_TRUE(r.message == whole.message) << "pieces of " << piece << ": " << r.message.size() << " bytes, not " << whole.message.size();
    }
    rtest::shell("cat >" + rtest::quote(dir + "/p.c"), c.text);
    const std::string line = "ringstar-decode: " + std::to_string(whole.line) + ":" + std::to_string(whole.column) + ": " + whole.what + "\n";
    for (const std::string &how : {std::string(" -p ") + rtest::quote(dir + "/p.c"), " -p <" + rtest::quote(dir + "/p.c"),
                                   " -p - <" + rtest::quote(dir + "/p.c")}) {
      const rtest::Run run = rtest::shell(RINGSTAR_DECODE_BIN + how);
      EXPECT_EQ(run.status, 1) << how;
      EXPECT_EQ(run.err, line) << how;
      EXPECT_TRUE(run.out == whole.message) << how << ": " << run.out.size() << " bytes, not " << whole.message.size();
    }
  }
  rtest::shell("rm -rf " + rtest::quote(dir));
}

// A fault in the head is the first difference whatever the state: named
// at once, with no state searched for.
TEST(FirstDifference, FaultInTheHeadIsNamedAtOnce) {
  std::string text = ringstar::program(2696914423, "icg");
  text[142] = '\n';
  const auto began = std::chrono::steady_clock::now();
  const Reading r = read(text, RINGSTAR_READ_PICTURE);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.status, RINGSTAR_E_PROGRAM);
  EXPECT_EQ(r.line, 2u);
  EXPECT_EQ(r.column, 63u);
  // The line feed ends the row early: the picture check fills the row
  // with blanks and names both.
  EXPECT_EQ(r.what, "rows not 79 cells wide: found end of row after 62 cells; " + read(text, RINGSTAR_READ_STRICT).what);
  EXPECT_LT(seconds, 0.1) << "the head's fault took " << seconds << " s";
}

}  // namespace
