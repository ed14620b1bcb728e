// The star carver band by band: the plain loop's cells at a fraction of its cost.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layout/carve_counts.h"
#include "layout/carve_tables.h"
#include "layout/layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ringstar {

namespace {

using carve::Tables;

// Bits between c1 and c2 set, either way round. Written without branches:
// which end is smaller varies unpredictably from pass to pass.
inline std::uint64_t span(int c1, int c2) {
  const int d = c2 - c1;
  const int sign = d >> 31;  // -1 when c2 < c1
  const int lo = c1 + (d & sign);
  const int len = (d ^ sign) - sign;
  return (~std::uint64_t{0} >> (63 - len)) << lo;
}

}  // namespace

// Along one direction the column and the row offset are monotone in the
// step and move by at most one per step, so the steps of one row band blank
// every column between those of the band's first and last step. A pass's
// last band depends on its boundary only through its tip, the pass's last
// step; its inner bands do not depend on it at all. Consecutive passes
// whose bands lie in one row and touch blank one span, whose ends are range
// extremes of the tabulated band ends and, for last bands, of the tips.
// The spans are ORed into per-row masks that go to the canvas at the end.
void carve_fast(float I, double A, double R, float F, int t) {
  const Tables &tab = carve::tables();
  if (!(std::fabs(F) < 31) || !(I >= 0 && I < 100)) return carve_literal(I, A, R, F, t);

  // The step count of every pass, as the plain loop's boundary gives it.
  int count[carve::passes];
  if (!(A >= 0 && A < 10) || !carve::step_counts(tab, F, A, R, count)) return carve_literal(I, A, R, F, t);

  const double Id = static_cast<double>(I);
  const int cb = static_cast<int>(I) - 31;  // column of mask bit 0
  std::uint64_t mask[carve::rows] = {};  // by row offset + 16
  const auto blank = [&](int k, double u1, double u2) {
    const int c1 = static_cast<int>(u1 + Id) - cb;
    const int c2 = static_cast<int>(u2 + Id) - cb;
    mask[k] |= span(c1, c2);
  };

  // The last band of each pass runs from its first step, whose product
  // near(p) is tabulated, to the pass's last step, the tip. Consecutive
  // passes ending in one row whose near ends are less than 0.999 apart
  // blank columns that touch or overlap (each band's span holds its near
  // column, and trunc(u + I) of two values less than one apart differ by
  // at most one), so a run of them blanks one span: from the least near
  // end to the greatest tip where the cosines are above 0, from the least
  // tip to the greatest near end elsewhere. Runs start where the last row
  // changes or where tip_breaks marks the row.
  // last_row[p + 1] is the row of pass p's last band; last_row[0] stands
  // for the row 0 that no inner band precedes, the rest pads to whole words.
  std::int8_t last_row[carve::passes + 8] = {};
  std::uint8_t tip_break[carve::passes + 8];  // 1 where a run of tips starts at p
  std::memset(tip_break + carve::passes, 0, 8);
  double tip[carve::passes];
  const auto tip_row = [&](int p, int row) {
    last_row[p + 1] = static_cast<std::int8_t>(row);
    tip_break[p] = static_cast<std::uint8_t>(tab.tip_breaks[p] >> (row + 16) & 1);
  };
  int tips_done = 0;
#if defined(__SSE2__)
  // Two passes per instruction, the same operations as row_offset: the
  // conversions round to nearest and truncate as the scalar ones do.
  const __m128d half = _mm_set1_pd(0.5);
  for (int p = 0; p + 2 <= carve::passes; p += 2, tips_done = p) {
    const __m128d r = _mm_loadh_pd(_mm_load_sd(tab.rd + count[p] - 1), tab.rd + count[p + 1] - 1);
    _mm_storeu_pd(tip + p, _mm_mul_pd(r, _mm_loadu_pd(tab.cos_theta + p)));
    const __m128 yoff = _mm_cvtpd_ps(_mm_mul_pd(r, _mm_loadu_pd(tab.sin_theta + p)));
    const __m128d y = _mm_mul_pd(_mm_cvtps_pd(yoff), half);
    const __m128i whole = _mm_cvttpd_epi32(y);
    // Truncation rounds negative halves up: one less where y is below it.
    const __m128d below = _mm_cmplt_pd(y, _mm_cvtepi32_pd(whole));
    const __m128i row = _mm_add_epi32(whole, _mm_shuffle_epi32(_mm_castpd_si128(below), _MM_SHUFFLE(2, 0, 2, 0)));
    tip_row(p, _mm_cvtsi128_si32(row));
    tip_row(p + 1, _mm_cvtsi128_si32(_mm_shuffle_epi32(row, 1)));
  }
#endif
  for (int p = tips_done; p < carve::passes; ++p) {
    const int n = count[p];
    tip[p] = tab.rd[n - 1] * tab.cos_theta[p];
    tip_row(p, carve::row_offset(tab, tab.sin_theta[p], n - 1));
  }
  int tips_from = 0;  // first pass of the current run of tips
  const auto close_tips = [&](int p_end) {
    const int k = last_row[tips_from + 1] + 16;
    if (tab.cos_theta[tips_from] > 0) {
      double most = tip[tips_from];
      for (int p = tips_from + 1; p <= p_end; ++p) most = std::max(most, tip[p]);
      blank(k, carve::range_lo(tab, k, tips_from, p_end), most);
    } else {
      double least = tip[tips_from];
      for (int p = tips_from + 1; p <= p_end; ++p) least = std::min(least, tip[p]);
      blank(k, least, carve::range_hi(tab, k, tips_from, p_end));
    }
  };

  // The inner bands of pass p lie in the rows between 0 and its last row.
  // Runs of passes with an inner band in row k start at pass start[k]; the
  // rows with inner bands in the previous pass are plo..phi (empty: 17..16).
  int start[carve::rows];
  int plo = 17, phi = 16;
  const auto close = [&](int k, int p_end) {
    blank(k, carve::range_lo(tab, k, start[k], p_end), carve::range_hi(tab, k, start[k], p_end));
  };
  const auto update = [&](int p) {
    const int row = last_row[p + 1];
    if (p > 0 && (row != last_row[p] || tip_break[p])) close_tips(p - 1), tips_from = p;
    const int nlo = row < 0 ? 17 + row : row > 0 ? 16 : 17;
    const int nhi = row > 0 ? 15 + row : 16;
    for (int k = plo; k <= std::min(phi, nlo - 1); ++k) close(k, p - 1);
    for (int k = std::max(plo, nhi + 1); k <= phi; ++k) close(k, p - 1);
    for (int q = tab.break_start[p]; q < tab.break_start[p + 1]; ++q) {
      const int k = tab.breaks[q];
      if (k >= std::max(plo, nlo) && k <= std::min(phi, nhi)) close(k, p - 1), start[k] = p;
    }
    for (int k = nlo; k <= std::min(nhi, plo - 1); ++k) start[k] = p;
    for (int k = std::max(nlo, phi + 1); k <= nhi; ++k) start[k] = p;
    plo = nlo, phi = nhi;
  };
  // Only passes whose last row differs from the previous pass's, or that
  // have breaks or start a run of tips, change a run: found eight passes
  // at a time.
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  for (int p0 = 0; p0 < carve::passes; p0 += 8) {
    std::uint64_t now, before, breaks, tips;
    std::memcpy(&now, last_row + p0 + 1, 8);
    std::memcpy(&before, last_row + p0, 8);
    std::memcpy(&breaks, tab.has_breaks + p0, 8);
    std::memcpy(&tips, tip_break + p0, 8);
    const std::uint64_t x = (now ^ before) | breaks | tips;
    std::uint64_t marks = (((x & low7) + low7) | x) & ~low7;  // 0x80 in each nonzero byte
    if (p0 + 8 > carve::passes) marks &= ~std::uint64_t{0} >> 8 * (p0 + 8 - carve::passes);
    for (; marks != 0; marks &= marks - 1) update(p0 + std::countr_zero(marks) / 8);
  }
  for (int k = plo; k <= phi; ++k) close(k, carve::passes - 1);
  close_tips(carve::passes - 1);

  // Columns 0..78 only: the rest of a star is dropped, not wrapped.
  std::uint64_t keep = ~std::uint64_t{0};
  if (cb < 0) keep <<= -cb;
  if (78 - cb < 63) keep &= ~std::uint64_t{0} >> (63 - (78 - cb));
  const int base = t + 44;
  for (int k = -15; k < 15; ++k) {
    std::uint64_t bits = mask[k + 16] & keep;
    // Cell of bit 0; left of the row, so before the canvas for row 0, when
    // the star reaches past column 0. Kept bits always index inside the row.
    const int row = ((base + k) % ring_rows) * columns + cb;
    while (bits != 0) {
      const int from = std::countr_zero(bits);
      const int len = std::countr_zero(~(bits >> from));
      std::memset(o + (row + from), blank_cell, static_cast<std::size_t>(len));
      bits &= bits + (bits & (~bits + 1));
    }
  }
}

}  // namespace ringstar
