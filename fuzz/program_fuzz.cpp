// libFuzzer harness: a seed and a message in, the emitted program's layout checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "generator/generator.h"
#include "layout/layout.h"
#include "io/output.h"

namespace {

constexpr std::string_view head_text =
    "#include<stdio.h>typedef int O;void o(O _){putchar(_);}O main(){O*_[512],"
    "**p=_,**d,b,q;for(b=0;b++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;";
constexpr std::string_view trailer = "return+0;}\n";
constexpr char marker = '\x01';

void check(bool ok, const char *what, std::size_t at = 0) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s (at %zu)\n", what, at);
  std::abort();
}

// Where each ring element sits in the walk 0, succ(0), succ(succ(0)), ...,
// so that the steps from a to b are a difference of places.
struct Ring {
  int place[512];
  Ring() {
    int e = 0;
    for (int s = 0; s < 512; ++s, e = (e * 9 + 9) % 512) place[e] = s;
  }
  int steps(int from, int to) const { return ((place[to] - place[from]) % 512 + 512) % 512; }
};

// The statements the message calls for, from the encoding rules: byte b
// walks to whichever of p - b and p + b comes first after p (NUL walks the
// whole ring back to p), with 512 minus the steps as dereferences.
std::string statements(std::string_view msg) {
  static const Ring ring;
  std::string text;
  int at = 0;
  char a = 'p', b = 'd';
  for (unsigned char byte : msg) {
    int to = at, steps = 0;
    if (byte != 0) {
      const int down = at - byte, up = at + byte;
      const int down_steps = down >= 0 ? ring.steps(at, down) : 512;
      const int up_steps = up < 512 ? ring.steps(at, up) : 512;
      to = down_steps < up_steps ? down : up;
      steps = down_steps < up_steps ? down_steps : up_steps;
    }
    const std::string derefs(static_cast<std::size_t>(512 - steps), '*');
    const std::string walk = std::string(1, b) + "=" + derefs + "(O**" + derefs + ")" + a;
    if (to < at)
      text += "o(" + std::string(1, a) + "-(" + walk + "));";
    else
      text += "o((" + walk + ")-" + std::string(1, a) + ");";
    at = to;
    std::swap(a, b);
  }
  return text;
}

// The printed output of count marker characters poured through the cell
// writer: which cells are open depends only on the seed and on how many
// characters came before, so the markers show every open cell.
std::string open_cells(std::uint32_t seed, std::size_t count) {
  std::string mask;
  static ringstar::Run *const run = new ringstar::Run;
  ringstar::start(*run, seed, ringstar::out::append_to_string, &mask);
  for (std::size_t j = 0; j < count; ++j) ringstar::w(*run, marker);
  ringstar::out::drain(run->out);
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::string_view msg(reinterpret_cast<const char *>(data + 4), size - 4);
  const std::string text = ringstar::program(seed, msg);

  // Rows: 79 cells and a line feed, and a line feed nowhere but column 79,
  // except the trailer's own, which ends the output.
  check(!text.empty() && text.back() == '\n', "output ends with a line feed");
  for (std::size_t j = 0, col = 0; j < text.size(); ++j) {
    if (col == 79) {
      check(text[j] == '\n', "column 79 is a line feed", j);
      col = 0;
    } else {
      check(text[j] != '\n' || j + 1 == text.size(), "line feed inside a row", j);
      ++col;
    }
  }
  check(text.compare(0, 79, std::string(62, ' ') + std::string(head_text.substr(0, 17))) == 0,
        "first row: 62 blanks, then the head");

  // More markers than the run wrote characters, and six to spare for the
  // closing test behind the last one.
  const std::string mask = open_cells(seed, text.size() + 8);
  check(mask.size() >= text.size(), "marker run covers the output");
  std::vector<std::size_t> open;
  std::string poured;
  for (std::size_t j = 0; j < mask.size(); ++j) {
    if (mask[j] == marker) {
      open.push_back(j);
      if (j < text.size()) poured += text[j];
    } else {
      check(mask[j] == ' ' || mask[j] == '\n', "fixed cells are blanks and line ends", j);
      if (j < text.size()) check(text[j] == mask[j], "fixed cell printed as it stands", j);
    }
  }

  // The poured characters: head, statements, "{;}" filler, trailer.
  const std::string body = std::string(head_text) + statements(msg);
  check(poured.compare(0, body.size(), body) == 0, "head and statements");
  std::size_t fill = 0;
  while (poured.compare(body.size() + 3 * fill, 3, "{;}") == 0) ++fill;
  const std::size_t ret = body.size() + 3 * fill;
  check(poured.size() == ret + trailer.size() && poured.compare(ret, trailer.size(), trailer) == 0,
        "filler then trailer, and nothing after");

  // Filler goes on exactly until six open cells follow in one row.
  for (std::size_t f = 0; f <= fill; ++f) {
    const std::size_t last = open[body.size() + 3 * f - 1];
    bool room = true;
    for (std::size_t c = last + 1; c <= last + 6; ++c) room = room && mask[c] == marker;
    check(room == (f == fill), f == fill ? "room for return after the filler" : "unneeded filler", f);
  }
  for (std::size_t c = 1; c < 6; ++c)
    check(open[ret + c] == open[ret] + c, "return in six consecutive cells", c);
  return 0;
}
