// The text decoder in process: round trips, damaged programs with fault and place, pieces, the run scan.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/scan.h"
#include "generator/generator.h"
#include "io/output.h"
#include "layout/canvas.h"
#include "support.h"

namespace {

using ringstar::decode::decode;
using ringstar::decode::Fault;

std::string all_byte_values() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// The message, or "L:C: what" for the fault.
std::string outcome(const std::string &program) {
  std::string msg;
  const std::optional<Fault> f = decode(program, &msg);
  if (!f) return msg;
  return std::to_string(f->at.line) + ":" + std::to_string(f->at.column) + ": " + f->what;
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

// Several seeds, so that holes fall across every part of the statements.
TEST_P(DecodeRoundTrip, DecodesWhatRingstarWrote) {
  const std::string &m = GetParam().bytes;
  for (const std::uint32_t seed : {0u, 0x5EEDu, 0xFFFFFFFFu, 0x9E3779B9u}) {
    const std::string program = ringstar::program(seed, m);
    std::string got;
    const std::optional<Fault> f = decode(program, &got);
    EXPECT_FALSE(f) << "seed " << seed << ": " << f->at.line << ":" << f->at.column << ": " << f->what;
    EXPECT_TRUE(got == m) << "seed " << seed << ": " << got.size() << " bytes of " << m.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, DecodeRoundTrip, testing::ValuesIn(messages),
                         [](const auto &tp) { return std::string(tp.param.name); });

// Pieces that cut rows anywhere, down to single bytes, give the same
// message, and the same fault at the same place.
TEST(DecodePieces, AnySizeGivesTheSameOutcome) {
  const std::string good = ringstar::program(42, rtest::random_bytes(5, 300));
  std::string bad = good;
  bad[bad.size() / 2] = 'x';
  for (const std::string &program : {good, bad, good.substr(0, good.size() - 1)}) {
    const std::string whole = outcome(program);
    for (const std::size_t piece : {1, 7, 79, 80, 81, 4096}) {
      ringstar::decode::Decoder d;
      bool ok = true;
      for (std::size_t at = 0; ok && at < program.size(); at += piece)
        ok = d.feed(program.data() + at, std::min(piece, program.size() - at));
      ok = ok && d.end();
      const std::string got = ok ? d.message()
                                 : std::to_string(d.fault()->at.line) + ":" + std::to_string(d.fault()->at.column) +
                                       ": " + d.fault()->what;
      EXPECT_EQ(got, whole) << "pieces of " << piece;
    }
  }
}

// --- Damaged programs -------------------------------------------------

int succ(int c) { return (c * 9 + 9) % 512; }

// Steps along the successor from a to b, 1..512.
int steps(int a, int b) {
  int s = 1;
  for (int e = succ(a); e != b; e = succ(e)) ++s;
  return s;
}

// The count and target ringstar's search picks for byte b from p.
struct Walk {
  int v, q;
};
Walk pick(int p, int b) {
  if (b == 0) return {512, p};
  int e = p;
  for (int s = 1;; ++s) {
    e = succ(e);
    if (p - e == b || e - p == b) return {512 - s, e};
  }
}

// The statements for msg, as ringstar writes them.
std::string statements(const std::string &msg) {
  std::string text;
  int p = 0;
  char a = 'p';
  for (const unsigned char b : msg) {
    const Walk w = pick(p, b);
    text += rtest::statement(a, w.v, w.q < p);
    p = w.q, a = a == 'p' ? 'd' : 'p';
  }
  return text;
}

// body (the text after the head) through ringstar's own cell writer, under
// seed; with close, then ringstar's filler and trailer.
std::string lay(std::uint32_t seed, const std::string &body, bool close = true) {
  rtest::Writing wr;
  wr.start(seed);
  ringstar::head(wr.R);
  ringstar::W(wr.R, body.c_str());
  if (close) ringstar::finish(wr.R);
  return wr.drained();
}

// The offset in program of the k-th character of text after the head:
// holes and the line ends of rows are skipped.
std::size_t offset_of(const std::string &program, std::size_t k) {
  for (std::size_t off = 198;; ++off) {
    if (program[off] == ' ' || (off % 80 == 79)) continue;
    if (k-- == 0) return off;
  }
}

// The text after the head, holes and line ends taken out.
std::string poured(const std::string &program) {
  std::string t;
  for (std::size_t off = 198; off < program.size(); ++off)
    if (program[off] != ' ' && off % 80 != 79) t += program[off];
  return t;
}

std::string place(std::size_t off) { return std::to_string(off / 80 + 1) + ":" + std::to_string(off % 80 + 1) + ": "; }

constexpr std::uint32_t seed = 0x5EEDu;
const std::string hi = "Hi";
const std::string base = ringstar::program(seed, hi);

// A seed under which "Hi" needs filler before the trailer.
std::uint32_t filler_seed() {
  for (std::uint32_t s = 1;; ++s)
    if (poured(ringstar::program(s, hi)).find("{;}") != std::string::npos) return s;
}

// A full row inside a run, below the first four: only '*' and holes.
std::size_t run_row() {
  for (std::size_t row = 5;; ++row) {
    const std::string cells = base.substr(row * 80, 79);
    if (cells.find_first_not_of("* ") == std::string::npos && base[row * 80 + 79] == '\n') return row;
  }
}

struct Damage {
  const char *name;
  std::string program;
  std::string expected;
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
  const std::string missing = lay(fs, statements(hi) + "return+0;}\n", false);

  return {
      {"Empty", "", "1:1: unexpected end of input: expected the program's head"},
      {"ForeignProgram", "#include <stdio.h>\nint main(void) { puts(\"Hi\"); return 0; }\n",
       "1:1: expected the program's head"},
      {"RandomBytes", "\x7f" + rtest::random_bytes(11, 4000), "1:1: expected the program's head"},
      {"HeadChanged", with(base, 80 + 9, 'O'), "2:10: expected the program's head"},
      {"CutInHead", base.substr(0, 100), "2:21: unexpected end of input: expected the program's head"},
      {"CutBeforeCast", base.substr(0, offset_of(base, cast + 1)),
       place(offset_of(base, cast + 1)) + "unexpected end of input: expected 'O' in a statement"},
      {"CutBeforeRowEnd", base.substr(0, row * 80 + 79),
       place(row * 80 + 79) + "unexpected end of input: expected a line feed ending the row"},
      {"CutBeforeLastLineFeed", base.substr(0, offset_of(base, lf)),
       place(offset_of(base, lf)) + "unexpected end of input: expected the trailer's line feed"},
      {"CastOneStarLonger", with(base, offset_of(base, close), '*'),
       place(offset_of(base, close)) + "expected ')': the cast takes 90 '*'"},
      {"LettersSwapped", with(base, offset_of(base, second + 3), 'd'),
       place(offset_of(base, second + 3)) + "expected 'p' in a statement"},
      {"OtherCountSameByte", odd_text,
       place(offset_of(odd_text, odd.find("(O", odd.rfind("o(")))) + "count " +
           std::to_string(512 - steps(p, other)) + " is not the one ringstar picks for byte 10 (" +
           std::to_string(pick(p, 10).v) + ")"},
      {"CountTooFar", far,
       place(offset_of(far, 6)) + "count 1 leads from element 0 to 511, 511 apart: more than a byte"},
      {"WrongForm", back,
       place(offset_of(back, rtest::statement('p', 88, true).find("(O"))) +
           "count 88 leads from element 0 to 72, which a backward statement does not print"},
      {"WalkOf513", long_walk, place(offset_of(long_walk, 5 + 512)) + "expected '(' after at most 512 '*'"},
      {"NoWalk", no_walk, place(offset_of(no_walk, 5)) + "expected '*' in a statement"},
      {"RowOf78Cells", base.substr(0, row * 80 + 5) + base.substr(row * 80 + 6),
       place(row * 80 + 78) + "line feed after 78 cells: expected a row of 79 cells and a line feed"},
      {"RowEndOverwritten", with(base, row * 80 + 79, '*'),
       place(row * 80 + 79) + "expected a line feed ending the row"},
      {"HoleInFourthRow", with(base, 3 * 80 + 10, ' '),
       "4:11: expected program text: no hole reaches the first four rows"},
      {"FillerNotNeeded", extra,
       place(offset_of(extra, statements(hi).size())) + "expected 'return': it fits in the six open cells here"},
      {"FillerMissing", missing,
       place(offset_of(missing, statements(hi).size())) + "expected '{;}': 'return' needs six open cells in one row"},
      {"TextAfterTrailer", base + "x", place(base.size()) + "expected the end of input after the trailer"},
      {"LineAfterTrailer", base + "\n", place(base.size()) + "expected the end of input after the trailer"},
  };
}

class DecodeDamaged : public testing::TestWithParam<Damage> {};

TEST_P(DecodeDamaged, FaultAndPlace) { EXPECT_EQ(outcome(GetParam().program), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, DecodeDamaged, testing::ValuesIn(damages()),
                         [](const auto &tp) { return std::string(tp.param.name); });

// The fixtures above stand for ringstar's own output where they are meant to.
TEST(DecodeFixtures, SoundWhereIntended) {
  EXPECT_EQ(outcome(base), hi);
  EXPECT_EQ(outcome(lay(seed, statements(hi))), hi);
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

}  // namespace
