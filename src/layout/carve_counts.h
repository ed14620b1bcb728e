// Radius step counts of every carving pass of one star, up to four passes per instruction.
#pragma once

#include <algorithm>
#include <cmath>

#include "layout/carve_isa.h"
#include "layout/carve_tables.h"
#include "layout/star_math.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RINGSTAR_X86 1
#endif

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

// The quick count from the angle sum, for A in [0, 10) and |F| < 31.
// Dd = angle_sum_sin * A + R is within A * sin_slack plus a few double
// roundings of x: under 2e-5. The count of radii below D is m or m + 1
// with m the step nearest 10 Dd, since the radii stay within 0.01 of
// j / 10. Where Dd is more than near (2^-14, 6.1e-5) from r[m], x is more
// than 4e-5 from it, beyond the float spacing around r[m] (2^-19 below
// 32), so single(x) lies on the same side of r[m] as Dd: the count is
// m + 1 above and m below. For Dd in (0.2, 29.9) the count lies in 2..300,
// within the limit (r[299] < 30). Elsewhere the exact count is taken.
inline constexpr double near = 0x1p-14;
inline constexpr double quick_low = 0.2, quick_high = 29.9;

// One pass by the quick count, or exactly where it cannot decide.
inline bool one_count(const Tables &tab, int p, double sF, double cF, float F, double A, double R, int limit,
                      int &count) {
  const double Dd = angle_sum_sin(tab, p, sF, cF) * A + R;
  const double in_range = std::min(std::max(Dd, 0.0), 31.0);  // keeps m a valid index
  const int m = static_cast<int>(in_range * 10 + 0.5);
  const double above = Dd - tab.rd[m];
  count = m + (above > 0);
  return (Dd > quick_low && Dd < quick_high && std::fabs(above) > near) || exact_count(tab, p, F, A, R, limit, count);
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

inline bool step_counts_scalar(const Tables &tab, float F, double A, double R, int *count) {
  const int limit = count_limit(tab);
  const double sF = std::sin(static_cast<double>(F)), cF = std::cos(static_cast<double>(F));
  for (int p = 0; p < passes; ++p)
    if (!one_count(tab, p, sF, cF, F, A, R, limit, count[p])) return false;
  return true;
}

#if defined(__SSE2__)
// The same operations as the scalar loop, in the same order, on two
// passes per instruction: IEEE double arithmetic and truncation give the
// same values in either form.
inline bool step_counts_sse2(const Tables &tab, float F, double A, double R, int *count) {
  const int limit = count_limit(tab);
  const double sF = std::sin(static_cast<double>(F)), cF = std::cos(static_cast<double>(F));
  const __m128d vsF = _mm_set1_pd(sF), vcF = _mm_set1_pd(cF), vA = _mm_set1_pd(A), vR = _mm_set1_pd(R);
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(31.0), ten = _mm_set1_pd(10), half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(quick_low), high = _mm_set1_pd(quick_high), vnear = _mm_set1_pd(near);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  int p = 0;
  for (; p + 2 <= passes; p += 2) {
    const __m128d s = _mm_add_pd(_mm_mul_pd(vsF, _mm_loadu_pd(tab.cosB + p)), _mm_mul_pd(vcF, _mm_loadu_pd(tab.sinB + p)));
    const __m128d Dd = _mm_add_pd(_mm_mul_pd(s, vA), vR);
    // max takes its second operand when Dd is NaN: m is then 0.
    const __m128d in_range = _mm_min_pd(_mm_max_pd(Dd, zero), top);
    const __m128i m = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(in_range, ten), half));
    const int m0 = _mm_cvtsi128_si32(m), m1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(m, 1));
    const __m128d above = _mm_sub_pd(Dd, _mm_loadh_pd(_mm_load_sd(tab.rd + m0), tab.rd + m1));
    // The all-ones lanes of the comparison are -1 in their low halves.
    const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(above, zero)), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(count + p), _mm_sub_epi32(m, up));
    const __m128d quick = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(Dd, low), _mm_cmplt_pd(Dd, high)),
                                     _mm_cmpgt_pd(_mm_and_pd(above, magnitude), vnear));
    if (!exact_lanes(tab, p, 2, _mm_movemask_pd(quick), F, A, R, limit, count)) return false;
  }
  for (; p < passes; ++p)
    if (!one_count(tab, p, sF, cF, F, A, R, limit, count[p])) return false;
  return true;
}
#endif

#if defined(RINGSTAR_X86)
// The same operations again on four passes per instruction, for CPUs with
// AVX2; the caller checks that the CPU has it.
__attribute__((target("avx2"))) inline bool step_counts_avx2(const Tables &tab, float F, double A, double R,
                                                              int *count) {
  const int limit = count_limit(tab);
  const double sF = std::sin(static_cast<double>(F)), cF = std::cos(static_cast<double>(F));
  const __m256d vsF = _mm256_set1_pd(sF), vcF = _mm256_set1_pd(cF), vA = _mm256_set1_pd(A), vR = _mm256_set1_pd(R);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(31.0), ten = _mm256_set1_pd(10);
  const __m256d half = _mm256_set1_pd(0.5), low = _mm256_set1_pd(quick_low), high = _mm256_set1_pd(quick_high);
  const __m256d vnear = _mm256_set1_pd(near);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  int p = 0;
  for (; p + 4 <= passes; p += 4) {
    const __m256d s =
        _mm256_add_pd(_mm256_mul_pd(vsF, _mm256_loadu_pd(tab.cosB + p)), _mm256_mul_pd(vcF, _mm256_loadu_pd(tab.sinB + p)));
    const __m256d Dd = _mm256_add_pd(_mm256_mul_pd(s, vA), vR);
    // max takes its second operand when Dd is NaN: m is then 0.
    const __m256d in_range = _mm256_min_pd(_mm256_max_pd(Dd, zero), top);
    const __m128i m = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(in_range, ten), half));
    const __m256d r = _mm256_setr_pd(tab.rd[_mm_cvtsi128_si32(m)], tab.rd[_mm_extract_epi32(m, 1)],
                                     tab.rd[_mm_extract_epi32(m, 2)], tab.rd[_mm_extract_epi32(m, 3)]);
    const __m256d above = _mm256_sub_pd(Dd, r);
    // The all-ones lanes of the comparison are -1 in their low halves.
    const __m256i up = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(above, zero, _CMP_GT_OQ)), low_halves);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(count + p), _mm_sub_epi32(m, _mm256_castsi256_si128(up)));
    const __m256d quick =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(Dd, low, _CMP_GT_OQ), _mm256_cmp_pd(Dd, high, _CMP_LT_OQ)),
                      _mm256_cmp_pd(_mm256_and_pd(above, magnitude), vnear, _CMP_GT_OQ));
    if (!exact_lanes(tab, p, 4, _mm256_movemask_pd(quick), F, A, R, limit, count)) return false;
  }
  for (; p < passes; ++p)
    if (!one_count(tab, p, sF, cF, F, A, R, limit, count[p])) return false;
  return true;
}
#endif

// Every pass's count into count[0 .. passes), as exact_count gives it;
// false when a count is out of the fast carver's range. Needs A in
// [0, 10) and |F| < 31, and isa supported by the CPU.
inline bool step_counts([[maybe_unused]] Isa isa, const Tables &tab, float F, double A, double R, int *count) {
#if defined(RINGSTAR_X86)
  if (isa == Isa::avx2) return step_counts_avx2(tab, F, A, R, count);
#endif
#if defined(__SSE2__)
  if (isa == Isa::sse2) return step_counts_sse2(tab, F, A, R, count);
#endif
  return step_counts_scalar(tab, F, A, R, count);
}

}  // namespace ringstar::carve
