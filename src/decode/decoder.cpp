// The text decoder: rows, holes and line ends; the pieces of text between them; each statement's walk.
#include "decode/decoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decode/pieces.h"
#include "decode/scan.h"
#include "generator/emitted.h"

namespace ringstar::decode {

namespace {

static_assert(sizeof emitted::head_text - 1 == 134);

constexpr int head_lead = 62;  // blanks before the head in the first row
constexpr int head_end = 38;  // column of the third row where the head ends

// The head's three rows as printed: 62 blanks and its first 17 characters,
// the next 79, and the last 38 at the start of the third row.
const std::string head_rows = [] {
  const std::string_view h = emitted::head_text;
  return std::string(head_lead, ' ') + std::string(h.substr(0, cells - head_lead)) + '\n' +
         std::string(h.substr(cells - head_lead, cells)) + '\n' + std::string(h.substr(2 * cells - head_lead));
}();

}  // namespace

std::string format(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

namespace {
const char *piece_name(const char *pat) {
  return pat == filler ? "the filler" : pat == trailer ? "the trailer" : "a statement";
}
}  // namespace

Decoder::Decoder(bool strict) : strict_(strict) {}

// Strict, the fault is at col of the row at hand; layout-free, at the byte
// at hand of the piece being fed (free_place), and col is not used.
bool Decoder::fail(int col, std::string what) {
  fault_ = Fault{strict_ ? Place{rows_ + 1, col + 1} : free_place(), std::move(what)};
  return false;
}

bool Decoder::feed(const char *p, std::size_t n) {
  if (fault_) return false;
  if (!strict_) return free_feed(p, n);
  if (carry_len_ > 0) {
    const std::size_t take = std::min(n, static_cast<std::size_t>(row_bytes - carry_len_));
    std::memcpy(carry_ + carry_len_, p, take);
    carry_len_ += static_cast<int>(take), p += take, n -= take;
    if (carry_len_ < row_bytes) return true;
    carry_len_ = 0;
    if (!row(carry_, row_bytes)) return false;
  }
  for (; n >= row_bytes; p += row_bytes, n -= row_bytes)
    if (!row(p, row_bytes)) return false;
  std::memcpy(carry_, p, n);
  carry_len_ = static_cast<int>(n);
  return true;
}

bool Decoder::end() {
  if (fault_) return false;
  if (!strict_) return free_end();
  if (carry_len_ > 0 && !row(carry_, carry_len_)) return false;
  if (done_) return true;
  return fail(carry_len_, "unexpected end of input: expected " + expected());
}

// One row: len is row_bytes, or less for the last bytes of the input. A
// row is 79 cells and a line end; a cell is a hole (' ') or a character of
// text. Inside a run of '*' whole stretches go by in one scan.
bool Decoder::row(const char *r, int len) {
  r_ = r, len_ = len;
  int col = 0;
  if (rows_ < 3 && !head_row(r, len, col)) return false;
  const int lim = std::min(len, cells);
  while (col < lim) {
    if (done_) return after_end(col);
    if (rows_ >= 4 && pat_ != nullptr && (pat_[at_] == '#' || pat_[at_] == '$')) {
      const Span s = scan(r, col, lim);
      // Past the run's bound the bytes go one by one, to find the first too many.
      if (stars_ + s.stars <= (pat_[at_] == '#' ? emitted::ring : v_ + 2)) {
        stars_ += s.stars, col = s.end;
        if (col == lim) break;
      }
    }
    if (!cell(r[col], col)) return false;
    ++col;
  }
  if (len < row_bytes) return true;
  if (done_) return after_end(cells);
  if (r[cells] != '\n') return fail(cells, "expected a line feed ending the row");
  ++rows_;
  return true;
}

// A byte at col of the row that the trailer's line feed ended, in column
// end_col_: it stands on the next line.
bool Decoder::after_end(int col) {
  fault_ = Fault{{rows_ + 2, col - end_col_}, "expected the end of input after the trailer"};
  return false;
}

// The first three rows hold the head and no hole; the third goes on with
// the first statement, or the trailer, in column 38.
bool Decoder::head_row(const char *r, int len, int &col) {
  const std::string_view want = std::string_view(head_rows).substr(rows_ * row_bytes, rows_ < 2 ? row_bytes : head_end);
  const int n = std::min(len, static_cast<int>(want.size()));
  for (int c = 0; c < n; ++c)
    if (r[c] != want[c])
      return fail(c, want[c] == '\n' ? "expected a line feed ending the row" : "expected the program's head");
  col = rows_ < 2 ? cells : n;
  if (rows_ == 2 && n == head_end) room_ = room_after(head_end - 1);
  return true;
}

bool Decoder::cell(char ch, int col) {
  if (ch == ' ') {
    if (rows_ < 4) return fail(col, "expected program text: no hole reaches the first four rows");
    return true;
  }
  if (ch == '\n') {
    if (pat_ == trailer && pat_[at_] == '\n') return done_ = true, end_col_ = col, true;
    return fail(col, format("line feed after %d cells: expected a row of 79 cells and a line feed", col));
  }
  return text(ch, col);
}

// The next character of text, at col of the row at hand.
bool Decoder::text(char ch, int col) {
  if (pat_ == nullptr) return boundary(ch, col);
  const char want = pat_[at_];
  if (want == '#') {
    if (ch == '*') return ++stars_ <= emitted::ring || fail(col, "expected '(' after at most 512 '*'");
    if (stars_ == 0) return fail(col, "expected '*' in a statement");
    if (ch != '(') return fail(col, "expected '*' or '(' in a statement");
    if (!walked(col)) return false;
    at_ += 2, stars_ = 0;
    return true;
  }
  if (want == '$') {
    if (ch == '*') return ++stars_ <= v_ + 2 || fail(col, format("expected ')': the cast takes %d '*'", v_ + 2));
    if (stars_ < v_ + 2) return fail(col, format("expected '*': the cast takes %d, not %d", v_ + 2, stars_));
    if (ch != ')') return fail(col, "expected ')' in a statement");
    at_ += 2, stars_ = 0;
    return true;
  }
  const char b = static_cast<char>(a_ ^ 20);
  if (pat_ == forward && at_ == 2) {  // o( then the current letter for the backward form, or (
    if (ch == a_) pat_ = backward;
    else if (ch != '(') return fail(col, format("expected '%c' or '(' in a statement", a_));
  }
  const char lit = pat_[at_] == 'A' ? a_ : pat_[at_] == 'B' ? b : pat_[at_];
  if (lit == '\n') return fail(col, "expected the trailer's line feed");
  if (ch != lit) return fail(col, format("expected '%c' in %s", lit, piece_name(pat_)));
  if (pat_[++at_] != '\0') return true;
  if (pat_ != filler) return statement_done(col);
  pat_ = nullptr;
  if (strict_) room_ = room_after(col);
  return true;
}

// Between pieces: a statement, while no filler has come; strict, the filler
// only where "return" would not find six open cells and the trailer where
// it would, else either of them.
bool Decoder::boundary(char ch, int col) {
  if (ch == 'o' && !filled_) {
    pat_ = forward, at_ = 1;
    return true;
  }
  if (ch == '{') {
    if (strict_ && room_ == Room::yes) return fail(col, "expected 'return': it fits in the six open cells here");
    filled_ = true, pat_ = filler, at_ = 1;
    return true;
  }
  if (ch == 'r') {
    if (strict_ && room_ == Room::no) return fail(col, "expected '{;}': 'return' needs six open cells in one row");
    pat_ = trailer, at_ = 1;
    return true;
  }
  return fail(col, filled_ ? "expected '{;}' or 'return'" : "expected a statement, '{;}' or 'return'");
}

// The walk's run of '*' has ended at col: the element it reaches must lie
// on the side the statement's form prints, at most a byte away, and the
// count must be the first that ringstar's search finds for that byte.
// Each dereference steps from an element of _ to the one it points at; the
// statement prints how far apart the first and the last are.
bool Decoder::walked(int col) {
  const int v = stars_, q = emitted::walk(p_, v);
  const bool back = pat_ == backward;
  const char a = a_, b = static_cast<char>(a_ ^ 20);
  // The statement prints the last element's index less the first's, forward, or the first's less the last's.
  const int first = back ? p_ : q, second = back ? q : p_, byte = first - second;
  if (byte < 0 || byte > 255)
    return fail(col, format("expected another count of '*': %d walk %c from element %d to %d, and %s prints "
                            "%d - %d, %s",
                            v, a, p_, q, back ? format("%c-(%c=...)", a, b).c_str() : format("(%c=...)-%c", b, a).c_str(),
                            first, second, byte < 0 ? "below 0" : "above 255"));
  if (const emitted::Step pick = emitted::step_for(p_, byte); pick.v != v)
    return fail(col, format("expected %d '*', the walk ringstar writes for byte %d from element %d: %d '*' print "
                            "it too, by element %d instead of %d",
                            pick.v, byte, p_, v, q, pick.q));
  v_ = v, q_ = q;
  return true;
}

bool Decoder::statement_done(int col) {
  message_ += static_cast<char>(p_ > q_ ? p_ - q_ : q_ - p_);
  p_ = q_;
  a_ = static_cast<char>(a_ ^ 20);
  pat_ = nullptr;
  if (strict_) room_ = room_after(col);
  return true;
}

// Whether the six cells after col are open: no hole and not the line end
// among them. All six are printed before the program ends, so only a cut
// input leaves it unknown.
Decoder::Room Decoder::room_after(int col) const {
  if (col + 6 >= cells) return Room::no;
  for (int c = col + 1; c <= col + 6; ++c) {
    if (c >= len_) return Room::unknown;
    if (r_[c] == ' ' || r_[c] == '\n') return Room::no;
  }
  return Room::yes;
}

// What the text would go on with where the input ended.
std::string Decoder::expected() const {
  const int col = carry_len_;
  if (col == cells) return "a line feed ending the row";
  if (rows_ < 2 || (rows_ == 2 && col < head_end)) return "the program's head";
  return piece_expected();
}

// What the piece at hand, or the next one, would go on with.
std::string Decoder::piece_expected() const {
  if (pat_ == nullptr) return filled_ ? "'{;}' or 'return'" : "a statement, '{;}' or 'return'";
  switch (const char want = pat_[at_]; want) {
    case '#': return stars_ == 0 ? "'*'" : "'*' or '('";
    case '$': return stars_ < v_ + 2 ? "'*'" : "')'";
    case '\n': return "the trailer's line feed";
    default: {
      if (pat_ == forward && at_ == 2) return format("'%c' or '('", a_);
      const char lit = want == 'A' ? a_ : want == 'B' ? static_cast<char>(a_ ^ 20) : want;
      return format("'%c' in %s", lit, piece_name(pat_));
    }
  }
}

std::optional<Fault> decode(std::string_view program, std::string *message, bool strict) {
  Decoder d(strict);
  const bool ok = d.feed(program.data(), program.size()) && d.end();
  *message += d.message();
  if (ok) return std::nullopt;
  return d.fault();
}

}  // namespace ringstar::decode
