// The layout-free reading is sound: what it takes compiles and prints exactly the message it reads, white space, comments, splices and byte order marks alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode_fixtures.h"
#include "support.h"

namespace {

// Every compiler present builds every variant; what it prints is the
// message, which is also what the decoder reads from the same text.
TEST(DecodeCompile, EveryAcceptedEditPrintsWhatIsRead) {
  const std::vector<std::string> compilers = rtest::c_compilers();
  if (compilers.empty()) GTEST_SKIP() << "no C compiler installed (gcc, clang or tcc)";
  const std::string msg = std::string("\0\xff\n", 3) + "ok" + rtest::random_bytes(4, 4);
  for (const dtest::Variant &v : dtest::variants(msg, 0x5EEDu)) {
    ASSERT_TRUE(dtest::outcome(v.text, false) == msg) << v.name;
    for (const std::string &cc : compilers) {
      const auto printed = rtest::compile_and_run(cc, v.text, "-w");
      ASSERT_TRUE(printed.has_value()) << v.name << ", " << cc;
      EXPECT_TRUE(*printed == msg) << v.name << ", " << cc << " printed " << printed->size() << " bytes";
    }
  }
}

// --- Comments, line splices, carriage returns, a byte order mark -------------

// The program the test tree's seeded filter writes for msg under seed.
std::string seeded(std::uint32_t seed, const std::string &msg) {
  const rtest::Run r = rtest::shell(std::string(RINGSTAR_SEEDED_BIN) + " " + std::to_string(seed), msg);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// s with every occurrence of from replaced by to, from offset start on.
std::string replaced(std::string s, const std::string &from, const std::string &to, std::size_t start = 0) {
  for (std::size_t at = s.find(from, start); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// s with piece inserted after every every-th byte but the last (tcc takes
// no splice that ends the input).
std::string every(const std::string &s, std::size_t every, const std::string &piece) {
  std::string t;
  for (std::size_t k = 0; k < s.size(); ++k) {
    t += s[k];
    if (k % every == every - 1 && k + 1 < s.size()) t += piece;
  }
  return t;
}

// s with piece inserted after every every-th '*'.
std::string every_star(const std::string &s, int every, const std::string &piece) {
  std::string t;
  int stars = 0;
  for (const char c : s) {
    t += c;
    if (c == '*' && ++stars % every == 0) t += piece;
  }
  return t;
}

enum : unsigned { gcc = 1, clang = 2, tcc = 4, all = 7 };

struct Edit {
  const char *name;
  std::function<std::string(const std::string &)> apply;  // to ringstar's program
  unsigned compilers;  // those that build it: tcc does not skip a byte order mark
};

const std::string bom = "\xEF\xBB\xBF";
const std::size_t include_end = 79;  // the include line's line feed ends ringstar's first row

const Edit edits[] = {
    {"EverySpaceAComment", [](const std::string &p) { return replaced(p, " ", "/**/"); }, all},
    {"EveryRowEndsInALineComment", [](const std::string &p) { return replaced(p, "\n", "// row \\ * / */\n"); }, all},
    {"BlockCommentsOverRowEnds",
     [](const std::string &p) { return replaced(p, "\n", "/* \n ** /* */", include_end + 1); }, all},
    {"CommentsInsideRuns", [](const std::string &p) { return every_star(p, 7, "/*/*/"); }, all},
    {"CommentsTouchingInRuns", [](const std::string &p) { return every_star(p, 5, "/**//* */"); }, all},
    {"CommentOpenedAndClosedBySplices",
     [](const std::string &p) { return every_star(p, 11, "/\\\n* c *\\\r\n/"); }, all},
    {"LineCommentsOpenedBySplices", [](const std::string &p) { return replaced(p, "\n", "/\\\n/ c\n"); }, all},
    {"LineCommentGoingOnBySplice",
     [](const std::string &p) { return replaced(p, "\n", "// \\\n c \\\r\n c\n", include_end + 1); }, all},
    {"SplicesEverywhere", [](const std::string &p) { return every(p, 3, "\\\n"); }, all},
    {"SplicesCrLfEverywhere", [](const std::string &p) { return every(replaced(p, "\n", "\r\n"), 5, "\\\r\n"); }, all},
    {"LoneCarriageReturns", [](const std::string &p) { return replaced(p, "\n", "\r"); }, all},
    {"LoneCarriageReturnsAndComments",
     [](const std::string &p) { return replaced(replaced(p, "\n", "\r"), " ", "/*\r*/"); }, all},
    {"IncludeLineComments",
     [](const std::string &p) {
       return replaced(p, "#include<stdio.h>\n", "/* a */ // b\n#/**/include /* c */<stdio.h>// d\n");
     },
     all},
    {"IncludeLineCommentsOverLines",
     [](const std::string &p) { return replaced(p, "#include<stdio.h>\n", "#include/*\n*/<stdio.h>/*\r\n*/\r\n"); },
     all},
    {"IncludeLineSpliced",
     [](const std::string &p) { return replaced(p, "#include<stdio.h>\n", "#\\\ninclu\\\nde<st\\\r\ndio.h>\\\n\n"); },
     all},
    {"WordsSpliced",
     [](const std::string &p) {
       return replaced(replaced(replaced(p, "return", "re\\\ntu\\\nrn"), "typedef", "type\\\ndef"), "++", "+\\\n+");
     },
     all},
    {"CommentsAfterTrailer", [](const std::string &p) { return p + "/* end */ // no line feed"; }, all},
    {"CommentOfAnyBytes",
     [](const std::string &p) {
       return replaced(p, "\n", std::string("/* ' \" \\ ? \0 \xff \x01 */\n", 20), include_end + 1);
     },
     all},
    {"ByteOrderMark", [](const std::string &p) { return bom + p; }, gcc | clang},
    {"ByteOrderMarkCrLfAndComments",
     [](const std::string &p) { return bom + "// a\r\n" + replaced(replaced(p, "\n", "\r\n"), " ", "/**/"); },
     gcc | clang},
};

// Each edit of real programs reads back to the message, and every
// compiler present that builds it prints that message.
TEST(DecodeCompile, CommentsSplicesAndMarksPrintWhatIsRead) {
  const std::vector<std::string> compilers = rtest::c_compilers();
  if (compilers.empty()) GTEST_SKIP() << "no C compiler installed (gcc, clang or tcc)";
  const std::string msg = std::string("\0\xff\n", 3) + "/*" + rtest::random_bytes(27, 5);
  const std::string program = seeded(2015337560u, msg);
  ASSERT_FALSE(program.empty());
  for (const Edit &e : edits) {
    const std::string text = e.apply(program);
    ASSERT_NE(text, program) << e.name;
    ASSERT_TRUE(dtest::outcome(text, false) == msg) << e.name << ": " << dtest::outcome(text, false);
    EXPECT_NE(dtest::outcome(text, true), msg) << e.name << ", strict";
    for (const std::string &cc : compilers) {
      const unsigned bit = cc == "gcc" ? gcc : cc == "clang" ? clang : tcc;
      if ((e.compilers & bit) == 0) continue;
      const auto printed = rtest::compile_and_run(cc, text, "-w");
      ASSERT_TRUE(printed.has_value()) << e.name << ", " << cc;
      EXPECT_TRUE(*printed == msg) << e.name << ", " << cc << " printed " << printed->size() << " bytes";
    }
  }
}

// What cc prints for source, or nothing where it does not build it.
std::optional<std::string> printed_by(const std::string &cc, const std::string &source) {
  const std::string dir = rtest::temp_dir();
  std::ofstream(dir + "/prog.c", std::ios::binary) << source;
  std::optional<std::string> out;
  if (rtest::shell(cc + " -w -o " + dir + "/prog " + dir + "/prog.c").status == 0) {
    rtest::Run ran = rtest::shell(dir + "/prog");
    if (ran.status == 0) out = std::move(ran.out);
  }
  std::system(("rm -rf " + rtest::quote(dir)).c_str());
  return out;
}

// A real program with a few of these pieces put in at random places: each
// text the reading takes, every compiler present that builds it prints
// just what was read. Bounded by a time and a number of texts.
TEST(DecodeCompile, RandomCommentsAndSplicesAreSound) {
  const std::vector<std::string> compilers = rtest::c_compilers();
  if (compilers.empty()) GTEST_SKIP() << "no C compiler installed (gcc, clang or tcc)";
  const std::string pieces[] = {"/**/", "/* c */", "// c\n", "\\\n", "\\\r\n", "\r", "/*", "*/", "//", "/", "*",
                                "\\", "\\ \n", "\n", "\r\n", "?\?/", "\t", bom, "/\\\n*", "*\\\n/"};
  const std::string programs[] = {seeded(1u, "Hi"), seeded(271291275u, std::string("\x12\x61", 2))};
  std::mt19937 gen(27);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int taken = 0, built = 0;
  for (int trial = 0; trial < 2000 && taken < 120 && std::chrono::steady_clock::now() < stop; ++trial) {
    std::string text = programs[gen() % 2];
    for (unsigned k = 1 + gen() % 3; k > 0; --k) {
      // Half the pieces between the head and the trailer, half anywhere.
      const std::size_t at = gen() % 2 ? gen() % (text.size() + 1) : 79 + gen() % (text.size() - 79);
      text.insert(at, pieces[gen() % std::size(pieces)]);
    }
    std::string read;
    if (ringstar::decode::decode(text, &read, false)) continue;
    ++taken;
    for (const std::string &cc : compilers)
      if (const auto out = printed_by(cc, text)) {
        ++built;
        EXPECT_TRUE(*out == read) << cc << " printed " << out->size() << " bytes, " << read.size()
                                  << " read, from:\n"
                                  << text;
      }
  }
  RecordProperty("taken", taken), RecordProperty("built", built);
  EXPECT_GT(taken, 0);
  EXPECT_GT(built, 0);
}

}  // namespace
