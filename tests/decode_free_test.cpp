// The layout-free reading: white space edits of real programs read back the same, the forms it refuses, each rule from both sides.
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

using dtest::outcome;
using dtest::statements;

// --- White space edits ----------------------------------------------------

// Every edit of programs for several messages and seeds reads back to the
// message by default and is refused strictly where it changed the text
// (a short program may have no trailing blank to trim, no hole to change).
TEST(DecodeFreeEdits, ReadBackTheSameAndAreRefusedStrictly) {
  const std::string messages[] = {"", "Hi", std::string("\0\xff\n", 3) + "text", rtest::random_bytes(8, 200)};
  for (const std::string &msg : messages)
    for (const std::uint32_t seed : {1u, 0x5EEDu, 0xC0FFEEu})
      for (const dtest::Variant &v : dtest::variants(msg, seed)) {
        EXPECT_TRUE(outcome(v.text, false) == msg) << v.name << ", seed " << seed << ": " << outcome(v.text, false);
        if (v.text != ringstar::program(seed, msg)) {
          EXPECT_NE(outcome(v.text, true), msg) << v.name << ", seed " << seed;
        }
      }
}

// Random runs of random white space between the tokens, many times over.
TEST(DecodeFreeEdits, RandomRunsBetweenTokens) {
  const std::string msg = rtest::random_bytes(21, 40);
  const std::string program = ringstar::program(0xABCu, msg);
  std::mt19937 gen(5);
  const char *sets[] = {" ", "\t", "\n", "\r\n", " \t\f\v", " \t\r\n\f\v"};
  for (int trial = 0; trial < 60; ++trial) {
    dtest::Style s;
    s.blanks = sets[gen() % 6], s.most = static_cast<int>(gen() % 8), s.width = static_cast<int>(gen() % 200);
    s.eol = gen() % 2 ? "\n" : "\r\n", s.tight = gen() % 2, s.fillers = static_cast<int>(gen() % 4) - 1;
    const std::string text = dtest::relay(program, s, gen);
    ASSERT_TRUE(outcome(text, false) == msg) << "trial " << trial << ": " << outcome(text, false);
  }
}

// --- What the layout-free reading takes and refuses -------------------------

// The program for "Hi" in the fewest bytes, with one text replaced: fault
// is where in the replacement the fault falls, -1 when it is sound, and a
// fault past the replacement counts from its end.
struct Form {
  const char *name;
  std::string from, to;  // the first occurrence of from becomes to
  int fault;
  std::string what;
};
void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

const std::string base = dtest::compact(statements("Hi") + "return+0;}\n");
const std::string split = " is one word, with no white space inside";
const std::string backslash_blanks =
    "a backslash, or the trigraph of one, with only blanks before the line end: compilers differ on whether it "
    "splices the lines";

const Form forms[] = {
    // Taken: white space of every kind where C takes it.
    {"Unchanged", "#", "#", -1, ""},
    {"IncludeSpacedCrLf", "#include<stdio.h>\n", "# \tinclude \t<stdio.h> \t\r\n", -1, ""},
    {"BlankLinesBeforeInclude", "#", "\n\r\n \t\f\v#", -1, ""},
    {"WordsApartByAnyBlank", "typedef int O;", "typedef\r\n\tint\f\vO\n;", -1, ""},
    {"IncrementAndNumbersWhole", "b++<512", "b\n++\t<\f512", -1, ""},
    {"ReturnApart", "return+0;}", "return\v+\t0\f;\r}", -1, ""},
    {"FillerOfAnyCount", "return", "{;}{ ; }\n{;}return", -1, ""},
    {"NoFinalLineFeed", "return+0;}\n", "return+0;}", -1, ""},
    {"BlanksAfterTrailer", "return+0;}\n", "return+0;}\r\n\t\f\v \n", -1, ""},
    // Words split: at their first and last letters.
    {"ReturnSplitAtFirst", "return", "r eturn", 1, "expected 'e': 'return'" + split},
    {"ReturnSplitAtLast", "return", "retur\nn", 5, "expected 'n': 'return'" + split},
    {"TypedefSplit", "typedef", "type def", 4, "expected 'd': 'typedef'" + split},
    {"PutcharSplit", "putchar", "put\tchar", 3, "expected 'c': 'putchar'" + split},
    {"NumberSplit", "[512]", "[51 2]", 3, "expected '2': '512'" + split},
    {"IncrementSplit", "b++", "b+ +", 2, "expected '+': '++' is one operator, with no white space inside"},
    {"IncludeSplit", "include", "inc lude", 3, "expected 'l': 'include'" + split},
    {"HeaderNameSplit", "<stdio.h>", "<stdio .h>", 6,
     "expected '.': '<stdio.h>' is one header name, with no white space inside"},
    // Words run together.
    {"TypedefInt", "typedef int", "typedefint", 7, "expected white space between the words 'typedef' and 'int'"},
    {"IntO", "int O", "intO", 3, "expected white space between the words 'int' and 'O'"},
    {"VoidO", "void o", "voido", 4, "expected white space between the words 'void' and 'o'"},
    {"OUnderscore", "O _", "O_", 1, "expected white space between the words 'O' and '_'"},
    {"OMain", "O main", "Omain", 1, "expected white space between the words 'O' and 'main'"},
    // Stray characters.
    {"StrayBeforeTrailer", "return", "@return", 0, "expected a statement, '{;}' or 'return'"},
    {"StrayInRun", "d=**", "d=*x*", 3, "expected '*' or '(' in a statement"},
    {"StrayInHead", "{putchar", "{ $putchar", 2, "expected 'p' in the program's head, as in 'putchar'"},
    {"NulByte", "return", std::string("\0return", 7), 0, "expected a statement, '{;}' or 'return'"},
    // Comments, each one space: between tokens, in the include line, after the trailer.
    {"BlockComment", "return", "/* c */return", -1, ""},
    {"LineComment", "\no((", "\n// c\no((", -1, ""},
    {"CommentsApartWords", "int O", "int/**/O", -1, ""},
    {"CommentInRun", "d=**", "d=*/* c */*", -1, ""},
    {"CommentsInRunTouching", "d=**", "d=*/**//**/*", -1, ""},
    {"CommentOpenIsNotClose", "return", "/*/ still a comment */return", -1, ""},
    {"StarsInComment", "return", "/***/ /* ** / **/return", -1, ""},
    {"LineCommentInBlock", "return", "/* // */return", -1, ""},
    {"BlockOpenInLineComment", "\no((", "\n// /* \no((", -1, ""},
    {"CommentsAroundInclude", "#include<stdio.h>\n", "/* a */ // b\n/**/#/**/include/* c */<stdio.h>/* d */ // e\n",
     -1, ""},
    {"CommentOverLinesInInclude", "#include<stdio.h>\n", "#include/*\n\r\n*/<stdio.h>/*\n*/\n", -1, ""},
    {"CommentsAfterTrailer", "return+0;}\n", "return+0;}/* a */\n// b", -1, ""},
    {"CommentFreeBytes", "return", std::string("/*\0\xff'\"\\x ?\r*/return", 19), -1, ""},
    // Splices, a backslash right before LF or CR LF: anywhere, inside every kind of token.
    {"SpliceInRun", "d=**", "d=*\\\n*", -1, ""},
    {"SpliceInHead", "putchar", "put\\\nchar", -1, ""},
    {"SpliceInReturn", "return", "ret\\\r\nurn", -1, ""},
    {"SpliceInNumber", "[512]", "[5\\\n1\\\n\\\n2]", -1, ""},
    {"SpliceInIncrement", "b++", "b+\\\n+", -1, ""},
    {"SpliceInInclude", "#include<stdio.h>", "#\\\ninc\\\nlude<std\\\nio.h>", -1, ""},
    {"SpliceOpensComment", "return", "/\\\n* c *\\\r\n/return", -1, ""},
    {"SpliceOpensLineComment", "\no((", "\n/\\\n/ c\no((", -1, ""},
    {"SpliceGoesOnLineComment", "\no((", "\n// c \\\n and on\no((", -1, ""},
    {"SpliceAtEnd", "return+0;}\n", "return+0;}\\\n", -1, ""},
    // A carriage return alone ends the include line; a byte order mark at the start.
    {"LoneCarriageReturnEndingInclude", "<stdio.h>\n", "<stdio.h>\r", -1, ""},
    {"TwoCarriageReturnsEndingInclude", "<stdio.h>\n", "<stdio.h>\r\r\n", -1, ""},
    {"ByteOrderMark", "#", "\xEF\xBB\xBF#", -1, ""},
    // Comments that are no white space inside a token, a comment left open, '/' alone.
    {"CommentSplitsReturn", "return", "re/**/turn", 2, "expected 't': 'return'" + split},
    {"CommentSplitsWord", "putchar", "put// c\nchar", 3, "expected 'c': 'putchar'" + split},
    {"CommentInHeaderName", "<stdio.h>", "<std/**/io.h>", 4, "expected 'i': '<stdio.h>' is one header name, with no white space inside"},
    {"CommentsDoNotNest", "return", "/* /* */ */return", 9, "expected a statement, '{;}' or 'return'"},
    {"CommentInCharacterLiteral", "return", "'/* */'return", 0, "expected a statement, '{;}' or 'return'"},
    {"CommentInStringLiteral", "return", "\"// \"\nreturn", 0, "expected a statement, '{;}' or 'return'"},
    {"SlashAlone", "d=**", "d=*/ *", 3, "expected '*' or '(': '/' stands only at the start of a comment"},
    {"SlashBeforeEnd", "return+0;}\n", "return+0;}\n/", 11,
     "expected the end of input: '/' stands only at the start of a comment"},
    {"CommentLeftOpen", "return+0;}\n", "return+0;}\n/* c ", 16, "unexpected end of input: expected '*/' ending the comment"},
    {"LineCommentSwallowsTrailer", "return", "// c \\\nreturn", 18,
     "unexpected end of input: expected a statement, '{;}' or 'return'"},
    // Text on the include line's line, after a comment over lines or a splice.
    {"TextAfterCommentOverLines", "<stdio.h>\n", "<stdio.h>/*\n*/typedef", 14,
     "expected the include line's end: it stands on a line of its own"},
    {"SplicedInclude", "<stdio.h>\n", "<stdio.h>\\\n", 11, "expected the include line's end: it stands on a line of its own"},
    {"LineCommentInInclude", "#include", "#include// c\n", 12, 
     "expected '<': only spaces and tabs may stand inside the include line"},
    // Backslashes that splice for some compilers and not for others, or not at all.
    {"BackslashAlone", "d=**", "d=*\\*", 3, "expected '*' or '(': a backslash splices lines only right before a line feed"},
    {"BackslashBlanksNewline", "d=**", "d=*\\ \n*", 3,
     "expected '*' or '(': a backslash splices lines only right before a line feed"},
    {"BackslashCarriageReturn", "d=**", "d=*\\\r*", 3, 
     "a backslash before a carriage return alone: compilers differ on whether it splices the lines"},
    {"BackslashCarriageReturnAtEnd", "return+0;}\n", "return+0;}\n\\\r", 11, 
     "a backslash before a carriage return alone: compilers differ on whether it splices the lines"},
    {"BackslashBlanksNewlineInComment", "return", "/* *\\ \t\n/ */return", 7,
     backslash_blanks},
    {"BackslashNulNewlineInComment", "\no((", std::string("\n// \\\0\no((", 10), 6, backslash_blanks},
    {"TrigraphNewlineInComment", "\no((", "\n// ?\?/\no((", 7, backslash_blanks},
    {"LoneCarriageReturnInLineComment", "\no((", "\n// c\ro((", 6,
     "expected a line feed after the carriage return in a // comment: alone, it ends the comment for some "
     "compilers and not for others"},
    {"ByteOrderMarkCut", "#", "\xEF\xBB#", 0, "expected the program's head: a byte order mark is EF BB BF"},
    {"ByteOrderMarkLater", "#", "\n\xEF\xBB\xBF#", 1, "expected the program's head, from '#include<stdio.h>'"},
    // The include line on a line of its own, with spaces and tabs only.
    {"IncludeNotAlone", "<stdio.h>\n", "<stdio.h> ", 10, "expected the include line's end: it stands on a line of its own"},
    {"TextBeforeInclude", "#", "x#", 0, "expected the program's head, from '#include<stdio.h>'"},
    {"FormFeedInInclude", "#include", "#\finclude", 1,
     "expected 'i': only spaces and tabs may stand inside the include line"},
    {"FormFeedEndingInclude", "<stdio.h>\n", "<stdio.h>\f\n", 9,
     "expected the include line's end: only spaces and tabs may stand inside it"},
    // Only white space after the trailer; nothing between filler and trailer but filler.
    {"TextAfterTrailer", "return+0;}\n", "return+0;}\n;", 11,
     "expected the end of input: only white space and comments may come after the trailer"},
    {"SecondTrailer", "return+0;}\n", "return+0;}return+0;}", 10,
     "expected the end of input: only white space and comments may come after the trailer"},
    {"StatementAfterFiller", "return", "{;}o((", 3, "expected '{;}' or 'return'"},
    // Cut short.
    {"CutInTrailer", "return+0;}\n", "return+0;", 9, "unexpected end of input: expected '}' in the trailer"},
    {"CutAfterInclude", base.substr(17), "", 0, "unexpected end of input: expected the include line's end"},
    {"CutAfterCarriageReturn", base.substr(17), "\r", 1,
     "unexpected end of input: expected 't' in the program's head"},
};

class DecodeFreeForms : public testing::TestWithParam<Form> {};

// The outcome of the layout-free reading fed in pieces of size bytes, the
// message bytes taken as they come out.
std::string outcome_in_pieces(const std::string &text, std::size_t size) {
  ringstar::decode::Decoder d(false);
  std::string msg;
  bool ok = true;
  for (std::size_t k = 0; ok && k < text.size(); k += size) {
    ok = d.feed(text.data() + k, std::min(size, text.size() - k));
    msg += d.message(), d.message().clear();
  }
  ok = ok && d.end();
  msg += d.message();
  if (ok) return msg;
  return std::to_string(d.fault()->at.line) + ":" + std::to_string(d.fault()->at.column) + ": " + d.fault()->what;
}

// Whole, and in pieces of 1, 2 and 7 bytes, whose ends fall between a
// '/' and a '*', a backslash and its line end, a CR and an LF.
TEST_P(DecodeFreeForms, FaultAndPlace) {
  const Form &f = GetParam();
  const std::size_t at = base.find(f.from);
  ASSERT_NE(at, std::string::npos) << f.from;
  const std::string text = base.substr(0, at) + f.to + base.substr(at + f.from.size());
  const std::string got = outcome(text, false);
  if (f.fault < 0) {
    EXPECT_EQ(got, "Hi");
    EXPECT_NE(outcome(text, true), "Hi") << "strict";
  } else {
    EXPECT_EQ(got, dtest::place_in(text, at + static_cast<std::size_t>(f.fault)) + f.what);
  }
  for (const std::size_t size : {1, 2, 7}) EXPECT_EQ(outcome_in_pieces(text, size), got) << "pieces of " << size;
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeFreeForms, testing::ValuesIn(forms),
                         [](const auto &tp) { return std::string(tp.param.name); });

// --- The statements' rules, from both sides, in both readings ---------------

// A statement from element p with letter a: walk of v '*', cast of c.
std::string stmt(char a, int v, int c, bool back) {
  const char b = a == 'p' ? 'd' : 'p';
  const std::string walk = std::string(1, b) + "=" + std::string(v, '*') + "(O" + std::string(c, '*') + ")" + a;
  return back ? std::string("o(") + a + "-(" + walk + "));" : "o((" + walk + ")-" + a + ");";
}

struct Rule {
  const char *name;
  std::string body;  // the statements
  std::string before;  // the message bytes out before the fault, or the whole message
  std::size_t fault;  // index in body of the fault, npos when sound
  std::string what;  // how the fault's text starts
};
void PrintTo(const Rule &r, std::ostream *os) { *os << r.name; }

constexpr std::size_t sound = std::string::npos;

// The element v dereferences reach from p: 512 - v steps along the successor.
int reached(int p, int v) {
  for (int s = 0; s < 512 - v; ++s) p = rtest::succ(p);
  return p;
}

// Whether a statement from p with v '*' is one ringstar writes.
bool written(int p, int v) {
  const int e = reached(p, v), b = e > p ? e - p : p - e;
  return b <= 255 && dtest::pick(p, b).v == v;
}

// A byte whose walk from p is refused one '*' longer and one shorter.
int lonely(int p) {
  for (int b = 1;; ++b)
    if (const int v = dtest::pick(p, b).v; !written(p, v + 1) && !written(p, v - 1)) return b;
}

std::vector<Rule> rules() {
  const int hb = lonely(0);
  const dtest::Walk h = dtest::pick(0, hb);
  const int ib = lonely(h.q);
  const dtest::Walk i = dtest::pick(h.q, ib);
  const std::string H(1, static_cast<char>(hb)), HI = H + static_cast<char>(ib);
  const bool back = i.q < h.q;  // the second statement's form
  const std::string first = stmt('p', h.v, h.v + 2, false);
  const std::string second = stmt('d', i.v, i.v + 2, back);
  const std::size_t walk1 = first.find("(O"), walk2 = first.size() + second.find("(O");
  auto with_first = [&](const std::string &s) { return s + second; };
  auto with_second = [&](const std::string &s) { return first + s; };
  // Bytes at the ends of the range, from element 0: 0 (the whole ring), 1, 255 and one more.
  auto to = [](int q) { return stmt('p', 512 - dtest::steps(0, q), 514 - dtest::steps(0, q), false); };
  const std::string top = to(256);
  return {
      {"Sound", first + second, HI, sound, ""},
      {"FirstWalkOneLonger", with_first(stmt('p', h.v + 1, h.v + 3, false)), "", walk1 + 1, "expected "},
      {"FirstWalkOneShorter", with_first(stmt('p', h.v - 1, h.v + 1, false)), "", walk1 - 1, "expected "},
      {"LaterWalkOneLonger", with_second(stmt('d', i.v + 1, i.v + 3, back)), H, walk2 + 1, "expected "},
      {"LaterWalkOneShorter", with_second(stmt('d', i.v - 1, i.v + 1, back)), H, walk2 - 1, "expected "},
      {"FirstCastOneLonger", with_first(stmt('p', h.v, h.v + 3, false)), "", walk1 + 2 + h.v + 2,
       "expected ')': the cast takes " + std::to_string(h.v + 2) + " '*'"},
      {"FirstCastOneShorter", with_first(stmt('p', h.v, h.v + 1, false)), "", walk1 + 2 + h.v + 1,
       "expected '*': the cast takes " + std::to_string(h.v + 2) + ", not " + std::to_string(h.v + 1)},
      {"LaterCastOneLonger", with_second(stmt('d', i.v, i.v + 3, back)), H, walk2 + 2 + i.v + 2,
       "expected ')': the cast takes " + std::to_string(i.v + 2) + " '*'"},
      {"LaterCastOneShorter", with_second(stmt('d', i.v, i.v + 1, back)), H, walk2 + 2 + i.v + 1,
       "expected '*': the cast takes " + std::to_string(i.v + 2) + ", not " + std::to_string(i.v + 1)},
      {"FirstLetterSwapped", with_first("o((p" + first.substr(4)), "", 3, "expected 'd' in a statement"},
      {"LaterLetterSwapped", with_second(stmt('p', i.v, i.v + 2, back)), H, first.size() + (back ? 2 : 3),
       back ? "expected 'd' or '(' in a statement" : "expected 'p' in a statement"},
      {"WholeRingIsNul", stmt('p', 512, 514, false), std::string(1, '\0'), sound, ""},
      {"WalkOf513", stmt('p', 513, 515, false), "", 5 + 512, "expected '(' after at most 512 '*'"},
      {"NoWalk", stmt('p', 0, 2, false), "", 5, "expected '*' in a statement"},
      {"Byte1", to(1), "\x01", sound, ""},
      {"Byte255", to(255), "\xff", sound, ""},
      {"Byte256", top, "", top.find("(O"), "expected another count of '*'"},
      {"BackwardFromBottom", stmt('p', 88, 90, true), "", 7 + 88, "expected another count of '*'"},
  };
}

class DecodeRules : public testing::TestWithParam<Rule> {};

// Strict through ringstar's own cell writer, layout-free in the fewest
// bytes; the whole text in one feed, after which the message before the
// fault is out (layout-free, the fault is known in that feed; strict, a
// fault in the last row, which is not whole, is found at the end).
TEST_P(DecodeRules, BothReadings) {
  const Rule &r = GetParam();
  const std::string strict_text = dtest::lay(0x5EEDu, r.body), free_text = dtest::compact(r.body + "return+0;}\n");
  const std::size_t free_body = free_text.size() - r.body.size() - 11;
  for (const bool strict : {true, false}) {
    const std::string &text = strict ? strict_text : free_text;
    ringstar::decode::Decoder d(strict);
    const bool fed = d.feed(text.data(), text.size()), ok = fed && d.end();
    EXPECT_TRUE(d.message() == r.before) << (strict ? "strict" : "layout-free") << ": " << d.message().size()
                                         << " bytes out";
    const std::string got = outcome(text, strict);
    EXPECT_EQ(ok, r.fault == sound) << got;
    if (r.fault == sound) continue;
    if (!strict) {
      EXPECT_FALSE(fed);
    }
    const std::string at = strict ? dtest::place(dtest::offset_of(text, r.fault)) : dtest::place_in(text, free_body + r.fault);
    EXPECT_EQ(got.substr(0, at.size() + r.what.size()), at + r.what) << (strict ? "strict: " : "layout-free: ") << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeRules, testing::ValuesIn(rules()),
                         [](const auto &tp) { return std::string(tp.param.name); });

// --- The scans of the layout-free reading -----------------------------------

// The vector and word scans against the plain loop on stretches of '*'
// and every kind of white space with the odd other byte (among them the
// neighbours of the white space bytes, 8, 14, 31, 33, and bytes with the
// top bit set), and the line feed count.
TEST(DecodeFreeScan, VectorMatchesPlainLoop) {
  std::mt19937 gen(11);
  const std::string blanks = " \t\n\v\f\r", others = "(O)\x08\x0e\x1f!\xaa\x89\x8a\xa0\xff";
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = static_cast<int>(gen() % 1100);
    const unsigned other = gen() % 8;  // in 2048
    std::string s(static_cast<std::size_t>(n), '*');
    for (char &c : s) {
      const unsigned r = gen() % 2048;
      c = r < other ? others[gen() % others.size()] : r < 1024 ? '*' : blanks[gen() % blanks.size()];
    }
    const auto p = ringstar::decode::scan_free_plain(s.data(), n);
    for (const auto v : {ringstar::decode::scan_free(s.data(), n), ringstar::decode::scan_free_words(s.data(), n)}) {
      ASSERT_EQ(v.stars, p.stars) << "trial " << trial;
      ASSERT_EQ(v.end, p.end) << "trial " << trial;
    }
    ASSERT_EQ(ringstar::decode::line_feeds(s.data(), s.size()),
              static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')))
        << "trial " << trial;
  }
  const std::string lfs(70000, '\n');  // past the lanes' 255 blocks
  EXPECT_EQ(ringstar::decode::line_feeds(lfs.data(), lfs.size()), lfs.size());
}

}  // namespace
