// Scanning a run of asterisks through a row: the vector path and the plain loop it is tested against.
#pragma once

#include <cstddef>

namespace ringstar::decode {

inline constexpr int row_bytes = 80;  // 79 cells and the line end
inline constexpr int cells = 79;  // cells of a row before its line end

// Where a run of '*' broken only by holes (' ') stops in a row.
struct Span {
  int stars;  // '*' in [from, end)
  int end;  // first byte in [from, to) that is neither '*' nor ' ', else to
};

// row must have row_bytes readable bytes; 0 <= from <= to <= row_bytes.
Span scan_plain(const char *row, int from, int to);
// The same, eight bytes at a time in a 64-bit word, on any target.
Span scan_words(const char *row, int from, int to);
// The same, sixteen bytes at a time where SSE2 is built, else scan_words.
Span scan(const char *row, int from, int to);

// White space as the layout-free reading takes it: space, tab, LF, VT, FF, CR.
inline bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Where a run of '*' broken only by white space stops in p[0, n), n <= 4080:
// stars counts the '*', end is the first other byte, else n. Reads no byte
// outside p[0, n).
Span scan_free_plain(const char *p, int n);
// The same, eight bytes at a time in a 64-bit word, on any target.
Span scan_free_words(const char *p, int n);
// The same, sixteen bytes at a time where SSE2 is built, else scan_free_words.
Span scan_free(const char *p, int n);

// The first cell c in [from, to) where one of row and canvas, a row of the
// program and a row of the canvas, has a hole (' ') and the other has not;
// to when there is none.
int holes_differ_plain(const char *row, const char *canvas, int from, int to);
// The same, eight cells at a time in a 64-bit word, on any target.
int holes_differ_words(const char *row, const char *canvas, int from, int to);
// The same, sixteen cells at a time where SSE2 is built, else
// holes_differ_words. Both rows must have row_bytes readable bytes.
int holes_differ(const char *row, const char *canvas, int from, int to);

// The line feeds in p[0, n).
std::size_t line_feeds(const char *p, std::size_t n);

}  // namespace ringstar::decode
