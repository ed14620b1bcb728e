// Scanning a run of asterisks through a row: the vector path and the plain loop it is tested against.
#pragma once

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

}  // namespace ringstar::decode
