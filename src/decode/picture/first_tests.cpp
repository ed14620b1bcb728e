// The state scan's first two tests, which turn away nearly every state of a root: the plain loop and eight states at a time.
#include "decode/picture/first_tests.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "decode/picture/scan.h"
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
    bool ok = step::placed(step::candidate(step::draw(70, s)), 40, b.n) && R + A >= b.need && R - A - 1e-4 <= b.least;
    std::uint32_t e = s;
    for (int n = b.n - 2; n >= 32 && ok; n -= 2) ok = !step::placed(step::candidate(step::draw(70, e = prev(e))), 40, n);
    if (ok && b.near) {
      ok = !breaks(b.near[static_cast<std::size_t>(step::draw(4, step::next_state(di)) * 16)], k + i, i * 0.5f);
    }
    bits |= std::uint64_t{ok} << j;
  }
  return bits;
}

Gate::Gate() : rows(near_phases) {
  std::fill(std::begin(need), std::end(need), HUGE_VALF);
  std::fill(std::begin(most), std::end(most), 0.0f);
  std::fill(std::begin(rows_at), std::end(rows_at), 0);
  for (Row &r : rows) r = {0.0f, HUGE_VALF};
}

namespace {

// The float at or above v.
float up(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, HUGE_VALF);
  return f;
}

}  // namespace

// Rounding is monotone: a star whose exact R + A is at least need has
// single(R + A) at least single(need). Its R - A, at most least + 1e-4 up
// to the double test's rounding, is below the float above least + 2e-4.
void Gate::set(int place, int eighth, double need_d, double least) {
  const std::size_t at = static_cast<std::size_t>(place) * 8 + static_cast<std::size_t>(eighth);
  need[at] = static_cast<float>(need_d), most[at] = up(least + 2e-4);
}

// The part's test turns a star away when R + A * low, in double precision,
// lies above bound + 1e-4, for any of its near bounds: the gate keeps the
// first. In single precision the two roundings of
// R + single(A * low), below 40, move it less than 3e-6 from its exact
// value; so a star whose single sum lies above bound + 1e-4 + 1e-5 breaks
// the double test too.
LooseNear loosen(const NearBound &n) { return {n.low, up(static_cast<double>(n.bound) + 1e-4 + 1e-5)}; }

std::vector<LooseNear> loosened(const std::vector<NearRow> &near) {
  std::vector<LooseNear> rows;
  for (const NearRow &phase : near) rows.push_back(loosen(phase[0]));
  return rows;
}

void Gate::set_near(int place, int eighth, const std::vector<NearRow> &near) {
  if (near.empty()) return;
  const std::size_t at = static_cast<std::size_t>(place) * 8 + static_cast<std::size_t>(eighth);
  rows_at[at] = static_cast<std::int32_t>(rows.size());
  const std::vector<LooseNear> part = loosened(near);
  rows.insert(rows.end(), part.begin(), part.end());
}

// Every advance drawn and the first that places kept, without a branch
// on which one it is: the third to the seventh place a star when the
// candidate is far enough from column 40 (the spacing 32 + 2 a), the
// eighth whatever the candidate. Then the gate, on the placing advance's
// state: its two draws give the star's size, the third its phase.
std::uint64_t first_stars_plain(const Gate &g, std::uint32_t d1, int where[first_star_lanes]) {
  std::uint64_t pass = 0;
  for (int lane = 0; lane < first_star_lanes; ++lane) {
    std::uint32_t d = step::next_state(step::next_state(d1 + static_cast<std::uint32_t>(lane))), dk = 0;
    float I = 0;
    int k = 5;
    bool got = false;
    for (int j = 0; j < 6; ++j) {
      const float Ij = step::candidate(step::draw(70, d));
      const bool here = !got && (j == 5 || step::placed(Ij, 40, 32 + 2 * j));
      I = here ? Ij : I, k = here ? j : k, dk = here ? d : dk, got = got || here;
      d = step::next_state(d);
    }
    const int cc = static_cast<int>(I), at = k * 71 + cc - 5;
    where[lane] = at;
    const std::size_t part = static_cast<std::size_t>(at) * 8 + static_cast<std::size_t>((I - static_cast<float>(cc)) * 8);
    const std::uint32_t dr = step::next_state(dk), di = step::next_state(dr);
    const float kr = step::param_k(step::draw(2, dr));
    const float i = step::param_i(step::draw(8, di), kr);
    const float ki = kr + i, half = i * 0.5f;
    bool ok = ki + half >= g.need[part] && ki - half <= g.most[part];
    const float F = step::draw(4, step::next_state(di));
    const Gate::Row &r = g.rows[static_cast<std::size_t>(g.rows_at[part]) + static_cast<std::size_t>(F * 16)];
    ok = ok && !breaks(r, ki, half);
    pass |= std::uint64_t{ok} << lane;
  }
  return pass;
}

#if defined(RINGSTAR_X86)
namespace {

// next_state on eight states: (d + 1) * multiplier, the low 30 bits.
__attribute__((target("avx2"))) inline __m256i next8(__m256i d) {
  const __m256i one = _mm256_set1_epi32(1), mult = _mm256_set1_epi32(static_cast<int>(step::multiplier));
  return _mm256_and_si256(_mm256_mullo_epi32(_mm256_add_epi32(d, one), mult), _mm256_set1_epi32(static_cast<int>(step::state_mask)));
}

// prev on eight states: the state before each, d * the multiplier's
// inverse - 1, the low 30 bits.
__attribute__((target("avx2"))) inline __m256i prev8(__m256i d) {
  const __m256i one = _mm256_set1_epi32(1), inv = _mm256_set1_epi32(static_cast<int>(mult_inv));
  return _mm256_and_si256(_mm256_sub_epi32(_mm256_mullo_epi32(d, inv), one), _mm256_set1_epi32(static_cast<int>(step::state_mask)));
}

// draw on eight states below 2^31, which convert exactly as signed values:
// single(a * single(d)) * 2^-30.
__attribute__((target("avx2"))) inline __m256 draw8(float a, __m256i d) {
  return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(a), _mm256_cvtepi32_ps(d)), _mm256_set1_ps(0x1p-30f));
}

// v at eight indices, loaded one by one: on an AMD EPYC this made the
// sweep a twentieth quicker than AVX2's gather.
__attribute__((target("avx2"))) inline __m256 lanes_at(const float *v, const int *at) {
  return _mm256_setr_ps(v[at[0]], v[at[1]], v[at[2]], v[at[3]], v[at[4]], v[at[5]], v[at[6]], v[at[7]]);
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
    unsigned ok = static_cast<unsigned>(_mm256_movemask_ps(placed) & sizes);
    if (ok == 0) continue;
    // The earlier advances, drawn backwards from the state: none may place.
    __m256i back = s;
    for (int n = b.n - 2; n >= 32; n -= 2) {
      back = prev8(back);
      const __m256 en = _mm256_sub_ps(_mm256_add_ps(draw8(70, back), five), forty);
      ok &= ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(
          _mm256_add_ps(_mm256_mul_ps(en, en), _mm256_set1_ps(static_cast<float>(n * n))), limit, _CMP_GT_OQ)));
    }
    if (ok != 0 && b.near) {
      alignas(32) int at[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(at), _mm256_cvttps_epi32(_mm256_mul_ps(draw8(4, next8(di)), _mm256_set1_ps(16))));
      const LooseNear *r = b.near;
      const __m256 low = _mm256_setr_ps(r[at[0]].low, r[at[1]].low, r[at[2]].low, r[at[3]].low, r[at[4]].low, r[at[5]].low,
                                        r[at[6]].low, r[at[7]].low);
      const __m256 over = _mm256_setr_ps(r[at[0]].over, r[at[1]].over, r[at[2]].over, r[at[3]].over, r[at[4]].over,
                                         r[at[5]].over, r[at[6]].over, r[at[7]].over);
      const __m256 half = _mm256_mul_ps(i, _mm256_set1_ps(0.5f));
      ok &= ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_add_ps(ki, _mm256_mul_ps(half, low)), over, _CMP_GT_OQ)));
    }
    bits |= static_cast<std::uint64_t>(ok) << j;
  }
  return b.n > 30 ? bits : 0;
}

std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d) {
  static const bool wide = carve::best_isa() == carve::Isa::avx2;
  return wide ? first_tests_avx2(b, d) : first_tests_plain(b, d);
}

// The plain loop's operations lane by lane, as first_tests_avx2 has them:
// a lane's advance, candidate and state are taken where it first places,
// and the candidate, in [5, 75], truncates to its cell; the gate's bounds
// are loaded by place and eighth and compared in single precision, as
// the plain loop compares them.
__attribute__((target("avx2"))) std::uint64_t first_stars_avx2(const Gate &g, std::uint32_t d1, int where[first_star_lanes]) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 forty = _mm256_set1_ps(40), five = _mm256_set1_ps(5), limit = _mm256_set1_ps(1600);
  alignas(32) float ki_of[first_star_lanes], half_of[first_star_lanes];
  alignas(32) int row[first_star_lanes];
  std::uint64_t sized = 0;
  const Gate::Row *const rows = g.rows.data();
  // Eight stars at a time to their size, and where the stars of the right
  // size find their phase's near bounds, fetched ahead.
  for (int q = 0; q < first_star_lanes; q += 8) {
    const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(d1 + static_cast<std::uint32_t>(q))), lanes);
    __m256i d = next8(next8(s)), dk = _mm256_setzero_si256();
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
      dk = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(dk), _mm256_castsi256_ps(d), here));
      got = _mm256_or_ps(got, here);
      d = next8(d);
    }
    const __m256i cc = _mm256_cvttps_epi32(I);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(k, _mm256_set1_epi32(71)), _mm256_sub_epi32(cc, _mm256_set1_epi32(5)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(where + q), at);
    const __m256i eighth = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(I, _mm256_cvtepi32_ps(cc)), _mm256_set1_ps(8)));
    const __m256i part = _mm256_add_epi32(_mm256_slli_epi32(at, 3), eighth);
    const __m256i dr = next8(dk), di = next8(dr);
    const __m256 kr = _mm256_add_ps(draw8(2, dr), _mm256_set1_ps(1));
    const __m256 i = _mm256_add_ps(draw8(8, di), _mm256_sub_ps(_mm256_set1_ps(12), kr));
    const __m256 ki = _mm256_add_ps(kr, i), half = _mm256_mul_ps(i, _mm256_set1_ps(0.5f));
    alignas(32) int at_part[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at_part), part);
    const __m256 need = lanes_at(g.need, at_part), most = lanes_at(g.most, at_part);
    const unsigned ok = static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(
        _mm256_cmp_ps(_mm256_add_ps(ki, half), need, _CMP_GE_OQ), _mm256_cmp_ps(_mm256_sub_ps(ki, half), most, _CMP_LE_OQ))));
    sized |= std::uint64_t{ok} << q;
    if (ok == 0) continue;
    _mm256_store_ps(ki_of + q, ki), _mm256_store_ps(half_of + q, half);
    const __m256 F = draw8(4, next8(di));
    _mm256_store_si256(reinterpret_cast<__m256i *>(row + q), _mm256_cvttps_epi32(_mm256_mul_ps(F, _mm256_set1_ps(16))));
    for (unsigned left = ok; left != 0; left &= left - 1) {
      const int lane = std::countr_zero(left);
      row[q + lane] += g.rows_at[at_part[lane]];
      _mm_prefetch(reinterpret_cast<const char *>(rows + row[q + lane]), _MM_HINT_T0);
    }
  }
  // The near bounds of each star of the right size, one by one, which
  // the fetches ahead have mostly brought in by now.
  std::uint64_t pass = sized;
  for (std::uint64_t left = sized; left != 0; left &= left - 1) {
    const int lane = std::countr_zero(left);
    if (breaks(rows[row[lane]], ki_of[lane], half_of[lane])) pass &= ~(std::uint64_t{1} << lane);
  }
  return pass;
}

std::uint64_t first_stars(const Gate &g, std::uint32_t d, int where[first_star_lanes]) {
  static const bool wide = carve::best_isa() == carve::Isa::avx2;
  return wide ? first_stars_avx2(g, d, where) : first_stars_plain(g, d, where);
}
#else
std::uint64_t first_tests_avx2(const FirstBounds &b, std::uint32_t d) { return first_tests_plain(b, d); }
std::uint64_t first_tests(const FirstBounds &b, std::uint32_t d) { return first_tests_plain(b, d); }
std::uint64_t first_stars_avx2(const Gate &g, std::uint32_t d, int where[first_star_lanes]) { return first_stars_plain(g, d, where); }
std::uint64_t first_stars(const Gate &g, std::uint32_t d, int where[first_star_lanes]) { return first_stars_plain(g, d, where); }
#endif

}  // namespace ringstar::decode::scan
