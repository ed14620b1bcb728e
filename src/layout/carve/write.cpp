// A star's masks into the canvas, and the band carver that makes and writes them.
#include <bit>
#include <cstdint>
#include <cstring>

#include "layout/carve/carve.h"
#include "layout/canvas.h"
#include "layout/simd.h"

namespace ringstar {

namespace {

void write_masks_plain(Canvas &cv, const carve::Masks &m, int t) {
  const std::uint64_t keep = carve::kept(m);
  const int base = t + 44;
  for (int k = -15; k < 15; ++k) {
    std::uint64_t bits = m.row[k + 16] & keep;
    // Cell of bit 0; left of the row, so before the canvas for row 0, when
    // the star reaches past column 0. Kept bits always index inside the row.
    const int row = ((base + k) % ring_rows) * columns + m.cb;
    while (bits != 0) {
      const int from = std::countr_zero(bits);
      const int len = std::countr_zero(~(bits >> from));
      std::memset(cv.o + (row + from), blank_cell, static_cast<std::size_t>(len));
      bits &= bits + (bits & (~bits + 1));
    }
  }
}

#if defined(RINGSTAR_X86)
// The same cells 32 at a time: each row's kept bits, moved to a window of
// 64 columns that starts between columns 0 and 16 and so lies inside the
// row, become bytes (0xFF where a bit is set) that pick blanks over the
// cells there. The cells not picked are written back as they were.
__attribute__((target("avx2"))) void write_masks_avx2(Canvas &cv, const carve::Masks &m, int t) {
  const std::uint64_t keep = carve::kept(m);
  const int at = m.cb < 0 ? 0 : m.cb > 16 ? 16 : m.cb;  // the window's first column
  // Byte i of a half takes bit i of its 32, from byte i / 8 of them.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  const __m256i blank = _mm256_set1_epi8(blank_cell);
  const int base = t + 44;
  for (int k = -15; k < 15; ++k) {
    std::uint64_t bits = m.row[k + 16] & keep;
    if (bits == 0) continue;
    bits = m.cb < at ? bits >> (at - m.cb) : bits << (m.cb - at);
    char *const cells = cv.o + ((base + k) % ring_rows) * columns + at;
    for (int h = 0; h < 2; ++h) {
      const __m256i word = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(bits >> (32 * h))));
      const __m256i pick = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(word, spread), bit), bit);
      __m256i *const to = reinterpret_cast<__m256i *>(cells + 32 * h);
      _mm256_storeu_si256(to, _mm256_blendv_epi8(_mm256_loadu_si256(to), blank, pick));
    }
  }
}
#endif

}  // namespace

// Columns 0..78 of each row go into the canvas; the rest of a star is
// dropped, not wrapped.
void carve::write_masks(Isa isa, Canvas &cv, const Masks &m, int t) {
#if defined(RINGSTAR_X86)
  if (isa == Isa::avx2) return write_masks_avx2(cv, m, t);
#endif
  (void)isa;
  write_masks_plain(cv, m, t);
}

void carve::write_masks(Canvas &cv, const Masks &m, int t) { write_masks(best_isa(), cv, m, t); }

void carve::carve_with(Isa isa, Canvas &cv, const Star &s, int t) {
  Masks m;
  if (!star_masks(isa, s, m)) return carve_literal(cv, s, t);
  write_masks(isa, cv, m, t);
}

}  // namespace ringstar
