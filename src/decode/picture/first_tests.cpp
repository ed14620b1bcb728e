// The state scan's first two tests, which turn away nearly every state of a root: the plain loop and eight states at a time.
#include "decode/picture/first_tests.h"

#include "layout/carve/carve.h"
#include "layout/simd.h"
#include "layout/star_math.h"

namespace ringstar::decode::scan {

std::uint64_t first_tests_plain(const FirstBounds &b, std::uint32_t d) {
  std::uint64_t bits = 0;
  for (std::uint32_t j = 0; j < 64; ++j) {
    const std::uint32_t s = d + j, dk = step::next_state(s), di = step::next_state(dk);
    const float k = step::param_k(step::draw(2, dk));
    const float i = step::param_i(step::draw(8, di), k);
    const double R = step::mean_radius(k, i), A = step::arm_depth(i);
    const bool ok = step::placed(step::candidate(step::draw(70, s)), 40, b.n) && R + A >= b.need && R - A - 1e-4 <= b.least;
    bits |= std::uint64_t{ok} << j;
  }
  return bits;
}

// Every advance drawn and the first that places kept, without a branch
// on which one it is: the third to the seventh place a star when the
// candidate is far enough from column 40 (the spacing 32 + 2 a), the
// eighth whatever the candidate.
void first_stars_plain(std::uint32_t d1, int where[first_star_lanes]) {
  for (int lane = 0; lane < first_star_lanes; ++lane) {
    std::uint32_t d = step::next_state(step::next_state(d1 + static_cast<std::uint32_t>(lane)));
    float I = 0;
    int k = 5;
    bool got = false;
    for (int j = 0; j < 6; ++j) {
      const float Ij = step::candidate(step::draw(70, d));
      const bool here = !got && (j == 5 || step::placed(Ij, 40, 32 + 2 * j));
      I = here ? Ij : I, k = here ? j : k, got = got || here;
      d = step::next_state(d);
    }
    where[lane] = k * 71 + static_cast<int>(I) - 5;
  }
}

#if defined(RINGSTAR_X86)
namespace {

// next_state on eight states: (d + 1) * multiplier, the low 30 bits.
__attribute__((target("avx2"))) inline __m256i next8(__m256i d) {
  const __m256i one = _mm256_set1_epi32(1), mult = _mm256_set1_epi32(static_cast<int>(step::multiplier));
  return _mm256_and_si256(_mm256_mullo_epi32(_mm256_add_epi32(d, one), mult), _mm256_set1_epi32(static_cast<int>(step::state_mask)));
}

// draw on eight states below 2^31, which convert exactly as signed values:
// single(a * single(d)) * 2^-30.
__attribute__((target("avx2"))) inline __m256 draw8(float a, __m256i d) {
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(a), _mm256_cvtepi32_ps(d)), _mm256_set1_ps(0x1p-30f));
}

// The size tests on four stars in double precision: R = double(k + i),
// A = double(i) * 0.5, R + A >= need and R - A - 1e-4 <= least.
__attribute__((target("avx2"))) inline int sizes4(__m128 ki, __m128 i, const FirstBounds &b) {
  const __m256d R = _mm256_cvtps_pd(ki), A = _mm256_mul_pd(_mm256_cvtps_pd(i), _mm256_set1_pd(0.5));
  const __m256d big = _mm256_cmp_pd(_mm256_add_pd(R, A), _mm256_set1_pd(b.need), _CMP_GE_OQ);
  const __m256d small = _mm256_cmp_pd(_mm256_sub_pd(_mm256_sub_pd(R, A), _mm256_set1_pd(1e-4)), _mm256_set1_pd(b.least), _CMP_LE_OQ);
  return _mm256_movemask_pd(_mm256_and_pd(big, small));
}

}  // namespace

// The same operations as the plain loop, in the same order, lane by lane:
// single precision where it is single, double where it is double, and
// no operation fused.
__attribute__((target("avx2"))) std::uint64_t first_tests_avx2(const FirstBounds &b, std::uint32_t d) {
  std::uint64_t bits = 0;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 forty = _mm256_set1_ps(40), five = _mm256_set1_ps(5), spacing = _mm256_set1_ps(static_cast<float>(b.n * b.n)),
               limit = _mm256_set1_ps(1600), one = _mm256_set1_ps(1), twelve = _mm256_set1_ps(12);
  for (std::uint32_t j = 0; j < 64; j += 8) {
    const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(d + j)), lanes);
    const __m256i dk = next8(s), di = next8(dk);
    const __m256 e = _mm256_sub_ps(_mm256_add_ps(draw8(70, s), five), forty);
    const __m256 placed = _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(e, e), spacing), limit, _CMP_GT_OQ);
    const __m256 k = _mm256_add_ps(draw8(2, dk), one);
    const __m256 i = _mm256_add_ps(draw8(8, di), _mm256_sub_ps(twelve, k));
    const __m256 ki = _mm256_add_ps(k, i);
    const int sizes = sizes4(_mm256_castps256_ps128(ki), _mm256_castps256_ps128(i), b) |
                      sizes4(_mm256_extractf128_ps(ki, 1), _mm256_extractf128_ps(i, 1), b) << 4;
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(placed) & sizes)) << j;
  }
  return b.n > 30 ? bits : 0;
}

std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d) {
  static const bool wide = carve::best_isa() == carve::Isa::avx2;
  return wide ? first_tests_avx2(b, d) : first_tests_plain(b, d);
}

// The plain loop's operations lane by lane, as first_tests_avx2 has them:
// a lane's advance and candidate are taken where it first places, and the
// candidate, in [5, 75], truncates to its cell.
__attribute__((target("avx2"))) void first_stars_avx2(std::uint32_t d1, int where[first_star_lanes]) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 forty = _mm256_set1_ps(40), five = _mm256_set1_ps(5), limit = _mm256_set1_ps(1600);
  __m256i d = next8(next8(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(d1)), lanes)));
  __m256 I = _mm256_setzero_ps(), got = _mm256_setzero_ps();
  __m256i k = _mm256_set1_epi32(5);
  for (int j = 0; j < 6; ++j) {
    const __m256 Ij = _mm256_add_ps(draw8(70, d), five);
    const __m256 e = _mm256_sub_ps(Ij, forty);
    const float n = static_cast<float>((32 + 2 * j) * (32 + 2 * j));
    const __m256 placed = j == 5 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1))
                                 : _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(e, e), _mm256_set1_ps(n)), limit, _CMP_GT_OQ);
    const __m256 here = _mm256_andnot_ps(got, placed);
    I = _mm256_blendv_ps(I, Ij, here);
    k = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(k), _mm256_castsi256_ps(_mm256_set1_epi32(j)), here));
    got = _mm256_or_ps(got, here);
    d = next8(d);
  }
  const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(k, _mm256_set1_epi32(71)),
                                      _mm256_sub_epi32(_mm256_cvttps_epi32(I), _mm256_set1_epi32(5)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(where), at);
}

void first_stars(std::uint32_t d, int where[first_star_lanes]) {
  static const bool wide = carve::best_isa() == carve::Isa::avx2;
  return wide ? first_stars_avx2(d, where) : first_stars_plain(d, where);
}
#else
std::uint64_t first_tests_avx2(const FirstBounds &b, std::uint32_t d) { return first_tests_plain(b, d); }
std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d) { return first_tests_plain(b, d); }
void first_stars_avx2(std::uint32_t d, int where[first_star_lanes]) { first_stars_plain(d, where); }
void first_stars(std::uint32_t d, int where[first_star_lanes]) { first_stars_plain(d, where); }
#endif

}  // namespace ringstar::decode::scan
