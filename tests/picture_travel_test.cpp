// Programs that have travelled: CRLF line ends and trimmed rows proved as they are, rows of another width refused saying so.
#include <gtest/gtest.h>

#include <ringstar.h>

#include <algorithm>
#include <string>

#include "generator/generator.h"
#include "reading.h"
#include "support.h"

namespace {

using rtest::read;
using rtest::Reading;

// Each line of text through f, its line feed put back after.
template <class F>
std::string per_line(const std::string &text, F f) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    out += f(text.substr(at, end - at));
    if (nl != std::string::npos) out += '\n';
    at = end + 1;
  }
  return out;
}
std::string crlf(const std::string &t) { return per_line(t, [](std::string l) { return l + '\r'; }); }
std::string trimmed(const std::string &t) {
  return per_line(t, [](std::string l) { return l.erase(l.find_last_not_of(' ') + 1); });
}
// Rows of width cells: the text's line feeds gone, new ones every width bytes.
std::string wrapped(const std::string &t, std::size_t width) {
  std::string flat, out;
  for (const char c : t)
    if (c != '\n') flat += c;
  for (std::size_t at = 0; at < flat.size(); at += width) out += flat.substr(at, width) + '\n';
  return out;
}

// Line ends become CRLF, blanks at the ends of rows go, or both: every
// cell is still there, and the picture is proved in pieces of any size,
// the short and the long program alike; --verbose says what it put back.
TEST(PictureTravel, CrlfAndTrimmedRowsAreProved) {
  const std::string short_message = "hello, world\n", long_message = rtest::random_bytes(5, 400);
  for (const std::string *message : {&short_message, &long_message}) {
    const std::string text = ringstar::program(77, *message);
    const struct {
      const char *name;
      std::string text;
      const char *verbose;
    } cases[] = {
        {"crlf", crlf(text), "line ends were a carriage return and a line feed"},
        {"trimmed", trimmed(text), "rows came with fewer than 79 cells"},
        {"both", crlf(trimmed(text)), "rows came with fewer than 79 cells"},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << message->size() << " bytes");
      ASSERT_NE(c.text, text);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, c.text.size()}) {
        const Reading r = read(c.text, RINGSTAR_READ_PICTURE, piece);
        EXPECT_EQ(r.status, RINGSTAR_OK) << "pieces of " << piece << ": " << r.line << ":" << r.column << ": " << r.what;
        EXPECT_TRUE(r.message == *message) << "pieces of " << piece;
      }
      const rtest::Run run = rtest::shell(std::string(RINGSTAR_DECODE_BIN) + " -pv", c.text);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(run.out == *message);
      EXPECT_NE(run.err.find(c.verbose), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("every cell is as ringstar draws it"), std::string::npos) << run.err;
    }
  }
}

// Rows of another width are refused, the message saying so and naming
// what came where the row should have gone on or ended.
TEST(PictureTravel, RowsOfAnotherWidthAreRefusedSayingSo) {
  const std::string text = ringstar::program(77, rtest::random_bytes(6, 40));
  const struct {
    const char *name;
    std::string text;
    unsigned line, column;
    const char *what;
  } cases[] = {
      // The first row's lead of 62 blanks takes the first blank put back.
      {"narrower", wrapped(text, 61), 1, 63, "rows not 79 cells wide: found end of row after 61 cells"},
      {"wider", wrapped(text, 100), 1, 80, "rows not 79 cells wide: expected a line feed after 79 cells, found 't'"},
      // The last row is short by rights: a line after it is not a row
      // trimmed, but text past the end.
      {"a line after the last", text + "\n", static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')) + 1, 1,
       "expected the end of input after the trailer"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      const Reading r = read(c.text, RINGSTAR_READ_PICTURE, piece);
      EXPECT_EQ(r.status, RINGSTAR_E_PROGRAM);
      EXPECT_EQ(r.line, c.line);
      EXPECT_EQ(r.column, c.column);
      EXPECT_EQ(r.what.rfind(c.what, 0), 0u) << r.what;
      if (c.column == 1) {
        EXPECT_EQ(r.what, "expected the end of input after the trailer") << r.what;
      }
    }
  }
}

}  // namespace
