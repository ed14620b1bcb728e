// The byte encoder: walk lengths, statement forms and the emitted text around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "io/output.h"
#include "support.h"

namespace {

// The program text with the picture's spaces and line feeds taken out.
std::string ink(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
  return s;
}

struct Walk {
  int from;  // ring index before the byte
  int byte;
  int v;  // expected dereferences
  int q;  // expected ring index after
  bool backward;
};

// "From72Byte105": the ring index and the byte name the case.
std::string name(const Walk &c) { return "From" + std::to_string(c.from) + "Byte" + std::to_string(c.byte); }
void PrintTo(const Walk &c, std::ostream *os) { *os << name(c); }

class EncodeWalk : public testing::TestWithParam<Walk> {};

TEST_P(EncodeWalk, FindsTheWalkAndWritesItsStatement) {
  const Walk c = GetParam();
  rtest::Writing wr;
  wr.start(0);
  ringstar::head(wr.R);
  wr.drained();
  wr.text.clear();
  ringstar::Encoder &encoder = wr.R.encoder;
  encoder.p = c.from;
  ringstar::encode(wr.R, c.byte);
  const std::string text = wr.drained();
  EXPECT_EQ(encoder.v, c.v);
  EXPECT_EQ(encoder.q, c.q);
  EXPECT_EQ(encoder.p, c.q);
  EXPECT_EQ(encoder.y, 'd');
  const std::string expected = rtest::statement('p', c.v, c.backward);
  EXPECT_EQ(ink(text), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, EncodeWalk,
    testing::Values(Walk{0, 'H', 88, 72, false},        // first byte of "Hi"
                    Walk{72, 'i', 351, 177, false},     // and the second
                    Walk{0, 255, 257, 255, false},      // the largest byte
                    Walk{0, '\n', 270, 10, false},      // line feed is encoded, never literal
                    Walk{0, 0, 512, 0, false},          // NUL walks the whole ring
                    Walk{300, 0, 512, 300, false},      // and stays where it is
                    Walk{511, 255, 255, 256, true},     // only P - b is in the ring
                    Walk{100, 50, 474, 50, true},       // both in the ring, 50 comes first
                    Walk{256, 200, 472, 456, false}),   // both in the ring, 456 comes first
    [](const auto &tp) { return name(tp.param); });

TEST(Encoder, EveryByteFromSampleIndicesPrintsTheByte) {
  // The distance walked, read the way the emitted program reads it.
  rtest::Writing wr;
  ringstar::Encoder &encoder = wr.R.encoder;
  for (int from : {0, 1, 9, 255, 256, 300, 510, 511}) {
    for (int b = 0; b < 256; ++b) {
      wr.start(0);
      encoder.p = from;
      ringstar::encode(wr.R, b);
      int e = from;
      for (int s = 0; s < 512 - encoder.v; ++s) e = rtest::succ(e);
      ASSERT_EQ(e, encoder.q) << from << " " << b;
      ASSERT_EQ(from > e ? from - e : e - from, b) << from << " " << b;
      ASSERT_GE(encoder.v, b == 0 ? 512 : 1);
    }
  }
}

// Every ring index and every byte: the walk found is the one a step-by-step
// search from p finds, testing p - b before p + b at each step.
// Carving is switched off: only the walk matters here.
TEST(Encoder, WalkIsTheFirstHitOfTheStepByStepSearch) {
  rtest::Writing wr;
  wr.R.carve = [](ringstar::Canvas &, const ringstar::Star &, int) {};
  wr.start(0);
  ringstar::Encoder &encoder = wr.R.encoder;
  for (int from = 0; from < 512; ++from) {
    for (int b = 1; b < 256; ++b) {
      int e = from, s = 1;
      for (;; ++s) {
        e = rtest::succ(e);
        if (from - e == b || e - from == b) break;
      }
      encoder.p = from;
      ringstar::encode(wr.R, b);
      wr.drained();
      wr.text.clear();
      ASSERT_EQ(encoder.v, 512 - s) << "from " << from << " byte " << b;
      ASSERT_EQ(encoder.q, e) << "from " << from << " byte " << b;
    }
  }
}

TEST(Encoder, LettersAlternateFromStatementToStatement) {
  const std::string msg = "abc";
  std::string expected = ink(rtest::head);
  int P = 0;
  char from = 'p';
  rtest::Writing wr;
  const ringstar::Encoder &encoder = wr.R.encoder;
  for (unsigned char b : msg) {
    wr.start(0);
    wr.R.encoder.p = P;
    ringstar::encode(wr.R, b);
    expected += rtest::statement(from, encoder.v, P > encoder.q);
    P = encoder.q;
    from = from == 'p' ? 'd' : 'p';
  }
  const std::string text = ink(ringstar::program(0, msg));
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
}

TEST(Program, EmptyInputIsThreeFixedLinesWhateverTheSeed) {
  std::string expected(62, ' ');
  expected += "#include<stdio.h>\n"
              "typedef int O;void o(O _){putchar(_);}O main(){O*_[512],**p=_,**d,b,q;for(b=0;b\n"
              "++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;return+0;}\n";
  for (std::uint32_t seed : {0u, 1u, 29773421u, 0x9E3779B9u, 0xFFFFFFFFu})
    EXPECT_EQ(ringstar::program(seed, ""), expected) << "seed " << seed;
}

TEST(Program, TextIsHeadStatementsFillerAndTrailer) {
  // Between the last statement and the trailer stand only "{;}" fillers.
  for (std::uint32_t seed : {0u, 7u, 123456789u}) {
    for (const std::string &msg : {std::string("Hello, world!\n"), std::string(5, '\0'), rtest::random_bytes(seed, 40)}) {
      std::string text = ink(ringstar::program(seed, msg));
      const std::string head = ink(rtest::head);
      ASSERT_EQ(text.substr(0, head.size()), head);
      const std::string trailer = "return+0;}";
      ASSERT_EQ(text.substr(text.size() - trailer.size()), trailer);
      text.resize(text.size() - trailer.size());
      while (text.size() >= 3 && text.compare(text.size() - 3, 3, "{;}") == 0) text.resize(text.size() - 3);
      ASSERT_EQ(text.compare(text.size() - 2, 2, ");"), 0);
      std::size_t statements = 0;
      for (std::size_t at = text.find("o("); at != std::string::npos; at = text.find("o(", at + 1)) ++statements;
      EXPECT_EQ(statements, msg.size() + 1);  // the head's own "o(O _)" counts once
    }
  }
}

// How many fillers the closing needs, read from the printed text alone.
// After the head no program text holds a space, so a printed space is a
// hole and a line feed is a line end (but for the trailer's own, last);
// any other character stands in an open cell. From the cell after the
// last statement, "return" fits when the six cells from there on are open;
// until then each filler takes the next three open cells.
struct Closing {
  int written = -1;  // fillers in the text
  int needed = -1;  // fillers the rule asks for
  bool exactly_six = false;  // where it fits, the seventh cell is not open
};

Closing closing(const std::string &text) {
  const std::string trailer = "return+0;}";
  std::vector<std::size_t> ink;  // positions of the characters in open cells
  for (std::size_t at = 0; at + 1 < text.size(); ++at)
    if (text[at] != ' ' && text[at] != '\n') ink.push_back(at);
  std::string tail;
  for (std::size_t at : ink) tail += text[at];
  Closing c;
  if (text.empty() || text.back() != '\n' || tail.size() < trailer.size() + 2 ||
      tail.compare(tail.size() - trailer.size(), trailer.size(), trailer) != 0)
    return c;
  std::size_t end = tail.size() - trailer.size();  // ink index after the fillers
  for (c.written = 0; tail.compare(end - 3, 3, "{;}") == 0; end -= 3) ++c.written;
  const auto open = [&](std::size_t at) { return at + 1 < text.size() && text[at] != ' ' && text[at] != '\n'; };
  const auto fits = [&](std::size_t at) {
    for (std::size_t j = 0; j < 6; ++j)
      if (!open(at + j)) return false;
    return true;
  };
  std::size_t last = end - 1;  // ink index of the last statement's last character
  for (c.needed = 0; !fits(ink[last] + 1); ++c.needed) {
    last += 3;
    if (last + trailer.size() >= ink.size()) return c.needed = -1, c;
  }
  c.exactly_six = !open(ink[last] + 7);
  return c;
}

TEST(Program, FillerOnlyUntilReturnFits) {
  int none = 0, some = 0, six = 0;
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string msg = rtest::random_bytes(seed, 1 + seed % 12);
    const Closing c = closing(ringstar::program(seed * 2654435761u, msg));
    ASSERT_GE(c.needed, 0) << "seed " << seed * 2654435761u << ": no closing found";
    ASSERT_EQ(c.written, c.needed) << "seed " << seed * 2654435761u << ", " << msg.size() << " bytes";
    (c.needed == 0 ? none : some) += 1;
    six += c.exactly_six;
  }
  // The cases the rule turns on all occur: no filler, some, and exactly six open cells.
  EXPECT_GT(none, 0);
  EXPECT_GT(some, 0);
  EXPECT_GT(six, 0);
}

}  // namespace
