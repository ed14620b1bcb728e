// The picture's shared state and the cell writer, random draw and star step.
#pragma once

#include <cfloat>
#include <cstdint>

// The stars' cells follow from every float and double operation rounding to
// its own precision; wider evaluation (x87 registers) draws another picture.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "ringstar needs FLT_EVAL_METHOD 0: the picture depends on every float and double operation rounding to its own precision (on 32-bit x86 compile with -msse2 -mfpmath=sse)"
#endif

namespace ringstar {

// Cell values of the canvas.
inline constexpr char open_cell = 0;
inline constexpr char blank_cell = 0x20;
inline constexpr char line_end_cell = 0x0A;

inline constexpr int columns = 80;  // cells per row, the last a line end
inline constexpr int ring_rows = 64;  // rows in the sliding window

extern char o[(ring_rows + 1) * columns];  // canvas, row-major; row 64 is spare
extern int t;  // generation row: next ring row to clear; -1 before the first write
extern int h;  // output row: the ring row being printed
extern int m;  // output column: next cell of row h to print

extern std::uint32_t d;  // random state
extern int n;  // spacing counter: +2 per row advance, 0 when a star is placed
extern int x;  // centre column of the last star
extern float I;  // candidate centre column of this row advance
extern float k, i, F;  // star parameters of the last star

// Writes c into the next open cell, printing the fixed cells before it.
void w(int c);
// Writes c into the next count open cells: the same as count calls of w(c).
void w_run(int c, int count);
// Writes every character of a NUL-terminated string with w.
void W(const char *s);
// Advances the random state and returns a value in [0, a].
float N(float a);

// Run once per row advance with the new t: maybe places a star.
void star_step();
// Blanks the cells of one star centred on column I, centre row base t + 44,
// with mean radius R, arm depth A and phase F.
void carve_literal(float I, double A, double R, float F, int t);
// The same cells as carve_literal, computed per row band instead of per step.
void carve_fast(float I, double A, double R, float F, int t);
// The carver the star step calls: carve_fast, or carve_literal in a build
// configured with RINGSTAR_REFERENCE_CARVER. Tests swap it to compare the two.
using carver = void (*)(float I, double A, double R, float F, int t);
extern carver carve_star;

// Every cell open, with the line end in column 79 of each row.
void clear_canvas();
// Back to the fixed initial values, for a fresh run in the same process.
void reset_canvas();
void reset_stars();

}  // namespace ringstar
