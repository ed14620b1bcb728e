// Programs for the decoder's tests: ringstar's statements laid out by its own cell writer or re-laid with other white space, and faults as text.
#include "decode_fixtures.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "decode/decoder.h"
#include "generator/generator.h"
#include "support.h"

namespace dtest {

// Success gives the message and failure gives the fault as "line:column: what", so a test compares
// one string either way. Bytes decoded before a fault are dropped.
std::string outcome(std::string_view program, bool strict) {
  std::string msg;
  const std::optional<ringstar::decode::Fault> f = ringstar::decode::decode(program, &msg, strict);
  if (!f) return msg;
  return std::to_string(f->at.line) + ":" + std::to_string(f->at.column) + ": " + f->what;
}

// Counts from 1, so a == b gives the length of the whole cycle, not 0. b must lie on the walk from
// a, or the loop never ends.
int steps(int a, int b) {
  int s = 1;
  for (int e = rtest::succ(a); e != b; e = rtest::succ(e)) ++s;
  return s;
}

// A dereference goes one step back round the 512-cell ring, so s steps forward take 512 - s of
// them. By the head's formula the walk from 0 first reaches (0 + 1) * 9 % 512 = 9, so pick(0, 9)
// is {511, 9}. Zero goes the whole way round to p. Keep b within 0 to 255: then p - b or p + b is
// in the ring, and the loop has no other end.
Walk pick(int p, int b) {
  if (b == 0) return {512, p};
  int e = p;
  for (int s = 1;; ++s) {
    e = rtest::succ(e);
    if (p - e == b || e - p == b) return {512 - s, e};
  }
}

// p carries the ring index from byte to byte, from 0 because the head points its p at the ring's
// start. Bytes are read unsigned, since pick would never find a negative distance.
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

std::string lay(std::uint32_t seed, const std::string &body, bool close) {
  rtest::Writing wr;
  wr.start(seed);
  ringstar::head(wr.R);
  ringstar::W(wr.R, body.c_str());
  if (close) ringstar::finish(wr.R);
  return wr.drained();
}

// Inverse of poured: poured(program)[k] is the character at this offset. k counts from 0 and must
// be below poured's length, as nothing stops the search at the end.
std::size_t offset_of(const std::string &program, std::size_t k) {
  for (std::size_t off = 198;; ++off) {
    if (program[off] == ' ' || (off % 80 == 79)) continue;
    if (k-- == 0) return off;
  }
}

// Skips the holes and column 80, where full rows have their line feed. A final line feed in an
// earlier column stays, and relay removes it.
std::string poured(const std::string &program) {
  std::string t;
  for (std::size_t off = 198; off < program.size(); ++off)
    if (program[off] != ' ' && off % 80 != 79) t += program[off];
  return t;
}

// For 80-character rows, line feed included: offset 198 gives "3:39: ".
std::string place(std::size_t off) { return std::to_string(off / 80 + 1) + ":" + std::to_string(off % 80 + 1) + ": "; }

// For lines of any length. A line feed counts as the last column of its own line: in "ab\ncd"
// offset 2 is 1:3 and offset 3 is 2:1.
std::string place_in(const std::string &text, std::size_t off) {
  std::size_t line = 1, start = 0;
  for (std::size_t k = 0; k < off; ++k)
    if (text[k] == '\n') ++line, start = k + 1;
  return std::to_string(line) + ":" + std::to_string(off - start + 1) + ": ";
}

// White space may go in at a bar and must go in at a space.
const char head_tokens[] =
    "typedef int O|;|void o|(|O _|)|{|putchar|(|_|)|;|}|O main|(|)|{|O|*|_|[|512|]|,|*|*|p|=|_|,|*|*|d|,|b|,|q|;|"
    "for|(|b|=|0|;|b|++|<|512|;|p|=|_|+|q|)|_|[|q|=|(|p|-|_|+|1|)|*|9|%|512|]|=|(|O|*|)|p|;";

namespace {
std::string without_bars(const std::string &s) {
  std::string t;
  for (const char c : s)
    if (c != '|') t += c;
  return t;
}
}  // namespace

std::string compact(const std::string &body) { return "#include<stdio.h>\n" + without_bars(head_tokens) + "\n" + body; }

std::string relay(const std::string &program, const Style &style, std::mt19937 &gen) {
  // Tokens after the include line, each with whether white space must come before it.
  struct Token {
    std::string text;
    bool apart;
  };
  std::vector<Token> tokens;
  bool apart = false;
  std::string word;
  // The added bar flushes the last token.
  for (const char c : std::string(head_tokens) + "|") {
    if (c == '|' || c == ' ') {
      tokens.push_back({word, apart});
      word.clear(), apart = c == ' ';
    } else {
      word += c;
    }
  }
  std::string body = poured(program);
  body.pop_back();  // the trailer's line feed
  const std::size_t ret = body.rfind("return");
  std::string rest = body.substr(0, ret);
  // A negative count keeps the program's own fillers.
  if (style.fillers >= 0) {
    while (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, "{;}") == 0) rest.resize(rest.size() - 3);
    for (int k = 0; k < style.fillers; ++k) rest += "{;}";
  }
  for (const char c : rest) tokens.push_back({std::string(1, c), false});
  tokens.push_back({"return", false});
  for (const char c : body.substr(ret + 6)) tokens.push_back({std::string(1, c), false});

  const std::string blanks = style.blanks;
  // At least least blanks, even when style.most is smaller, so "O main" stays two words in the
  // tight style.
  auto run = [&](int least) {
    std::string r;
    const int len = least + static_cast<int>(gen() % static_cast<unsigned>(std::max(style.most, least) - least + 1));
    for (int k = 0; k < len; ++k) r += blanks[gen() % blanks.size()];
    return r;
  };
  std::string out = style.lead;
  out += style.tight ? "#include<stdio.h>" : std::string("#") + " \t"[gen() % 2] + "include" + " \t"[gen() % 2] + "<stdio.h>";
  out += style.eol;
  int col = 0;
  for (const Token &t : tokens) {
    std::string gap = run(t.apart ? 1 : 0);
    // The line end also serves as any required blank. A token wider than the limit gets a line to
    // itself, as col > 0 prevents a second break.
    if (style.width > 0 && col > 0 && col + static_cast<int>(gap.size() + t.text.size()) > style.width) gap = style.eol;
    for (const char c : gap) col = c == '\n' ? 0 : col + 1;
    out += gap + t.text;
    col += static_cast<int>(t.text.size());
  }
  return out + style.tail;
}

// The variants share one generator, so adding or moving one changes the blanks of those after it.
std::vector<Variant> variants(const std::string &msg, std::uint32_t seed) {
  const std::string program = ringstar::program(seed, msg);
  std::mt19937 gen(seed);
  std::vector<Variant> v;
  std::string trimmed, crlf;
  for (std::size_t at = 0; at < program.size();) {
    std::size_t end = program.find('\n', at);
    if (end == std::string::npos) end = program.size();
    const std::string line = program.substr(at, end - at);
    const std::size_t last = line.find_last_not_of(' ');
    trimmed += line.substr(0, last == std::string::npos ? 0 : last + 1);
    crlf += line;
    if (end < program.size()) trimmed += '\n', crlf += "\r\n";
    at = end + 1;
  }
  v.push_back({"Trimmed", trimmed});
  v.push_back({"CrLf", crlf});
  std::string trimmed_crlf;
  for (const char c : trimmed) trimmed_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  v.push_back({"TrimmedCrLf", trimmed_crlf});
  // Searched in the trimmed text, where no padding parts the directive from its line feed; 18 is
  // the length of this string.
  const std::size_t include = trimmed.find("#include<stdio.h>\n");
  v.push_back({"IncludeLineBlanks", "\v\f" + trimmed.substr(0, include) + "# include\t <stdio.h>\t \r\n" +
                                        trimmed.substr(include + 18)});
  std::string holes = program;  // the holes after the head as tabs, form feeds and vertical tabs
  // The head is left alone because C allows only spaces and tabs between the tokens of its include
  // directive.
  for (std::size_t at = 198; at < holes.size(); ++at)
    if (holes[at] == ' ') holes[at] = "\t\f\v"[gen() % 3];
  v.push_back({"HolesAsOtherBlanks", holes});
  auto add = [&](const char *name, const Style &s) { v.push_back({name, relay(program, s, gen)}); };
  // Settings carry over from one add to the next until Style{} resets them.
  Style s;
  s.width = 1, add("Width1", s);
  s.width = 20, add("Width20", s);
  s.width = 132, add("Width132", s);
  s.width = 0, s.most = 0, s.tight = true, s.tail = "", add("Tight", s);
  s = Style{}, s.blanks = " \t\f\v", s.most = 5, s.width = 70, add("RunsOfBlanks", s);
  s = Style{}, s.blanks = " \t\r\n\f\v", s.most = 6, s.eol = "\r\n", s.lead = "\r\n\f\v \t\n", s.tail = "\r\n\t \f";
  add("EveryBlank", s);
  s = Style{}, s.blanks = "\r ", s.most = 2, s.lead = "\r \r", add("LoneCarriageReturns", s);
  s = Style{}, s.fillers = 0, add("NoFiller", s);
  s.fillers = 9, add("NineFillers", s);
  return v;
}

}  // namespace dtest
