// Scanning a run of asterisks through a row: sixteen bytes at a time with SSE2, eight in a word, and byte by byte.
#include "decode/scan.h"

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
#else
Span scan(const char *row, int from, int to) { return scan_words(row, from, to); }
#endif

}  // namespace ringstar::decode
