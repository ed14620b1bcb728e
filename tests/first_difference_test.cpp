// The first difference: with the picture check, a changed cell before a fault in the text is the place named.
#include <gtest/gtest.h>

#include <ringstar.h>

#include <string>

#include "generator/generator.h"
#include "support.h"

namespace {

struct Reading {
  int status;
  std::string message;  // what reached the sink
  unsigned long long line = 0;
  unsigned column = 0;
  std::string what;
};

int collect(void *user, const char *p, std::size_t n) {
  static_cast<std::string *>(user)->append(p, n);
  return 0;
}

// The text fed whole, or in pieces of piece bytes, each from a buffer of
// its own that is gone once the feed has returned.
Reading read(const std::string &text, unsigned flags, std::size_t piece = 0) {
  Reading r{};
  ringstar_reader *rd = nullptr;
  EXPECT_EQ(ringstar_reader_create(&rd, flags, collect, &r.message), RINGSTAR_OK);
  if (piece == 0) piece = text.size();
  r.status = RINGSTAR_OK;
  for (std::size_t at = 0; at < text.size() && r.status == RINGSTAR_OK; at += piece) {
    std::string buf = text.substr(at, piece);
    r.status = ringstar_reader_feed(rd, buf.data(), buf.size());
    buf.assign(buf.size(), '?');
  }
  if (r.status == RINGSTAR_OK) r.status = ringstar_reader_finish(rd);
  if (const char *what = ringstar_reader_fault(rd, &r.line, &r.column)) r.what = what;
  ringstar_reader_free(rd);
  return r;
}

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
TEST(FirstDifference, ChangedCellBeforeTheTextsFaultIsNamed) {
  std::string message;
  for (int n = 0; n < 1024; ++n) message += static_cast<char>(n * 7);
  const std::string good = ringstar::program(12345, message, 1);
  const auto rows = rtest::rows(good);
  const struct {
    const char *name;
    long line;
    char from, to;
  } cases[] = {
      {"RunCellBeforeTheSearch", 100, '*', ' '},
      {"RunCellAfterTheSearch", 700, '*', ' '},
      {"RunCellFarOn", 5000, '*', ' '},
      {"HoleCellFilled", -5, ' ', '*'},
      {"HoleCellFilledFarOn", -5000, ' ', '*'},
  };
  for (const auto &c : cases) {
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
}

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

}  // namespace
