// The canvas ring and the cell writer that pours characters into it.
#include <bit>
#include <cstdint>
#include <cstring>

#include "layout/simd.h"

#include "layout/layout.h"

namespace ringstar {

namespace {

void clear_row(Canvas &cv, int r) {
  std::memset(cv.o + r * columns, open_cell, columns - 1);
  cv.o[r * columns + columns - 1] = line_end_cell;
}

// Whole canvas open with line ends, and the first printed row blank up to
// the column where the text starts.
void init(Canvas &cv) {
  clear_canvas(cv);
  cv.t = 37;
  std::memset(cv.o + 1 * columns, blank_cell, 62);
}

// Clears the row printed 36 advances from now, lets the star step carve,
// and moves printing to the next row.
void advance(Layout &L) {
  Canvas &cv = L.canvas;
  clear_row(cv, cv.t);
  cv.t = (cv.t + 1) % ring_rows;
  star_step(L);
  cv.h = (cv.h + 1) % ring_rows;
}

}  // namespace

void w(Layout &L, int c) {
  Canvas &cv = L.canvas;
  // Common case: the next cell of the row is open. Column 79 is the only
  // line end, so m < 80 means no row advance is due.
  if (cv.m < columns && cv.t >= 0 && cv.o[cv.h * columns + cv.m] == open_cell) {
    ++cv.m;
    out::put(L.out, static_cast<char>(c));
    return;
  }
  for (;;) {
    if (cv.t < 0) init(cv);
    char cell;
    if (cv.o[cv.h * columns + cv.m - 1] == line_end_cell) {
      advance(L);
      cell = cv.o[cv.h * columns];
      cv.m = 1;
    } else {
      cell = cv.o[cv.h * columns + cv.m];
      ++cv.m;
    }
    if (cell != open_cell) {
      out::put(L.out, cell);
    } else {
      out::put(L.out, static_cast<char>(c));
      return;
    }
  }
}

namespace {

// Set bits of x, without the popcount instruction that plain x86-64 lacks.
int ones_in(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The open cells of a row as bits, bit b for column b: columns 0..63 in
// lo, 64..79 in hi; and how many there are.
struct Open {
  std::uint64_t lo;
  std::uint32_t hi;
  int count;

  // Leaves out the columns before from.
  void drop_before(int from) {
    if (from == 0) return;
    if (from >= 64) {
      const std::uint32_t keep = hi & ~std::uint32_t{0} << (from - 64);
      count = ones_in(keep);
      lo = 0, hi = keep;
    } else {
      lo &= ~std::uint64_t{0} << from;
      count = ones_in(lo) + ones_in(hi);
    }
  }
  // Column of the n-th open cell, n from 1 to count.
  int nth(int n) const {
    std::uint64_t bits = lo;
    int base = 0;
    if (const int in_lo = ones_in(lo); n > in_lo) bits = hi, base = 64, n -= in_lo;
    while (--n > 0) bits &= bits - 1;
    return base + std::countr_zero(bits);
  }
};

#if defined(RINGSTAR_SSE2)
// Row h as printed with c in every open cell, into line, and its open cells.
Open print_row(const Canvas &cv, int c, char *line) {
  const char *row = cv.o + cv.h * columns;
  const __m128i fill = _mm_set1_epi8(static_cast<char>(c)), zero = _mm_setzero_si128();
  std::uint32_t marks[columns / 16];
  __m128i opens = zero;  // open cells per byte lane, counted up by subtracting the all-ones marks
  for (int part = 0; part < columns / 16; ++part) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * part));
    const __m128i open = _mm_cmpeq_epi8(cells, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(line + 16 * part), _mm_or_si128(cells, _mm_and_si128(open, fill)));
    marks[part] = static_cast<std::uint32_t>(_mm_movemask_epi8(open));
    opens = _mm_sub_epi8(opens, open);
  }
  const __m128i sums = _mm_sad_epu8(opens, zero);  // the byte lanes added in each half
  const int count = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  return {marks[0] | marks[1] << 16 | std::uint64_t{marks[2]} << 32 | std::uint64_t{marks[3]} << 48, marks[4], count};
}
#else
constexpr std::uint64_t ones = 0x0101010101010101u;

// The same eight cells at a time in a 64-bit word. Cell values are below
// 0x80, so adding 0x7F to a byte sets its top bit exactly when the cell is
// not open, without carries; the multiply gathers the eight top bits of
// the open marks into the word's top byte, first cell lowest.
Open print_row(const Canvas &cv, int c, char *line) {
  const char *row = cv.o + cv.h * columns;
  const std::uint64_t fill = static_cast<unsigned char>(c) * ones;
  std::uint64_t bits[columns / 8];
  for (int word = 0; word < columns / 8; ++word) {
    std::uint64_t cells;
    std::memcpy(&cells, row + 8 * word, 8);
    const std::uint64_t open = ~(cells + 0x7F * ones) & 0x80 * ones;
    const std::uint64_t printed = cells | ((open >> 7) * 0xFF & fill);
    std::memcpy(line + 8 * word, &printed, 8);
    bits[word] = ((open >> 7) * 0x0102040810204080u) >> 56;
  }
  Open all{0, 0, 0};
  for (int word = 0; word < 8; ++word) all.lo |= bits[word] << 8 * word;
  all.hi = static_cast<std::uint32_t>(bits[8] | bits[9] << 8);
  all.count = ones_in(all.lo) + ones_in(all.hi);
  return all;
}
#endif

}  // namespace

void w_run(Layout &L, int c, int count) {
  if (count <= 0) return;
  Canvas &cv = L.canvas;
  if (cv.t < 0) init(cv);
  int from = cv.m;  // next cell of row h to print
  for (;;) {
    if (from == columns) {  // past the line end: the next row
      advance(L);
      from = 0;
    }
    // A whole row is printed straight into the output buffer; the rest of
    // a row goes through line, since the cells before from are printed.
    char *dst = out::room(L.out, columns);
    char line[columns];
    Open open = print_row(cv, c, from == 0 ? dst : line);
    open.drop_before(from);
    const int opens = open.count;
    // The run goes on in the next row: the rest of this one, line end
    // included; or it ends in this row, at its count-th open cell.
    const int end = opens < count ? columns : open.nth(count) + 1;
    if (from != 0) std::memcpy(dst, line + from, static_cast<std::size_t>(end - from));
    L.out.len += static_cast<std::size_t>(end - from);
    if (opens >= count) {
      cv.m = end;
      return;
    }
    count -= opens;
    from = columns;
  }
}

const char *next_row(Layout &L) {
  Canvas &cv = L.canvas;
  if (cv.t < 0) init(cv);
  advance(L);
  cv.m = columns;
  return cv.o + cv.h * columns;
}

void W(Layout &L, const char *s) {
  while (*s != '\0') w(L, static_cast<unsigned char>(*s++));
}

void clear_canvas(Canvas &cv) {
  for (int r = 0; r <= ring_rows; ++r) clear_row(cv, r);
}

}  // namespace ringstar
