// Radius step counts of every carving pass of one star, up to eight passes per instruction.
#pragma once

#include <algorithm>
#include <cmath>

#include "layout/carve/carve.h"
#include "layout/carve/tables.h"
#include "layout/star_math.h"

#include "layout/simd.h"
#include "layout/carve/simd128.h"

namespace ringstar::carve {

// Counts the fast carver handles: radii below this keep every column within
// trunc(I) - 31 .. trunc(I) + 30 and every row offset within -15 .. 14, so a
// row's cells fit one 64-bit mask. Real stars stay below 29.6.
// count_limit(tab) is the count at this boundary.
inline constexpr float max_radius = 30;
inline int count_limit(const Tables &tab) { return step_count(tab, max_radius); }

// Pass p's boundary D = single(x), x = sin(double(single(F + B))) * A + R,
// and its count, as the plain loop computes them; false when the count is
// 0 or above the limit.
inline bool exact_count(const Tables &tab, int p, float F, double A, double R, int limit, int &count) {
  const float D = step::boundary(F, tab.B[p], A, R);
  count = step_count(tab, D);
  return count != 0 && count <= limit;
}

// The quick count, in single precision, for A in [0, 10), |F| < 31 and
// |R| < 64. Dd = angle_sum_sin * A + R, all in single, is within
// A * sin_slack of x plus the roundings of A and R (2^-21 and 2^-19 at
// most), of the product (2^-21) and of the sum (2^-20): under 2.6e-5.
// The count of radii below D is m or m + 1 with m the step nearest 10 Dd,
// since the radii stay within 0.01 of j / 10 (a float m off by one at a
// half step still leaves Dd 0.04 from both neighbours). Dd is compared
// with r[m], or with approx_radius(m), within radius_slack (7.6e-6) of
// it; the difference is exact, the two within 0.07 of each other. Where
// it is more than near (2^-14, 6.1e-5), x is more than 2.7e-5 from r[m],
// beyond the float spacing around it (2^-19 below 32), so single(x) lies
// on the same side of r[m] as Dd: the count is m + 1 above and m below.
// For Dd in (2.1, 29.9) the count lies in 21..300, within the limit
// (r[299] < 30) and with m in the pieces. Elsewhere the exact count is
// taken.
inline constexpr float near = 0x1p-14f;
inline constexpr double quick_error = 2.6e-5;  // bound on |Dd - x| above
static_assert(10 * sin_slack + 0x1p-21 + 0x1p-19 + 0x1p-21 + 0x1p-20 < quick_error, "the sum of the errors above");
static_assert(near - quick_error - radius_slack > 0x1p-19, "a quick count near a radius must fall back");
inline constexpr float quick_low = 2.1f, quick_high = 29.9f;

// The star's constants of the quick count.
struct Quick {
  float sF, cF, A, R;  // sin F and cos F rounded to single, A and R to single
  int limit;  // count_limit
  Quick(const Tables &tab, float F, double Ad, double Rd)
      : sF(static_cast<float>(std::sin(static_cast<double>(F)))),
        cF(static_cast<float>(std::cos(static_cast<double>(F)))),
        A(static_cast<float>(Ad)),
        R(static_cast<float>(Rd)),
        limit(count_limit(tab)) {}
};

// One pass by the quick count, or exactly where it cannot decide.
inline bool one_count(const Tables &tab, const Quick &qc, int p, float F, double A, double R, int &count) {
  const float Dd = angle_sum_sin(tab, p, qc.sF, qc.cF) * qc.A + qc.R;
  const float in_range = std::min(std::max(quick_low, Dd), 31.0f);  // m in the pieces, 21 when Dd is NaN
  const int m = static_cast<int>(in_range * 10 + 0.5f);
  const float above = Dd - tab.r[m];
  count = m + (above > 0);
  return (Dd > quick_low && Dd < quick_high && std::fabs(above) > near) ||
         exact_count(tab, p, F, A, R, qc.limit, count);
}

// The exact count for each of the n passes from p whose bit in quick, the
// lanes the quick count decided, is clear.
inline bool exact_lanes(const Tables &tab, int p, int n, int quick, float F, double A, double R, int limit,
                        int *count) {
  if (quick == (1 << n) - 1) return true;
  for (int lane = 0; lane < n; ++lane)
    if (!(quick >> lane & 1) && !exact_count(tab, p + lane, F, A, R, limit, count[p + lane])) return false;
  return true;
}

// Passes p on, one at a time.
inline bool counts_from(const Tables &tab, const Quick &qc, int p, float F, double A, double R, int *count) {
  for (; p < passes; ++p)
    if (!one_count(tab, qc, p, F, A, R, count[p])) return false;
  return true;
}

inline bool step_counts_scalar(const Tables &tab, float F, double A, double R, int *count) {
  return counts_from(tab, Quick(tab, F, A, R), 0, F, A, R, count);
}

#if defined(RINGSTAR_SSE2)
// The same operations as the scalar loop, in the same order, on four
// passes per instruction: IEEE single arithmetic and truncation give the
// same values in either form. max takes its second operand when Dd is
// NaN, so m is then 21.
inline bool step_counts_sse2(const Tables &tab, float F, double A, double R, int *count) {
  const Quick qc(tab, F, A, R);
  const __m128 sF = _mm_set1_ps(qc.sF), cF = _mm_set1_ps(qc.cF), vA = _mm_set1_ps(qc.A), vR = _mm_set1_ps(qc.R);
  const __m128 low = _mm_set1_ps(quick_low), high = _mm_set1_ps(quick_high), top = _mm_set1_ps(31.0f);
  const __m128 ten = _mm_set1_ps(10), half = _mm_set1_ps(0.5f), vnear = _mm_set1_ps(near), zero = _mm_setzero_ps();
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const __m128 s = _mm_add_ps(_mm_mul_ps(sF, _mm_loadu_ps(tab.cosB + p)), _mm_mul_ps(cF, _mm_loadu_ps(tab.sinB + p)));
    const __m128 Dd = _mm_add_ps(_mm_mul_ps(s, vA), vR);
    const __m128 in_range = _mm_min_ps(_mm_max_ps(Dd, low), top);
    const __m128i m = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(in_range, ten), half));
    alignas(16) int mi[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(mi), m);
    const __m128 r = _mm_setr_ps(tab.r[mi[0]], tab.r[mi[1]], tab.r[mi[2]], tab.r[mi[3]]);
    const __m128 above = _mm_sub_ps(Dd, r);
    // The all-ones lanes of the comparison are -1.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(count + p),
                     _mm_sub_epi32(m, _mm_castps_si128(_mm_cmpgt_ps(above, zero))));
    const __m128 quick = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(Dd, low), _mm_cmplt_ps(Dd, high)),
                                    _mm_cmpgt_ps(_mm_and_ps(above, magnitude), vnear));
    if (!exact_lanes(tab, p, 4, _mm_movemask_ps(quick), F, A, R, qc.limit, count)) return false;
  }
  return counts_from(tab, qc, p, F, A, R, count);
}
#endif

#if defined(RINGSTAR_X86)
// The same operations on eight passes per instruction, for CPUs with AVX2
// (the caller checks that the CPU has it), except that the radius is
// approx_radius(m): the pieces' bases and slopes are picked by lane from a
// register, quicker than eight loads from r.
__attribute__((target("avx2"))) inline bool step_counts_avx2(const Tables &tab, float F, double A, double R,
                                                              int *count) {
  const Quick qc(tab, F, A, R);
  const __m256 sF = _mm256_set1_ps(qc.sF), cF = _mm256_set1_ps(qc.cF), vA = _mm256_set1_ps(qc.A), vR = _mm256_set1_ps(qc.R);
  const __m256 low = _mm256_set1_ps(quick_low), high = _mm256_set1_ps(quick_high), top = _mm256_set1_ps(31.0f);
  const __m256 ten = _mm256_set1_ps(10), half = _mm256_set1_ps(0.5f), vnear = _mm256_set1_ps(near), zero = _mm256_setzero_ps();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const Tables::Pieces &pc = tab.piece;
  const __m256 base = _mm256_setr_ps(pc.base[0], pc.base[1], pc.base[2], 0, 0, 0, 0, 0);
  const __m256 slope = _mm256_setr_ps(pc.slope[0], pc.slope[1], pc.slope[2], 0, 0, 0, 0, 0);
  const __m256i start1 = _mm256_set1_epi32(pc.start[1] - 1), start2 = _mm256_set1_epi32(pc.start[2] - 1);
  int p = 0;
  for (; p + 8 <= passes; p += 8) {
    const __m256 s =
        _mm256_add_ps(_mm256_mul_ps(sF, _mm256_loadu_ps(tab.cosB + p)), _mm256_mul_ps(cF, _mm256_loadu_ps(tab.sinB + p)));
    const __m256 Dd = _mm256_add_ps(_mm256_mul_ps(s, vA), vR);
    const __m256 in_range = _mm256_min_ps(_mm256_max_ps(Dd, low), top);
    const __m256i m = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(in_range, ten), half));
    // Piece 0, 1 or 2: minus the sum of the two all-ones comparisons.
    const __m256i piece = _mm256_sub_epi32(_mm256_setzero_si256(),
                                           _mm256_add_epi32(_mm256_cmpgt_epi32(m, start1), _mm256_cmpgt_epi32(m, start2)));
    const __m256 radius = _mm256_add_ps(_mm256_permutevar8x32_ps(base, piece),
                                        _mm256_mul_ps(_mm256_cvtepi32_ps(m), _mm256_permutevar8x32_ps(slope, piece)));
    const __m256 above = _mm256_sub_ps(Dd, radius);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(count + p),
                        _mm256_sub_epi32(m, _mm256_castps_si256(_mm256_cmp_ps(above, zero, _CMP_GT_OQ))));
    const __m256 quick =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(Dd, low, _CMP_GT_OQ), _mm256_cmp_ps(Dd, high, _CMP_LT_OQ)),
                      _mm256_cmp_ps(_mm256_and_ps(above, magnitude), vnear, _CMP_GT_OQ));
    if (!exact_lanes(tab, p, 8, _mm256_movemask_ps(quick), F, A, R, qc.limit, count)) return false;
  }
  return counts_from(tab, qc, p, F, A, R, count);
}
#endif

#if defined(RINGSTAR_SIMD128)
// The SSE2 loop's operations on WebAssembly's vectors, four passes per
// instruction. pmax(low, Dd) and pmin(x, top) are low < Dd ? Dd : low and
// top < x ? top : x, std::max's and std::min's choices, NaN included; the
// saturating truncation is the plain one on m's range.
inline bool step_counts_simd128(const Tables &tab, float F, double A, double R, int *count) {
  using namespace simd128;
  const Quick qc(tab, F, A, R);
  const v128_t sF = wasm_f32x4_splat(qc.sF), cF = wasm_f32x4_splat(qc.cF), vA = wasm_f32x4_splat(qc.A);
  const v128_t vR = wasm_f32x4_splat(qc.R), low = wasm_f32x4_splat(quick_low), high = wasm_f32x4_splat(quick_high);
  const v128_t top = wasm_f32x4_splat(31.0f), ten = wasm_f32x4_splat(10), half = wasm_f32x4_splat(0.5f);
  const v128_t vnear = wasm_f32x4_splat(near), zero = wasm_f32x4_splat(0);
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const v128_t s = wasm_f32x4_add(wasm_f32x4_mul(sF, wasm_v128_load(tab.cosB + p)),
                                    wasm_f32x4_mul(cF, wasm_v128_load(tab.sinB + p)));
    const v128_t Dd = wasm_f32x4_add(wasm_f32x4_mul(s, vA), vR);
    const v128_t in_range = wasm_f32x4_pmin(wasm_f32x4_pmax(low, Dd), top);
    const v128_t m = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_add(wasm_f32x4_mul(in_range, ten), half));
    alignas(16) int mi[4];
    wasm_v128_store(mi, m);
    const v128_t r = wasm_f32x4_make(tab.r[mi[0]], tab.r[mi[1]], tab.r[mi[2]], tab.r[mi[3]]);
    const v128_t above = wasm_f32x4_sub(Dd, r);
    // The all-ones lanes of the comparison are -1.
    wasm_v128_store(count + p, wasm_i32x4_sub(m, wasm_f32x4_gt(above, zero)));
    const v128_t quick = wasm_v128_and(wasm_v128_and(wasm_f32x4_gt(Dd, low), wasm_f32x4_lt(Dd, high)),
                                       wasm_f32x4_gt(wasm_f32x4_abs(above), vnear));
    if (!exact_lanes(tab, p, 4, static_cast<int>(wasm_i32x4_bitmask(quick)), F, A, R, qc.limit, count)) return false;
  }
  return counts_from(tab, qc, p, F, A, R, count);
}
#endif

// Every pass's count into count[0 .. passes), as exact_count gives it;
// false when a count is out of the fast carver's range. Needs A in
// [0, 10), |F| < 31, |R| < 64, and isa supported by the CPU.
inline bool step_counts([[maybe_unused]] Isa isa, const Tables &tab, float F, double A, double R, int *count) {
#if defined(RINGSTAR_X86)
  if (isa == Isa::avx2) return step_counts_avx2(tab, F, A, R, count);
#endif
#if defined(RINGSTAR_SSE2)
  if (isa == Isa::sse2) return step_counts_sse2(tab, F, A, R, count);
#endif
#if defined(RINGSTAR_SIMD128)
  if (isa == Isa::simd128) return step_counts_simd128(tab, F, A, R, count);
#endif
  return step_counts_scalar(tab, F, A, R, count);
}

}  // namespace ringstar::carve
