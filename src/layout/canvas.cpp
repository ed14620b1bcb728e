// The canvas ring and the cell writer that pours characters into it.
#include <bit>
#include <cstdint>
#include <cstring>

#include "layout/layout.h"
#include "layout/output.h"

namespace ringstar {

char o[(ring_rows + 1) * columns];
int t = -1;
int h = 0;
int m = 80;

namespace {

void clear_row(int r) {
  std::memset(o + r * columns, open_cell, columns - 1);
  o[r * columns + columns - 1] = line_end_cell;
}

// Whole canvas open with line ends, and the first printed row blank up to
// the column where the text starts.
void init() {
  clear_canvas();
  t = 37;
  std::memset(o + 1 * columns, blank_cell, 62);
}

// Clears the row printed 36 advances from now, lets the star step carve,
// and moves printing to the next row.
void advance() {
  clear_row(t);
  t = (t + 1) % ring_rows;
  star_step();
  h = (h + 1) % ring_rows;
}

}  // namespace

void w(int c) {
  // Common case: the next cell of the row is open. Column 79 is the only
  // line end, so m < 80 means no row advance is due.
  if (m < columns && t >= 0 && o[h * columns + m] == open_cell) {
    ++m;
    out::put(static_cast<char>(c));
    return;
  }
  for (;;) {
    if (t < 0) init();
    char cell;
    if (o[h * columns + m - 1] == line_end_cell) {
      advance();
      cell = o[h * columns];
      m = 1;
    } else {
      cell = o[h * columns + m];
      ++m;
    }
    if (cell != open_cell) {
      out::put(cell);
    } else {
      out::put(static_cast<char>(c));
      return;
    }
  }
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u;

// The eight cells at cell as one word, and a word with 0x80 in each byte
// that holds an open cell. Cell values are below 0x80, so adding 0x7F to a
// byte sets its top bit exactly when the cell is not open, without carries.
std::uint64_t load(const char *cell) {
  std::uint64_t v;
  std::memcpy(&v, cell, 8);
  return v;
}
std::uint64_t open_bytes(std::uint64_t cells) { return ~(cells + 0x7F * ones) & 0x80 * ones; }

// Number of marked bytes in a word from open_bytes: the multiply adds the
// eight marks (at most 8, no carry out of a byte) into the top byte.
int marks_in(std::uint64_t marks) { return static_cast<int>(((marks >> 7) * ones) >> 56); }

// Row h as printed with c in every open cell (fill is c in each byte), and
// in open[] the open-cell marks of each word.
void print_row(std::uint64_t fill, char *line, std::uint64_t *open) {
  const char *row = o + h * columns;
  for (int word = 0; word < columns / 8; ++word) {
    const std::uint64_t cells = load(row + 8 * word);
    open[word] = open_bytes(cells);
    const std::uint64_t printed = cells | ((open[word] >> 7) * 0xFF & fill);
    std::memcpy(line + 8 * word, &printed, 8);
  }
}

}  // namespace

void w_run(int c, int count) {
  if (count <= 0) return;
  if (t < 0) init();
  const std::uint64_t fill = static_cast<unsigned char>(c) * ones;
  int from = m;  // next cell of row h to print
  for (;;) {
    if (from == columns) {  // past the line end: the next row
      advance();
      from = 0;
    }
    char line[columns];
    std::uint64_t open[columns / 8];
    print_row(fill, line, open);
    // Open cells before column from are already filled.
    open[from / 8] &= ~std::uint64_t{0} << 8 * (from % 8);
    for (int word = 0; word < from / 8; ++word) open[word] = 0;
    int opens = 0;
    for (std::uint64_t marks : open) opens += marks_in(marks);
    if (opens < count) {
      // The run goes on in the next row: the rest of this one, line end included.
      const auto size = static_cast<std::size_t>(columns - from);
      std::memcpy(out::room(size), line + from, size);
      out::len += size;
      count -= opens;
      from = columns;
      continue;
    }
    // The run ends in this row, at its count-th open cell from column from.
    int word = from / 8;
    for (int in_word; (in_word = marks_in(open[word])) < count; ++word) count -= in_word;
    std::uint64_t marks = open[word];
    while (--count > 0) marks &= marks - 1;
    const int end = 8 * word + std::countr_zero(marks) / 8 + 1;
    const auto size = static_cast<std::size_t>(end - from);
    std::memcpy(out::room(size), line + from, size);
    out::len += size;
    m = end;
    return;
  }
}

void W(const char *s) {
  while (*s != '\0') w(static_cast<unsigned char>(*s++));
}

void clear_canvas() {
  for (int r = 0; r <= ring_rows; ++r) clear_row(r);
}

void reset_canvas() {
  t = -1;
  h = 0;
  m = 80;
}

}  // namespace ringstar
