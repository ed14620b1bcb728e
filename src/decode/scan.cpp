// Scanning a run of asterisks through a row or through free text: sixteen bytes at a time with SSE2, eight in a word, and byte by byte; line feeds counted.
#include "decode/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "layout/simd.h"

namespace ringstar::decode {

Span scan_plain(const char *row, int from, int to) {
  int stars = 0, c = from;
  for (; c < to; ++c) {
    if (row[c] == '*') ++stars;
    else if (row[c] != ' ') break;
  }
  return {stars, c};
}

namespace {
constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;

// The top bit of each byte of x that is not zero, exactly: the low seven
// bits carry into the top one when any is set, without crossing bytes.
std::uint64_t nonzero(std::uint64_t x) { return (((x & ~tops) + ~tops) | x) & tops; }
}  // namespace

// Whole words while every byte is '*' or ' ', then the plain loop for the
// rest, so that byte order never matters.
Span scan_words(const char *row, int from, int to) {
  int stars = 0, c = from;
  for (; c + 8 <= to; c += 8) {
    std::uint64_t x;
    std::memcpy(&x, row + c, 8);
    const std::uint64_t not_star = nonzero(x ^ ('*' * ones)), not_hole = nonzero(x ^ (' ' * ones));
    if ((not_star & not_hole) != 0) break;
    stars += static_cast<int>(((~not_star & tops) >> 7) * ones >> 56);  // the star bytes added up in the top byte
  }
  const Span rest = scan_plain(row, c, to);
  return {stars + rest.stars, rest.end};
}

int holes_differ_plain(const char *row, const char *canvas, int from, int to) {
  int c = from;
  while (c < to && (row[c] == ' ') == (canvas[c] == ' ')) ++c;
  return c;
}

// Whole words while the holes agree, then the plain loop for the word
// that differs and the rest, so that byte order never matters.
int holes_differ_words(const char *row, const char *canvas, int from, int to) {
  int c = from;
  for (; c + 8 <= to; c += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, row + c, 8);
    std::memcpy(&y, canvas + c, 8);
    if ((nonzero(x ^ (' ' * ones)) ^ nonzero(y ^ (' ' * ones))) != 0) break;
  }
  return holes_differ_plain(row, canvas, c, to);
}

Span scan_free_plain(const char *p, int n) {
  int stars = 0, c = 0;
  for (; c < n; ++c) {
    if (p[c] == '*') ++stars;
    else if (!blank(p[c])) break;
  }
  return {stars, c};
}

// Whole words while every byte is '*', ' ' or 9 to 13 (tab to CR), then
// the plain loop. d is x - 9 in each byte: each byte of x | tops is at
// least 128, so nothing borrows across bytes, and the xor puts back the
// top bits; a byte of d is 5 or more when its low seven bits plus 123
// reach the top bit, or its top bit is set.
Span scan_free_words(const char *p, int n) {
  int stars = 0, c = 0;
  for (; c + 8 <= n; c += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + c, 8);
    const std::uint64_t not_star = nonzero(x ^ ('*' * ones)), not_space = nonzero(x ^ (' ' * ones));
    const std::uint64_t d = ((x | tops) - 9 * ones) ^ ((x ^ ~(9 * ones)) & tops);
    const std::uint64_t not_tab_to_cr = (((d & ~tops) + 0x7B * ones) | d) & tops;
    if ((not_star & not_space & not_tab_to_cr) != 0) break;
    stars += static_cast<int>(((~not_star & tops) >> 7) * ones >> 56);
  }
  const Span rest = scan_free_plain(p + c, n - c);
  return {stars + rest.stars, c + rest.end};
}

#if defined(RINGSTAR_SSE2)
namespace {
// Set bits of a 16-bit mask, without the popcount instruction plain x86-64 lacks.
int ones16(std::uint32_t x) {
  x -= (x >> 1) & 0x5555u;
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}
}  // namespace

// Blocks are loaded at the row's own 16-byte offsets, so no load leaves the
// row; bits outside [from, to) are masked off. Whole blocks of run add their
// asterisks up in byte lanes, counted once at the end.
Span scan(const char *row, int from, int to) {
  if (from >= to) return {0, from};
  const __m128i star = _mm_set1_epi8('*'), hole = _mm_set1_epi8(' '), zero = _mm_setzero_si128();
  __m128i lanes = zero;  // asterisks per byte lane of the whole blocks so far
  int extra = 0;  // asterisks of the masked blocks
  for (int base = from & ~15; base < to; base += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + base));
    const __m128i is_star = _mm_cmpeq_epi8(b, star);
    const std::uint32_t stars = static_cast<std::uint32_t>(_mm_movemask_epi8(is_star));
    const std::uint32_t run = stars | static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, hole)));
    std::uint32_t want = 0xFFFFu;  // bits of [from, to) in this block
    if (base < from) want &= 0xFFFFu << (from - base);
    if (base + 16 > to) want &= 0xFFFFu >> (base + 16 - to);
    if (const std::uint32_t stop = want & ~run; stop != 0) {
      const int at = __builtin_ctz(stop);
      const int lane_sum = _mm_cvtsi128_si32(_mm_sad_epu8(lanes, zero)) +
                           _mm_cvtsi128_si32(_mm_unpackhi_epi64(_mm_sad_epu8(lanes, zero), zero));
      return {lane_sum + extra + ones16(stars & want & ((1u << at) - 1)), base + at};
    }
    if (want == 0xFFFFu) lanes = _mm_sub_epi8(lanes, is_star);
    else extra += ones16(stars & want);
  }
  const __m128i sums = _mm_sad_epu8(lanes, zero);
  return {_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)) + extra, to};
}

// Whole blocks while every byte is '*' or white space (' ', or 9 to 13:
// the bytes whose distance above 9, wrapping, is at most 4), then the
// plain loop for the last few bytes. At most 255 blocks keep the byte
// lanes from wrapping.
Span scan_free(const char *p, int n) {
  const __m128i star = _mm_set1_epi8('*'), hole = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                four = _mm_set1_epi8(4), zero = _mm_setzero_si128();
  __m128i lanes = zero;
  int c = 0;
  for (; c + 16 <= n; c += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + c));
    const __m128i is_star = _mm_cmpeq_epi8(b, star), above = _mm_sub_epi8(b, tab);
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(b, hole), _mm_cmpeq_epi8(_mm_min_epu8(above, four), above));
    const std::uint32_t run = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(is_star, white)));
    if (run != 0xFFFFu) {
      const int at = __builtin_ctz(~run);
      const __m128i sums = _mm_sad_epu8(lanes, zero);
      const std::uint32_t stars = static_cast<std::uint32_t>(_mm_movemask_epi8(is_star)) & ((1u << at) - 1);
      return {_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)) + ones16(stars), c + at};
    }
    lanes = _mm_sub_epi8(lanes, is_star);
  }
  const __m128i sums = _mm_sad_epu8(lanes, zero);
  const Span rest = scan_free_plain(p + c, n - c);
  return {_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)) + rest.stars, c + rest.end};
}

// Blocks at the rows' own 16-byte offsets, bits outside [from, to) masked off.
int holes_differ(const char *row, const char *canvas, int from, int to) {
  const __m128i hole = _mm_set1_epi8(' ');
  for (int base = from & ~15; base < to; base += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + base));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(canvas + base));
    std::uint32_t differ = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(a, hole), _mm_cmpeq_epi8(b, hole))));
    if (base < from) differ &= 0xFFFFu << (from - base);
    if (base + 16 > to) differ &= 0xFFFFu >> (base + 16 - to);
    if (differ != 0) return base + __builtin_ctz(differ);
  }
  return to;
}

// Byte lanes of line feeds, added up every 255 blocks before they wrap.
std::size_t line_feeds(const char *p, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  std::size_t count = 0, c = 0;
  while (c + 16 <= n) {
    __m128i lanes = zero;
    const std::size_t stop = std::min(n - 15, c + 255 * 16);
    for (; c < stop; c += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + c)), lf));
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  return count + static_cast<std::size_t>(std::count(p + c, p + n, '\n'));
}
#else
Span scan(const char *row, int from, int to) { return scan_words(row, from, to); }
Span scan_free(const char *p, int n) { return scan_free_words(p, n); }
int holes_differ(const char *row, const char *canvas, int from, int to) {
  return holes_differ_words(row, canvas, from, to);
}
std::size_t line_feeds(const char *p, std::size_t n) { return static_cast<std::size_t>(std::count(p, p + n, '\n')); }
#endif

}  // namespace ringstar::decode
