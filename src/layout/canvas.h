// The canvas: a ring of 64 rows of 80 cells, and the cell writer that pours characters into it.
#pragma once

namespace ringstar {

// Cell values of the canvas.
inline constexpr char open_cell = 0;
inline constexpr char blank_cell = 0x20;
inline constexpr char line_end_cell = 0x0A;

inline constexpr int columns = 80;  // cells per row, the last a line end
inline constexpr int ring_rows = 64;  // rows in the sliding window

// The canvas and the output position. A fresh Canvas is the state before
// the first write: the first call of w sets the cells up.
struct Canvas {
  char o[(ring_rows + 1) * columns];  // cells, row-major; row 64 is spare
  int t = -1;  // generation row: next ring row to clear; -1 before the first write
  int h = 0;  // output row: the ring row being printed
  int m = 80;  // output column: next cell of row h to print
};

struct Layout;  // a run's canvas, random source, carvers and output (layout.h)

// Writes c into the next open cell, printing the fixed cells before it.
void w(Layout &L, int c);
// Writes c into the next count open cells: the same as count calls of w(L, c).
void w_run(Layout &L, int c, int count);
// Writes every character of a NUL-terminated string with w.
void W(Layout &L, const char *s);

// Moves on to the next row as the writer does at a line end, printing
// nothing, and returns its cells: the rows as a program of any text would
// have them, since where the holes go depends on the row advances alone.
const char *next_row(Layout &L);

// Every cell open, with the line end in column 79 of each row.
void clear_canvas(Canvas &cv);

}  // namespace ringstar
