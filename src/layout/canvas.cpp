// The canvas ring and the cell writer that pours characters into it.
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
  for (int r = 0; r <= ring_rows; ++r) clear_row(r);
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

void W(const char *s) {
  while (*s != '\0') w(static_cast<unsigned char>(*s++));
}

void reset_canvas() {
  t = -1;
  h = 0;
  m = 80;
}

}  // namespace ringstar
