// The star carver band by band: the plain loop's cells at a fraction of its cost.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layout/carve/counts.h"
#include "layout/carve/carve.h"
#include "layout/carve/simd128.h"
#include "layout/carve/tables.h"

namespace ringstar {

namespace {

using carve::Isa;
using carve::passes;
using carve::rows;
using carve::Tables;
static_assert(sizeof carve::Masks::row / sizeof *carve::Masks::row == rows, "a mask per row offset");

// Bits between c1 and c2 set, either way round. Written without branches:
// which end is smaller varies unpredictably from pass to pass.
inline std::uint64_t span(int c1, int c2) {
  const int d = c2 - c1;
  const int sign = d >> 31;  // -1 when c2 < c1
  const int lo = c1 + (d & sign);
  const int len = (d ^ sign) - sign;
  return (~std::uint64_t{0} >> (63 - len)) << lo;
}

// One star while it is carved: its centre column and the masks it fills.
struct Cut {
  double Id;  // centre column I, widened
  int cb;  // trunc(I) - 31, as in the masks
  std::uint64_t *row;  // the masks' rows

  // Mask bit of column trunc(u + I), rounded as the plain loop rounds a column.
  int bit(double u) const { return static_cast<int>(u + Id) - cb; }
  // Blanks row index k from column trunc(u1 + I) to trunc(u2 + I).
  void blank(int k, double u1, double u2) { row[k] |= span(bit(u1), bit(u2)); }
};

// The last band of every pass, as the tips phase finds it. The tips take
// the place of the counts they come from, which keeps a star's scratch on
// the stack small.
struct LastBands {
  std::uint8_t k_pad[passes + 64];  // row index 16 (offset 0) before pass 0, padding to a whole word of passes
  std::uint8_t *k = k_pad + 1;  // row index of each pass's last band
  int *tip;  // mask bit of the tip's column, in place of the pass's count

  // Every pass's row is written by the tips phase: only the row before the
  // first pass and the padding after the last are set here.
  explicit LastBands(int *count) : tip(count) {
    k_pad[0] = 16;
    std::memset(k_pad + 1 + passes, 16, sizeof k_pad - 1 - passes);
  }
  LastBands(const LastBands &) = delete;
  LastBands &operator=(const LastBands &) = delete;
};

// The band number, indexing first_u, of pass p's last band.
inline int first_band(const Tables &tab, const LastBands &lb, int p) {
  const int row = lb.k[p] - 16;
  return tab.band_start[p] + (row < 0 ? -row : row);
}

// Tips and rows: each pass's last step, the tip: the row its band lies in
// and the tip's column. Passes from p on.
void tips_and_rows_scalar(const Tables &tab, const Cut &st, const int *count, LastBands &lb, int p = 0,
                          int end = passes) {
  for (; p < end; ++p) {
    const int j = count[p] - 1;
    lb.k[p] = static_cast<std::uint8_t>(carve::row_offset(tab, tab.sin_theta[p], j) + 16);
    lb.tip[p] = st.bit(tab.rd[j] * tab.cos_theta[p]);
  }
}

#if defined(RINGSTAR_SSE2)
// Two passes per instruction, the same operations as row_offset and the
// column: the conversions round to nearest and truncate as the scalar
// ones do.
void tips_and_rows_sse2(const Tables &tab, const Cut &st, const int *count, LastBands &lb) {
  const __m128d half = _mm_set1_pd(0.5), Id = _mm_set1_pd(st.Id);
  const __m128i cb = _mm_set1_epi32(st.cb);
  int p = 0;
  for (; p + 2 <= passes; p += 2) {
    const __m128d r = _mm_loadh_pd(_mm_load_sd(tab.rd + count[p] - 1), tab.rd + count[p + 1] - 1);
    const __m128d u = _mm_mul_pd(r, _mm_loadu_pd(tab.cos_theta + p));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(lb.tip + p), _mm_sub_epi32(_mm_cvttpd_epi32(_mm_add_pd(u, Id)), cb));
    const __m128 yoff = _mm_cvtpd_ps(_mm_mul_pd(r, _mm_loadu_pd(tab.sin_theta + p)));
    const __m128d y = _mm_mul_pd(_mm_cvtps_pd(yoff), half);
    const __m128i whole = _mm_cvttpd_epi32(y);
    // Truncation rounds negative halves up: one less where y is below it.
    const __m128d below = _mm_cmplt_pd(y, _mm_cvtepi32_pd(whole));
    const __m128i row = _mm_add_epi32(whole, _mm_shuffle_epi32(_mm_castpd_si128(below), _MM_SHUFFLE(2, 0, 2, 0)));
    lb.k[p] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(row) + 16);
    lb.k[p + 1] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(row, 1)) + 16);
  }
  tips_and_rows_scalar(tab, st, count, lb, p);
}
#endif

#if defined(RINGSTAR_SIMD128)
// Four passes per round on WebAssembly's vectors, two per instruction in
// double precision: the column as the SSE2 loop computes it, the row
// offset in single precision as the AVX2 loop does (floor of yoff * 0.5f,
// exact). The saturating truncations are the plain ones on these ranges.
void tips_and_rows_simd128(const Tables &tab, const Cut &st, const int *count, LastBands &lb) {
  using namespace simd128;
  const v128_t Id = wasm_f64x2_splat(st.Id), halff = wasm_f32x4_splat(0.5f);
  const v128_t cb = wasm_i32x4_splat(st.cb), sixteen = wasm_i32x4_splat(16);
  const auto column = [&](v128_t r, int q) {
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_add(wasm_f64x2_mul(r, wasm_v128_load(tab.cos_theta + q)), Id));
  };
  const auto yoff = [&](v128_t r, int q) {
    return wasm_f32x4_demote_f64x2_zero(wasm_f64x2_mul(r, wasm_v128_load(tab.sin_theta + q)));
  };
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const v128_t r0 = wasm_f64x2_make(tab.rd[count[p] - 1], tab.rd[count[p + 1] - 1]);
    const v128_t r1 = wasm_f64x2_make(tab.rd[count[p + 2] - 1], tab.rd[count[p + 3] - 1]);
    wasm_v128_store(lb.tip + p, wasm_i32x4_sub(wasm_i64x2_shuffle_low(column(r0, p), column(r1, p + 2)), cb));
    const v128_t y = wasm_i64x2_shuffle_low(yoff(r0, p), yoff(r1, p + 2));
    const v128_t row = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_floor(wasm_f32x4_mul(y, halff)));
    const int bytes = wasm_i32x4_extract_lane(wasm_u8x16_narrow_i32x4(wasm_i32x4_add(row, sixteen)), 0);
    std::memcpy(lb.k + p, &bytes, 4);
  }
  tips_and_rows_scalar(tab, st, count, lb, p);
}
#endif

// Last-band spans: the steps of a pass's last band run from the band's
// first step to the tip, and along a direction the column moves by at most
// one per step, always the same way; so they blank exactly the columns
// between those of the two ends, one span. Neighbouring passes mostly end
// in one row: four mask sets, one for each pass modulo 4, keep their ORs
// from waiting on each other.
void last_band_spans(const Tables &tab, const LastBands &lb, Cut &st) {
  std::uint64_t set[4][rows] = {};
  const auto one = [&](int p, std::uint64_t *row) {
    row[lb.k[p]] |= span(st.bit(tab.first_u[first_band(tab, lb, p)]), lb.tip[p]);
  };
  int p = 0;
  for (; p + 4 <= passes; p += 4) one(p, set[0]), one(p + 1, set[1]), one(p + 2, set[2]), one(p + 3, set[3]);
  for (; p < passes; ++p) one(p, set[0]);
  for (int k = 0; k < rows; ++k) st.row[k] |= set[0][k] | set[1][k] | set[2][k] | set[3][k];
}

#if defined(RINGSTAR_X86)
// The four lanes of v ORed together.
__attribute__((target("avx2"))) inline std::uint64_t fold(__m256i v) {
  const __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  std::uint64_t all;
  _mm_storel_epi64(reinterpret_cast<__m128i *>(&all), _mm_or_si128(x, _mm_unpackhi_epi64(x, x)));
  return all;
}

// Tips and rows, then the last-band spans, four passes per instruction, a
// chunk of passes at a time: each phase a loop of its own over the chunk,
// the band numbers the tips find held for the spans of the chunk alone.
// The row offset stays in single precision: yoff is 0 or at least 0.1 *
// |sin theta| in magnitude, far from the subnormals, so yoff * 0.5f is
// exact and equals row_offset's double(yoff) * 0.5; floor then gives the
// offset exactly, as the truncation and correction of row_offset do. The
// spans' bits lo..hi are (2 << hi) - (1 << lo) in vector lanes: bits stay
// below 62, so the shifts do not overflow.
__attribute__((target("avx2"))) void last_bands_avx2(const Tables &tab, Cut &st, const int *count, LastBands &lb) {
  constexpr int chunk = 128;  // passes whose band numbers and bits are held at once, a multiple of 8
  alignas(32) std::uint64_t bits[chunk];  // by pass - p0
  alignas(16) int first[chunk];  // band numbers of the last bands, indexing first_u
  const __m256d Id = _mm256_set1_pd(st.Id);
  const __m128 halff = _mm_set1_ps(0.5f);
  const __m128i cb = _mm_set1_epi32(st.cb), sixteen = _mm_set1_epi32(16);
  const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
  for (int p0 = 0; p0 < passes; p0 += chunk) {
    const int n = p0 + chunk <= passes ? chunk : passes - p0;  // passes in this chunk
    int q = 0;
    for (; q + 4 <= n; q += 4) {
      const int p = p0 + q;
      const __m256d r = _mm256_setr_pd(tab.rd[count[p] - 1], tab.rd[count[p + 1] - 1], tab.rd[count[p + 2] - 1],
                                       tab.rd[count[p + 3] - 1]);
      const __m256d u = _mm256_mul_pd(r, _mm256_loadu_pd(tab.cos_theta + p));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(lb.tip + p),
                       _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(u, Id)), cb));
      const __m128 yoff = _mm256_cvtpd_ps(_mm256_mul_pd(r, _mm256_loadu_pd(tab.sin_theta + p)));
      const __m128i row = _mm_cvttps_epi32(_mm_floor_ps(_mm_mul_ps(yoff, halff)));
      const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tab.band_start + p));
      _mm_store_si128(reinterpret_cast<__m128i *>(first + q), _mm_add_epi32(start, _mm_abs_epi32(row)));
      const __m128i k = _mm_add_epi32(row, sixteen);
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(k, k), k));
      std::memcpy(lb.k + p, &bytes, 4);
    }
    tips_and_rows_scalar(tab, st, count, lb, p0 + q, p0 + n);
    for (; q < n; ++q) first[q] = first_band(tab, lb, p0 + q);
    const int *tip = lb.tip + p0;
    for (q = 0; q + 4 <= n; q += 4) {
      const __m256d u = _mm256_setr_pd(tab.first_u[first[q]], tab.first_u[first[q + 1]], tab.first_u[first[q + 2]],
                                       tab.first_u[first[q + 3]]);
      const __m128i c1 = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(u, Id)), cb);
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tip + q));
      const __m256i lo = _mm256_cvtepi32_epi64(_mm_min_epi32(c1, c2));
      const __m256i hi = _mm256_cvtepi32_epi64(_mm_max_epi32(c1, c2));
      _mm256_store_si256(reinterpret_cast<__m256i *>(bits + q),
                         _mm256_sub_epi64(_mm256_sllv_epi64(two, hi), _mm256_sllv_epi64(one, lo)));
    }
    for (; q < n; ++q) bits[q] = span(st.bit(tab.first_u[first[q]]), tip[q]);
    // The ORs eight passes at a time: the rows of eight neighbouring passes
    // are mostly those of the first and the last of them, so the lanes of
    // each are ORed together and go into the row in one OR each; blocks
    // with a third row go pass by pass.
    const std::uint8_t *k = lb.k + p0;
    for (q = 0; q + 8 <= n; q += 8) {
      std::uint32_t k_lo, k_hi;
      std::memcpy(&k_lo, k + q, 4);
      std::memcpy(&k_hi, k + q + 4, 4);
      const int at_first = k[q], at_last = k[q + 7];
      const __m256i k0 = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(k_lo)));
      const __m256i k1 = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(k_hi)));
      const __m256i vf = _mm256_set1_epi64x(at_first), vl = _mm256_set1_epi64x(at_last);
      const __m256i f0 = _mm256_cmpeq_epi64(k0, vf), f1 = _mm256_cmpeq_epi64(k1, vf);
      const __m256i in = _mm256_and_si256(_mm256_or_si256(f0, _mm256_cmpeq_epi64(k0, vl)),
                                          _mm256_or_si256(f1, _mm256_cmpeq_epi64(k1, vl)));
      const __m256i b0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(bits + q));
      const __m256i b1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(bits + q + 4));
      if (_mm256_movemask_epi8(in) != -1) {
        for (int i = q; i < q + 8; ++i) st.row[k[i]] |= bits[i];
        continue;
      }
      st.row[at_first] |= fold(_mm256_or_si256(_mm256_and_si256(f0, b0), _mm256_and_si256(f1, b1)));
      st.row[at_last] |= fold(_mm256_or_si256(_mm256_andnot_si256(f0, b0), _mm256_andnot_si256(f1, b1)));
    }
    for (; q < n; ++q) st.row[k[q]] |= bits[q];
  }
}
#endif

#if defined(RINGSTAR_SIMD128)
// The same spans four passes per round: both columns and their order in
// vector lanes, the bits lo..hi as (2 << hi) - (1 << lo) (bits stay below
// 62), then the ORs of each eight passes as the AVX2 loop does them, into
// two words for the block's first and last rows.
void last_band_spans_simd128(const Tables &tab, const LastBands &lb, Cut &st) {
  using namespace simd128;
  std::uint64_t bits[8];  // the block's spans
  const v128_t Id = wasm_f64x2_splat(st.Id), cb = wasm_i32x4_splat(st.cb);
  const auto column = [&](int q) {
    const v128_t u = wasm_f64x2_make(tab.first_u[first_band(tab, lb, q)], tab.first_u[first_band(tab, lb, q + 1)]);
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_add(u, Id));
  };
  int p = 0;
  for (; p + 8 <= passes; p += 8) {
    for (int h = 0; h < 8; h += 4) {
      const v128_t c1 = wasm_i32x4_sub(wasm_i64x2_shuffle_low(column(p + h), column(p + h + 2)), cb);
      const v128_t c2 = wasm_v128_load(lb.tip + p + h);
      alignas(16) std::int32_t lo[4], hi[4];
      wasm_v128_store(lo, wasm_i32x4_min(c1, c2));
      wasm_v128_store(hi, wasm_i32x4_max(c1, c2));
      for (int i = 0; i < 4; ++i) bits[h + i] = (std::uint64_t{2} << hi[i]) - (std::uint64_t{1} << lo[i]);
    }
    const int first = lb.k[p], last = lb.k[p + 7];
    const v128_t k = wasm_v128_load64_zero(lb.k + p);
    const v128_t in = wasm_v128_or(wasm_i8x16_eq(k, wasm_i8x16_splat(static_cast<std::int8_t>(first))),
                                   wasm_i8x16_eq(k, wasm_i8x16_splat(static_cast<std::int8_t>(last))));
    if ((wasm_i8x16_bitmask(in) & 0xFF) != 0xFF) {
      for (int q = 0; q < 8; ++q) st.row[lb.k[p + q]] |= bits[q];
      continue;
    }
    std::uint64_t at_first = 0, at_last = 0;
    for (int q = 0; q < 8; ++q) {
      const std::uint64_t in_first = std::uint64_t{0} - (lb.k[p + q] == first);
      at_first |= bits[q] & in_first;
      at_last |= bits[q] & ~in_first;
    }
    st.row[first] |= at_first;
    st.row[last] |= at_last;
  }
  for (; p < passes; ++p) st.row[lb.k[p]] |= span(st.bit(tab.first_u[first_band(tab, lb, p)]), lb.tip[p]);
}
#endif

// Bit k set for the row indices k of a pass's inner bands, the bands before
// its last one, indexed by the last band's row index: the offsets from 0
// up to but not including the last band's.
constexpr std::array<std::uint32_t, 33> inner_rows = [] {
  std::array<std::uint32_t, 33> bits{};
  for (int last = -16; last <= 16; ++last)
    for (int row = 0; row != last; row += last < 0 ? -1 : 1) bits[last + 16] |= std::uint32_t{1} << (row + 16);
  return bits;
}();

// Bit i set where row index k[i] differs from k[i - 1], for a block of
// passes: sixteen with SSE2 or WebAssembly's vectors, eight as bytes of a
// word elsewhere.
#if defined(RINGSTAR_SSE2)
constexpr int mark_block = 16;  // passes per row_changes
inline std::uint64_t row_changes(const std::uint8_t *k) {
  const auto load = [](const std::uint8_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
  const __m128i same = _mm_cmpeq_epi8(load(k), load(k - 1));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFu;
}
#elif defined(RINGSTAR_WASM_SIMD)
constexpr int mark_block = 16;  // passes per row_changes
inline std::uint64_t row_changes(const std::uint8_t *k) {
  const v128_t same = wasm_i8x16_eq(wasm_v128_load(k), wasm_v128_load(k - 1));
  return ~wasm_i8x16_bitmask(same) & 0xFFFFu;
}
#else
constexpr int mark_block = 8;  // passes per row_changes
inline std::uint64_t row_changes(const std::uint8_t *k) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t now, before;
  std::memcpy(&now, k, 8);
  std::memcpy(&before, k - 1, 8);
  const std::uint64_t x = now ^ before;
  const std::uint64_t high = (((x & low7) + low7) | x) & ~low7;  // 0x80 in each nonzero byte
  return ((high >> 7) * 0x0102040810204080u) >> 56;  // byte i's bit to bit i
}
#endif

// Inner runs: the inner bands depend on the star only through which of them
// there are. Consecutive passes with an inner band in row k blank one span
// (their bands touch: Tables::runs_touch), whose ends are range extremes
// of the tabulated band extents. A run opens where a row joins the inner
// rows and closes where it leaves them.
void inner_runs(const Tables &tab, const LastBands &lb, Cut &st) {
  int start[rows];  // first pass of the open run in row k
  std::uint32_t open = 0;  // rows with an open run
  const auto close = [&](int k, int p_end) {
    st.blank(k, carve::range_lo(tab, k, start[k], p_end), carve::range_hi(tab, k, start[k], p_end));
  };
  const auto update = [&](int p) {
    const std::uint32_t now = inner_rows[lb.k[p]];
    for (std::uint32_t bits = open & ~now; bits != 0; bits &= bits - 1) close(std::countr_zero(bits), p - 1);
    for (std::uint32_t bits = now & ~open; bits != 0; bits &= bits - 1) start[std::countr_zero(bits)] = p;
    open = now;
  };
  // Only passes whose last row differs from the previous pass's change a
  // run: found 64 passes at a time, as one word of marks, whose loop
  // mispredicts its end once per word rather than once per block.
  for (int p0 = 0; p0 < passes; p0 += 64) {
    std::uint64_t marks = 0;
    for (int b = 0; b < 64; b += mark_block) marks |= row_changes(lb.k + p0 + b) << b;
    if (p0 + 64 > passes) marks &= ~std::uint64_t{0} >> (p0 + 64 - passes);
    for (; marks != 0; marks &= marks - 1) update(p0 + std::countr_zero(marks));
  }
  for (std::uint32_t bits = open; bits != 0; bits &= bits - 1) close(std::countr_zero(bits), passes - 1);
}

}  // namespace

// A pass blanks its steps band by band: a band is a stretch of steps in one
// row, and blanks every column between those of its first and last step.
// Each pass's last band ends at the pass's tip and is carved as one span;
// its inner bands do not depend on the boundary at all and are carved as
// runs over consecutive passes. Stars out of the tabulated range go to the
// plain loop.
bool carve::star_masks(Isa isa, const Star &s, Masks &m) {
  const float I = s.I, F = s.F;
  const double A = s.A, R = s.R;
  const Tables &tab = carve::tables();
  if (!tab.runs_touch || !(std::fabs(F) < 31) || !(I >= 0 && I < 100)) return false;
  int count[passes];  // counts: steps of every pass, as the plain loop's boundary gives them
  if (!(A >= 0 && A < 10 && std::fabs(R) < 64) || !carve::step_counts(isa, tab, F, A, R, count)) return false;

  m.cb = static_cast<int>(I) - 31;
  std::memset(m.row, 0, sizeof m.row);
  Cut st{static_cast<double>(I), m.cb, m.row};
  LastBands lb(count);
  switch (isa) {
#if defined(RINGSTAR_X86)
    case Isa::avx2:
      last_bands_avx2(tab, st, count, lb);
      break;
#endif
#if defined(RINGSTAR_SSE2)
    case Isa::sse2:
      tips_and_rows_sse2(tab, st, count, lb);
      last_band_spans(tab, lb, st);
      break;
#endif
#if defined(RINGSTAR_SIMD128)
    case Isa::simd128:
      tips_and_rows_simd128(tab, st, count, lb);
      last_band_spans_simd128(tab, lb, st);
      break;
#endif
    default:
      tips_and_rows_scalar(tab, st, count, lb);
      last_band_spans(tab, lb, st);
  }
  inner_runs(tab, lb, st);
  return true;
}

}  // namespace ringstar
