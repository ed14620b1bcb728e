// The star carver band by band: the plain loop's cells at a fraction of its cost.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layout/carve_counts.h"
#include "layout/carve_isa.h"
#include "layout/carve_tables.h"
#include "layout/layout.h"


namespace ringstar {

namespace {

using carve::Isa;
using carve::passes;
using carve::rows;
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

// One star's blank cells while it is carved: a 64-bit mask per row, bit b
// standing for column cb + b.
struct Masks {
  double Id;  // centre column I, widened
  int cb;  // trunc(I) - 31
  std::uint64_t row[rows];  // by row offset + 16

  // Blanks row index k from column trunc(u1 + I) to trunc(u2 + I), each
  // rounded as the plain loop rounds a column.
  void blank(int k, double u1, double u2) {
    row[k] |= span(static_cast<int>(u1 + Id) - cb, static_cast<int>(u2 + Id) - cb);
  }
};

// Tips and rows: each pass's tip, the product u = double(r) * cos theta at
// its last step, and the row offset of that step; passes from p on.
void tips_and_rows_scalar(const Tables &tab, const int *count, double *tip, std::int8_t *last_row, int p = 0) {
  for (; p < passes; ++p) {
    const int n = count[p];
    tip[p] = tab.rd[n - 1] * tab.cos_theta[p];
    last_row[p] = static_cast<std::int8_t>(carve::row_offset(tab, tab.sin_theta[p], n - 1));
  }
}

#if defined(__SSE2__)
// Two passes per instruction, the same operations as row_offset: the
// conversions round to nearest and truncate as the scalar ones do.
void tips_and_rows_sse2(const Tables &tab, const int *count, double *tip, std::int8_t *last_row) {
  const __m128d half = _mm_set1_pd(0.5);
  int p = 0;
  for (; p + 2 <= passes; p += 2) {
    const __m128d r = _mm_loadh_pd(_mm_load_sd(tab.rd + count[p] - 1), tab.rd + count[p + 1] - 1);
    _mm_storeu_pd(tip + p, _mm_mul_pd(r, _mm_loadu_pd(tab.cos_theta + p)));
    const __m128 yoff = _mm_cvtpd_ps(_mm_mul_pd(r, _mm_loadu_pd(tab.sin_theta + p)));
    const __m128d y = _mm_mul_pd(_mm_cvtps_pd(yoff), half);
    const __m128i whole = _mm_cvttpd_epi32(y);
    // Truncation rounds negative halves up: one less where y is below it.
    const __m128d below = _mm_cmplt_pd(y, _mm_cvtepi32_pd(whole));
    const __m128i row = _mm_add_epi32(whole, _mm_shuffle_epi32(_mm_castpd_si128(below), _MM_SHUFFLE(2, 0, 2, 0)));
    last_row[p] = static_cast<std::int8_t>(_mm_cvtsi128_si32(row));
    last_row[p + 1] = static_cast<std::int8_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(row, 1)));
  }
  tips_and_rows_scalar(tab, count, tip, last_row, p);
}
#endif

#if defined(RINGSTAR_X86)
// Four passes per instruction; floor gives the row offset exactly, as the
// truncation and correction of row_offset do.
__attribute__((target("avx2"))) void tips_and_rows_avx2(const Tables &tab, const int *count, double *tip,
                                                         std::int8_t *last_row) {
  const __m256d half = _mm256_set1_pd(0.5);
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const __m256d r = _mm256_setr_pd(tab.rd[count[p] - 1], tab.rd[count[p + 1] - 1], tab.rd[count[p + 2] - 1],
                                     tab.rd[count[p + 3] - 1]);
    _mm256_storeu_pd(tip + p, _mm256_mul_pd(r, _mm256_loadu_pd(tab.cos_theta + p)));
    const __m128 yoff = _mm256_cvtpd_ps(_mm256_mul_pd(r, _mm256_loadu_pd(tab.sin_theta + p)));
    const __m256d y = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtps_pd(yoff), half));
    const __m128i row = _mm256_cvttpd_epi32(y);
    const int bytes = _mm_cvtsi128_si32(_mm_packs_epi16(_mm_packs_epi32(row, row), row));
    std::memcpy(last_row + p, &bytes, 4);
  }
  tips_and_rows_scalar(tab, count, tip, last_row, p);
}
#endif

// Last-band spans: the steps of a pass's last band run from the band's
// first step to the tip, and along a direction the column moves by at most
// one per step, always the same way; so they blank exactly the columns
// between those of the two ends, one span.
// Neighbouring passes mostly end in one row; four mask sets, one for each
// pass modulo 4, keep their ORs from waiting on each other.
void last_band_spans(const Tables &tab, const double *tip, const std::int8_t *last_row, Masks &mk) {
  std::uint64_t set[4][rows] = {};
  const auto one = [&](int p, std::uint64_t *row) {
    const int r = last_row[p];
    const double u = tab.first_u[tab.band_start[p] + (r < 0 ? -r : r)];
    row[r + 16] |= span(static_cast<int>(u + mk.Id) - mk.cb, static_cast<int>(tip[p] + mk.Id) - mk.cb);
  };
  int p = 0;
  for (; p + 4 <= passes; p += 4) one(p, set[0]), one(p + 1, set[1]), one(p + 2, set[2]), one(p + 3, set[3]);
  for (; p < passes; ++p) one(p, set[0]);
  for (int k = 0; k < rows; ++k) mk.row[k] |= set[0][k] | set[1][k] | set[2][k] | set[3][k];
}

#if defined(RINGSTAR_X86)
// The same spans four passes at a time: both columns, their order and the
// bits lo..hi as (2 << hi) - (1 << lo) in vector lanes, then the ORs one
// by one. Bits stay below 62, so the shifts do not overflow.
__attribute__((target("avx2"))) void last_band_spans_avx2(const Tables &tab, const double *tip,
                                                           const std::int8_t *last_row, Masks &mk) {
  alignas(32) std::uint64_t bits[passes + 3];
  const __m256d Id = _mm256_set1_pd(mk.Id);
  const __m128i cb = _mm_set1_epi32(mk.cb);
  const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
  const auto first = [&](int p) {
    const int r = last_row[p];
    return tab.first_u[tab.band_start[p] + (r < 0 ? -r : r)];
  };
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const __m256d u = _mm256_setr_pd(first(p), first(p + 1), first(p + 2), first(p + 3));
    const __m128i c1 = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(u, Id)), cb);
    const __m128i c2 = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_loadu_pd(tip + p), Id)), cb);
    const __m256i lo = _mm256_cvtepi32_epi64(_mm_min_epi32(c1, c2));
    const __m256i hi = _mm256_cvtepi32_epi64(_mm_max_epi32(c1, c2));
    _mm256_store_si256(reinterpret_cast<__m256i *>(bits + p),
                       _mm256_sub_epi64(_mm256_sllv_epi64(two, hi), _mm256_sllv_epi64(one, lo)));
  }
  for (; p < passes; ++p)
    bits[p] = span(static_cast<int>(first(p) + mk.Id) - mk.cb, static_cast<int>(tip[p] + mk.Id) - mk.cb);
  std::uint64_t set[4][rows] = {};
  for (p = 0; p + 4 <= passes; p += 4)
    for (int lane = 0; lane < 4; ++lane) set[lane][last_row[p + lane] + 16] |= bits[p + lane];
  for (; p < passes; ++p) set[0][last_row[p] + 16] |= bits[p];
  for (int k = 0; k < rows; ++k) mk.row[k] |= set[0][k] | set[1][k] | set[2][k] | set[3][k];
}
#endif

// Bit k set for the row indices k of a pass's inner bands, the bands before
// its last one, indexed by the last band's row offset + 16: the offsets
// from 0 up to but not including it.
constexpr std::array<std::uint32_t, 33> inner_rows = [] {
  std::array<std::uint32_t, 33> bits{};
  for (int last = -16; last <= 16; ++last)
    for (int row = 0; row != last; row += last < 0 ? -1 : 1) bits[last + 16] |= std::uint32_t{1} << (row + 16);
  return bits;
}();

// Inner runs: the inner bands depend on the star only through which of them
// there are. Consecutive passes with an inner band in row k whose bands
// touch (no row break between them) blank one span, whose ends are range
// extremes of the tabulated band extents. A run opens where a row joins the
// inner rows or breaks and closes where it leaves them or breaks.
// last_row[-1] must be 0 (no inner rows before pass 0) and last_row[passes
// .. passes + 7] readable.
void inner_runs(const Tables &tab, const std::int8_t *last_row, Masks &mk) {
  int start[rows];  // first pass of the open run in row k
  std::uint32_t open = 0;  // rows with an open run
  const auto close = [&](int k, int p_end) {
    mk.blank(k, carve::range_lo(tab, k, start[k], p_end), carve::range_hi(tab, k, start[k], p_end));
  };
  const auto update = [&](int p) {
    const std::uint32_t now = inner_rows[last_row[p] + 16];
    const std::uint32_t broken = tab.row_breaks[p] & open & now;
    for (std::uint32_t bits = (open & ~now) | broken; bits != 0; bits &= bits - 1) close(std::countr_zero(bits), p - 1);
    for (std::uint32_t bits = (now & ~open) | broken; bits != 0; bits &= bits - 1) start[std::countr_zero(bits)] = p;
    open = now;
  };
  // Only passes whose last row differs from the previous pass's, or that
  // have row breaks, change a run: found eight passes at a time.
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  for (int p0 = 0; p0 < passes; p0 += 8) {
    std::uint64_t now, before, breaks;
    std::memcpy(&now, last_row + p0, 8);
    std::memcpy(&before, last_row + p0 - 1, 8);
    std::memcpy(&breaks, tab.has_breaks + p0, 8);
    const std::uint64_t x = (now ^ before) | breaks;
    std::uint64_t marks = (((x & low7) + low7) | x) & ~low7;  // 0x80 in each nonzero byte
    if (p0 + 8 > passes) marks &= ~std::uint64_t{0} >> 8 * (p0 + 8 - passes);
    for (; marks != 0; marks &= marks - 1) update(p0 + std::countr_zero(marks) / 8);
  }
  for (std::uint32_t bits = open; bits != 0; bits &= bits - 1) close(std::countr_zero(bits), passes - 1);
}

// Writing the masks: columns 0..78 of each row into the canvas; the rest
// of a star is dropped, not wrapped.
void write_masks(const Masks &mk, int t) {
  std::uint64_t keep = ~std::uint64_t{0};
  if (mk.cb < 0) keep <<= -mk.cb;
  if (78 - mk.cb < 63) keep &= ~std::uint64_t{0} >> (63 - (78 - mk.cb));
  const int base = t + 44;
  for (int k = -15; k < 15; ++k) {
    std::uint64_t bits = mk.row[k + 16] & keep;
    // Cell of bit 0; left of the row, so before the canvas for row 0, when
    // the star reaches past column 0. Kept bits always index inside the row.
    const int row = ((base + k) % ring_rows) * columns + mk.cb;
    while (bits != 0) {
      const int from = std::countr_zero(bits);
      const int len = std::countr_zero(~(bits >> from));
      std::memset(o + (row + from), blank_cell, static_cast<std::size_t>(len));
      bits &= bits + (bits & (~bits + 1));
    }
  }
}

}  // namespace

// A pass blanks its steps band by band: a band is a stretch of steps in one
// row, and blanks every column between those of its first and last step.
// Each pass's last band ends at the pass's tip and is carved as one span;
// its inner bands do not depend on the boundary at all and are carved as
// runs over consecutive passes. Stars out of the tabulated range go to the
// plain loop.
void carve::carve_with(Isa isa, float I, double A, double R, float F, int t) {
  const Tables &tab = carve::tables();
  if (!(std::fabs(F) < 31) || !(I >= 0 && I < 100)) return carve_literal(I, A, R, F, t);
  int count[passes];  // counts: steps of every pass, as the plain loop's boundary gives them
  if (!(A >= 0 && A < 10) || !carve::step_counts(isa, tab, F, A, R, count)) return carve_literal(I, A, R, F, t);

  double tip[passes];
  std::int8_t rows_pad[passes + 9] = {};  // last_row with a 0 before pass 0 and padding after
  std::int8_t *last_row = rows_pad + 1;
  Masks mk{static_cast<double>(I), static_cast<int>(I) - 31, {}};
  switch (isa) {
#if defined(RINGSTAR_X86)
    case Isa::avx2:
      tips_and_rows_avx2(tab, count, tip, last_row);
      last_band_spans_avx2(tab, tip, last_row, mk);
      break;
#endif
#if defined(__SSE2__)
    case Isa::sse2:
      tips_and_rows_sse2(tab, count, tip, last_row);
      last_band_spans(tab, tip, last_row, mk);
      break;
#endif
    default:
      tips_and_rows_scalar(tab, count, tip, last_row);
      last_band_spans(tab, tip, last_row, mk);
  }
  inner_runs(tab, last_row, mk);
  write_masks(mk, t);
}

bool carve::supported(Isa isa) {
  switch (isa) {
    case Isa::scalar:
      return true;
    case Isa::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Isa::avx2:
#if defined(RINGSTAR_X86)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

carve::Isa carve::best_isa() {
  static const Isa best = supported(Isa::avx2) ? Isa::avx2 : supported(Isa::sse2) ? Isa::sse2 : Isa::scalar;
  return best;
}

void carve_fast(float I, double A, double R, float F, int t) { carve::carve_with(carve::best_isa(), I, A, R, F, t); }

}  // namespace ringstar
