// The text decoder in process, both readings: round trips, damaged programs with fault and place, the rules from both sides, pieces, the run scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/scan.h"
#include "decode_fixtures.h"
#include "generator/generator.h"
#include "support.h"

namespace {

using dtest::lay;
using dtest::offset_of;
using dtest::outcome;
using dtest::pick;
using dtest::place;
using dtest::poured;
using dtest::statements;
using dtest::steps;
using ringstar::decode::decode;
using ringstar::decode::Fault;

std::string all_byte_values() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

struct Message {
  const char *name;
  std::string bytes;
};
void PrintTo(const Message &m, std::ostream *os) { *os << m.name; }

const Message messages[] = {
    {"Empty", ""},
    {"EveryByteValue", all_byte_values()},
    {"RunOfNuls", std::string(600, '\0')},
    {"RunOfFF", std::string(600, '\xff')},
    {"Text", "The ring walks, the distance prints.\nLine two.\n"},
    {"RealBinary", rtest::slurp(RINGSTAR_BIN).substr(0, 3000)},
    {"RandomBytes", rtest::random_bytes(99, 5000)},
};

class DecodeRoundTrip : public testing::TestWithParam<Message> {};

// Several seeds, so that holes fall across every part of the statements;
// both readings.
TEST_P(DecodeRoundTrip, DecodesWhatRingstarWrote) {
  const std::string &m = GetParam().bytes;
  for (const std::uint32_t seed : {0u, 0x5EEDu, 0xFFFFFFFFu, 0x9E3779B9u}) {
    const std::string program = ringstar::program(seed, m);
    for (const bool strict : {true, false}) {
      std::string got;
      const std::optional<Fault> f = decode(program, &got, strict);
      EXPECT_FALSE(f) << "seed " << seed << " strict " << strict << ": " << f->at.line << ":" << f->at.column << ": "
                      << f->what;
      EXPECT_TRUE(got == m) << "seed " << seed << " strict " << strict << ": " << got.size() << " bytes of "
                            << m.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, DecodeRoundTrip, testing::ValuesIn(messages),
                         [](const auto &tp) { return std::string(tp.param.name); });

// Pieces that cut rows anywhere, down to single bytes, give the same
// message, and the same fault at the same place, in both readings; the
// program re-laid with CR LF and other white space is sound only
// layout-free, its fault far into the text, after many line feeds.
TEST(DecodePieces, AnySizeGivesTheSameOutcome) {
  const std::string good = ringstar::program(42, rtest::random_bytes(5, 300));
  std::string bad = good;
  bad[bad.size() / 2] = 'x';
  std::mt19937 gen(3);
  dtest::Style style;
  style.blanks = " \t\n\r\f\v", style.most = 3, style.width = 50, style.eol = "\r\n";
  const std::string relaid = dtest::relay(good, style, gen);
  std::string relaid_bad = relaid;
  relaid_bad[relaid_bad.rfind('*', relaid.size() * 3 / 4)] = 'x';
  for (const bool strict : {true, false})
  for (const std::string &program : {good, bad, good.substr(0, good.size() - 1), relaid, relaid_bad}) {
    const std::string whole = outcome(program, strict);
    for (const std::size_t piece : {1, 7, 79, 80, 81, 1023, 1024, 1025, 4096}) {
      ringstar::decode::Decoder d(strict);
      bool ok = true;
      for (std::size_t at = 0; ok && at < program.size(); at += piece)
        ok = d.feed(program.data() + at, std::min(piece, program.size() - at));
      ok = ok && d.end();
      const std::string got = ok ? d.message()
                                 : std::to_string(d.fault()->at.line) + ":" + std::to_string(d.fault()->at.column) +
                                       ": " + d.fault()->what;
      EXPECT_EQ(got, whole) << "pieces of " << piece << (strict ? ", strict" : ", layout-free");
    }
  }
}

// --- Damaged programs -------------------------------------------------

constexpr std::uint32_t seed = 0x5EEDu;
const std::string hi = "Hi";
const std::string base = ringstar::program(seed, hi);

// The filler ringstar writes for "Hi" under seed s.
std::size_t fillers(std::uint32_t s) {
  const std::string t = poured(ringstar::program(s, hi));
  std::size_t n = 0;
  for (std::size_t at = t.find("{;}"); at != std::string::npos; at = t.find("{;}", at + 3)) ++n;
  return n;
}

// A seed under which "Hi" needs at least least fillers before the trailer.
std::uint32_t filler_seed(std::size_t least = 1) {
  for (std::uint32_t s = 1;; ++s)
    if (fillers(s) >= least) return s;
}

std::string times(const std::string &s, std::size_t n) {
  std::string t;
  while (n-- > 0) t += s;
  return t;
}

// A full row inside a run, below the first four: only '*' and holes.
std::size_t run_row() {
  for (std::size_t row = 5;; ++row) {
    const std::string cells = base.substr(row * 80, 79);
    if (cells.find_first_not_of("* ") == std::string::npos && base[row * 80 + 79] == '\n') return row;
  }
}

// A damaged program and what each reading finds in it: the layout-free
// reading takes what only moves white space about.
struct Damage {
  const char *name;
  std::string program;
  std::string expected;  // strict
  std::string free = "";  // layout-free, when not the same
};
void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

std::string with(std::string s, std::size_t at, char c) {
  s[at] = c;
  return s;
}

std::vector<Damage> damages() {
  const std::string text = poured(base);
  const std::size_t cast = text.find("(O"), close = text.find(')', cast);  // first statement's cast
  const std::size_t second = text.find("o(", 1);
  const std::size_t lf = text.size() - 1;  // the trailer's line feed
  const std::size_t row = run_row();

  // Byte 10 after "Hi", by the element that ringstar's search does not pick.
  const int p = pick(pick(0, 'H').q, 'i').q, other = pick(p, 10).q == p - 10 ? p + 10 : p - 10;
  const std::string odd = statements(hi) + rtest::statement('p', 512 - steps(p, other), other < p);
  const std::string odd_text = lay(seed, odd);

  const std::string far = lay(seed, rtest::statement('p', 1, false));
  const std::string back = lay(seed, rtest::statement('p', 88, true));
  const std::string long_walk = lay(seed, "o((d=" + std::string(513, '*') + "(O**");
  const std::string no_walk = lay(seed, "o((d=(O**)p)-p);");
  const std::string extra = lay(seed, statements(hi) + "{;}");
  const std::uint32_t fs = filler_seed();
  const std::string after = std::to_string(std::count(base.begin(), base.end(), '\n') + 1) + ":1: ";
  const std::string missing = lay(fs, statements(hi) + "return+0;}\n", false);
  // The filler's rule at a later occurrence: one more than ringstar writes, one fewer.
  const std::uint32_t fs2 = filler_seed(2);
  const std::size_t k = fillers(fs2), at_k = statements(hi).size() + 3 * k;
  const std::string one_more = lay(fs2, statements(hi) + times("{;}", k + 1));
  const std::string one_fewer = lay(fs2, statements(hi) + times("{;}", k - 1) + "return+0;}\n", false);

  return {
      {"Empty", "", "1:1: unexpected end of input: expected the program's head"},
      {"ForeignProgram", "#include <stdio.h>\nint main(void) { puts(\"Hi\"); return 0; }\n",
       "1:1: expected the program's head", "2:1: expected 't' in the program's head, as in 'typedef'"},
      {"RandomBytes", "\x7f" + rtest::random_bytes(11, 4000), "1:1: expected the program's head",
       "1:1: expected the program's head, from '#include<stdio.h>'"},
      {"HeadChanged", with(base, 80 + 9, 'O'), "2:10: expected the program's head", "2:10: expected 'n' in the program's head, as in 'int'"},
      {"CutInHead", base.substr(0, 100), "2:21: unexpected end of input: expected the program's head",
       "2:21: unexpected end of input: expected '(' in the program's head"},
      {"CutBeforeCast", base.substr(0, offset_of(base, cast + 1)),
       place(offset_of(base, cast + 1)) + "unexpected end of input: expected 'O' in a statement"},
      {"CutBeforeRowEnd", base.substr(0, row * 80 + 79),
       place(row * 80 + 79) + "unexpected end of input: expected a line feed ending the row",
       place(row * 80 + 79) + "unexpected end of input: expected '*' or '('"},
      {"CutBeforeLastLineFeed", base.substr(0, offset_of(base, lf)),
       place(offset_of(base, lf)) + "unexpected end of input: expected the trailer's line feed", hi},
      {"CastOneStarLonger", with(base, offset_of(base, close), '*'),
       place(offset_of(base, close)) + "expected ')': the cast takes 90 '*'"},
      {"LettersSwapped", with(base, offset_of(base, second + 3), 'd'),
       place(offset_of(base, second + 3)) + "expected 'p' in a statement"},
      {"OtherCountSameByte", odd_text,
       place(offset_of(odd_text, odd.find("(O", odd.rfind("o(")))) + "expected " + std::to_string(pick(p, 10).v) +
           " '*', the walk ringstar writes for byte 10 from element " + std::to_string(p) + ": " +
           std::to_string(512 - steps(p, other)) + " '*' print it too, by element " + std::to_string(other) +
           " instead of " + std::to_string(pick(p, 10).q)},
      {"CountTooFar", far,
       place(offset_of(far, 6)) +
           "expected another count of '*': 1 walk p from element 0 to 511, and (d=...)-p prints 511 - 0, above 255"},
      {"WrongForm", back,
       place(offset_of(back, rtest::statement('p', 88, true).find("(O"))) +
           "expected another count of '*': 88 walk p from element 0 to 72, and p-(d=...) prints 0 - 72, below 0"},
      {"WalkOf513", long_walk, place(offset_of(long_walk, 5 + 512)) + "expected '(' after at most 512 '*'"},
      {"NoWalk", no_walk, place(offset_of(no_walk, 5)) + "expected '*' in a statement"},
      {"RowOf78Cells", base.substr(0, row * 80 + 5) + base.substr(row * 80 + 6),
       place(row * 80 + 78) + "line feed after 78 cells: expected a row of 79 cells and a line feed",
       "10:34: expected another count of '*': 350 walk d from element 72 to 66, and (p=...)-d prints 66 - 72, below 0"},
      {"RowEndOverwritten", with(base, row * 80 + 79, '*'),
       place(row * 80 + 79) + "expected a line feed ending the row",
       "9:34: expected another count of '*': 352 walk d from element 72 to 360, and (p=...)-d prints 360 - 72, above "
       "255"},
      {"HoleInFourthRow", with(base, 3 * 80 + 10, ' '),
       "4:11: expected program text: no hole reaches the first four rows", "5:65: expected ')': the cast takes 89 '*'"},
      {"FillerNotNeeded", extra,
       place(offset_of(extra, statements(hi).size())) + "expected 'return': it fits in the six open cells here", hi},
      {"FillerMissing", missing,
       place(offset_of(missing, statements(hi).size())) + "expected '{;}': 'return' needs six open cells in one row",
       // Laid without filler, the trailer's word runs into the row's line end.
       "16:80: expected 't': 'return' is one word, with no white space inside"},
      {"LaterFillerNotNeeded", one_more,
       place(offset_of(one_more, at_k)) + "expected 'return': it fits in the six open cells here", hi},
      {"LaterFillerMissing", one_fewer,
       place(offset_of(one_fewer, at_k - 3)) + "expected '{;}': 'return' needs six open cells in one row",
       // Here a hole splits the word.
       "15:24: expected 'e': 'return' is one word, with no white space inside"},
      // The place after the last line feed, on a line of its own.
      {"TextAfterTrailer", base + "x", after + "expected the end of input after the trailer",
       after + "expected the end of input: only white space and comments may come after the trailer"},
      {"LineAfterTrailer", base + "\n", after + "expected the end of input after the trailer", hi},
  };
}

class DecodeDamaged : public testing::TestWithParam<Damage> {};

TEST_P(DecodeDamaged, FaultAndPlace) {
  EXPECT_EQ(outcome(GetParam().program, true), GetParam().expected) << "strict";
  EXPECT_EQ(outcome(GetParam().program, false), GetParam().free.empty() ? GetParam().expected : GetParam().free)
      << "layout-free";
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeDamaged, testing::ValuesIn(damages()),
                         [](const auto &tp) { return std::string(tp.param.name); });

// The fixtures above stand for ringstar's own output where they are meant to.
TEST(DecodeFixtures, SoundWhereIntended) {
  EXPECT_EQ(outcome(base, true), hi);
  EXPECT_EQ(outcome(lay(seed, statements(hi)), true), hi);
  EXPECT_EQ(poured(base).find("{;}"), std::string::npos) << "the filler case needs a program without filler";
}

// --- The run scan -------------------------------------------------------

// The vector and word scans against the plain loop on rows of asterisks
// and holes with the odd other byte, for stretches all over a row.
TEST(DecodeScan, VectorAndWordsMatchPlainLoop) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 2000; ++trial) {
    char row[ringstar::decode::row_bytes];
    const int other = static_cast<int>(gen() % 4);  // how rare bytes other than '*' and ' ' are
    for (char &c : row) {
      const unsigned r = gen() % 64;
      c = r < static_cast<unsigned>(other) ? "(O)\n"[gen() % 4] : r < 48 ? '*' : ' ';
    }
    for (int from = 0; from <= 80; from += 1 + static_cast<int>(gen() % 9))
      for (int to = from; to <= 80; to += 1 + static_cast<int>(gen() % 11)) {
        const auto p = ringstar::decode::scan_plain(row, from, to);
        for (const auto s : {ringstar::decode::scan(row, from, to), ringstar::decode::scan_words(row, from, to)}) {
          ASSERT_EQ(s.stars, p.stars) << "trial " << trial << " [" << from << ", " << to << ")";
          ASSERT_EQ(s.end, p.end) << "trial " << trial << " [" << from << ", " << to << ")";
        }
      }
  }
}

// The vector and word comparisons of a program row's holes with a canvas
// row's, against the plain loop: rows that differ in one cell, in a few,
// or not at all, with the canvas's own cell values and the odd space of
// text, for stretches all over a row.
TEST(DecodeScan, HoleComparisonsMatchPlainLoop) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 2000; ++trial) {
    char row[ringstar::decode::row_bytes], canvas[ringstar::decode::row_bytes];
    for (int c = 0; c < ringstar::decode::row_bytes; ++c) {
      const bool hole = gen() % 3 == 0;
      canvas[c] = c == ringstar::decode::cells ? '\n' : hole ? ' ' : '\0';
      row[c] = c == ringstar::decode::cells ? '\n' : hole ? ' ' : "*()pd;="[gen() % 7];
    }
    const int changes = static_cast<int>(gen() % 4);  // 0: the holes agree everywhere
    for (int k = 0; k < changes; ++k) {
      const std::size_t c = gen() % ringstar::decode::row_bytes;
      row[c] = row[c] == ' ' ? '*' : ' ';
    }
    for (int from = 0; from <= ringstar::decode::cells; from += 1 + static_cast<int>(gen() % 9))
      for (int to = from; to <= ringstar::decode::cells; to += 1 + static_cast<int>(gen() % 11)) {
        const int p = ringstar::decode::holes_differ_plain(row, canvas, from, to);
        ASSERT_EQ(ringstar::decode::holes_differ(row, canvas, from, to), p) << "trial " << trial << " [" << from << ", " << to << ")";
        ASSERT_EQ(ringstar::decode::holes_differ_words(row, canvas, from, to), p) << "trial " << trial << " [" << from << ", " << to << ")";
      }
  }
}

}  // namespace
