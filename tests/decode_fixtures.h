// Programs for the decoder's tests: ringstar's statements laid out by its own cell writer or re-laid with other white space, and faults as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dtest {

// The message, or "L:C: what" for the fault, read strictly or layout-free.
std::string outcome(std::string_view program, bool strict);

// The count and target ringstar's search picks for byte b from element p.
struct Walk {
  int v, q;
};
Walk pick(int p, int b);
// Steps along the successor from a to b, 1..512.
int steps(int a, int b);
// The statements for msg, as ringstar writes them.
std::string statements(const std::string &msg);

// body (the text after the head) through ringstar's own cell writer, under
// seed; with close, then ringstar's filler and trailer.
std::string lay(std::uint32_t seed, const std::string &body, bool close = true);
// The offset in a program as ringstar lays it of the k-th character of
// text after the head: holes and the line ends of rows are skipped.
std::size_t offset_of(const std::string &program, std::size_t k);
// The text after the head, holes and line ends taken out.
std::string poured(const std::string &program);
// "L:C: " of an offset in a program of 80-byte rows.
std::string place(std::size_t off);
// "L:C: " of an offset in any text, lines ended by line feeds.
std::string place_in(const std::string &text, std::size_t off);

// The head after the include line as C's tokens: '|' between two tokens
// that may touch, ' ' between two words, which need white space.
extern const char head_tokens[];
// The program in the fewest bytes the layout-free reading takes: the
// include line, the head on a line of its own, then body on the next.
std::string compact(const std::string &body);

// How relay() lays a program out again.
struct Style {
  const char *blanks = " ";  // white space drawn for the runs between tokens
  int most = 1;  // longest run between two tokens that may touch (0: none)
  int width = 0;  // lines broken before a token that would pass this column (0: never)
  const char *eol = "\n";  // line end where a line is broken, and after the include line
  const char *lead = "";  // before the '#'
  bool tight = false;  // nothing between '#', "include" and "<stdio.h>" (else a space or tab)
  int fillers = -1;  // "{;}" before the trailer: -1 as many as there were
  const char *tail = "\n";  // after the last '}'
};
// The tokens of a program ringstar wrote, laid out again in style, the
// runs drawn from gen.
std::string relay(const std::string &program, const Style &style, std::mt19937 &gen);

// The program for msg under seed edited in the ways the layout-free
// reading takes: trimmed, CR LF, re-wrapped at other widths, runs of every
// kind of white space, the head's gaps, the filler, the end.
struct Variant {
  std::string name, text;
};
std::vector<Variant> variants(const std::string &msg, std::uint32_t seed);

}  // namespace dtest
