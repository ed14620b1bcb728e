// The quick step counts of every pass against the plain loop's boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layout/carve/counts.h"
#include "layout/star_math.h"

namespace {

namespace carve = ringstar::carve;

struct Star {
  float F;
  double A, R;
};

using Counter = bool (*)(const carve::Tables &, float, double, double, int *);

namespace step = ringstar::step;

// Steps the plain loop takes along a pass with boundary D: the radii from
// the radius step that lie below D, counted one by one.
int plain_count(float D) {
  static const std::vector<float> radii = [] {
    std::vector<float> r;
    for (float x = 0; r.size() < 400; x = step::next_radius(x)) r.push_back(x);
    return r;
  }();
  int n = 0;
  while (n < static_cast<int>(radii.size()) && D > radii[n]) ++n;
  return n;
}

// The counts as the plain loop gives them, from its own accumulator and
// boundary pass by pass, or false where one is 0 or beyond the radius the
// quick counts cover.
bool exact_counts(const Star &s, std::vector<int> &count) {
  const int limit = plain_count(carve::max_radius);
  float B = step::B_start;
  for (int p = 0; p < carve::passes; ++p) {
    B = step::next_B(B);
    count[p] = plain_count(step::boundary(s.F, B, s.A, s.R));
    if (count[p] == 0 || count[p] > limit) return false;
  }
  return true;
}

void expect_exact(Counter counter, const char *name, const std::vector<Star> &stars) {
  const carve::Tables &tab = carve::tables();
  std::vector<int> want(carve::passes), got(carve::passes);
  int failures = 0;
  for (const Star &s : stars) {
    const bool in_range = exact_counts(s, want);
    const bool ok = counter(tab, s.F, s.A, s.R, got.data());
    std::ostringstream where;
    where.precision(17);
    where << name << " F=" << s.F << " A=" << s.A << " R=" << s.R;
    if (ok != in_range) {
      ADD_FAILURE() << where.str() << ": in range " << in_range << ", counted " << ok;
      ++failures;
    } else if (ok) {
      for (int p = 0; p < carve::passes; ++p)
        if (want[p] != got[p]) {
          ADD_FAILURE() << where.str() << " pass " << p << ": exact " << want[p] << ", quick " << got[p];
          ++failures;
          break;
        }
    }
    if (failures >= 10) return;
  }
}

// Stars whose boundary at one pass sits on a radius or a few floats from
// it, where the quick count must hand over to the exact one; the edges of
// A and R; and stars spread over the drawn ranges.
std::vector<Star> stars() {
  const carve::Tables &tab = carve::tables();
  std::vector<Star> all;
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> phase(0, 4);
  std::uniform_real_distribution<double> depth(4.5, 9.5), mean(12, 20);
  for (int n = 0; n < 3000; ++n) {
    const float F = phase(gen);
    const double A = depth(gen);
    const int p = static_cast<int>(gen() % carve::passes);
    const double s = std::sin(static_cast<double>(F + tab.B[p]));
    const int j = 30 + static_cast<int>(gen() % 260);
    double R = tab.rd[j] - s * A;
    for (int step = static_cast<int>(gen() % 9) - 4; step != 0; step += step < 0 ? 1 : -1)
      R = std::nextafter(R, step < 0 ? 0.0 : 100.0);
    all.push_back({F, A, R});
  }
  for (float F : {0.0f, 4.0f, std::nextafter(4.0f, 0.0f)})
    for (double A : {0.0, 4.5, 9.5, std::nextafter(10.0, 0.0)})
      for (double R : {12.0, 20.0, 0.0, 0.25, 29.8, 30.5, 40.0}) all.push_back({F, A, R});
  for (int n = 0; n < 3000; ++n) all.push_back({phase(gen), depth(gen), mean(gen)});
  return all;
}

TEST(CarveCounts, ScalarCountsAreExact) { expect_exact(carve::step_counts_scalar, "scalar", stars()); }

#if defined(RINGSTAR_SSE2)
TEST(CarveCounts, PairedCountsAreExact) { expect_exact(carve::step_counts_sse2, "sse2", stars()); }
#endif

#if defined(RINGSTAR_SIMD128)
TEST(CarveCounts, WasmVectorCountsAreExact) { expect_exact(carve::step_counts_simd128, "simd128", stars()); }
#endif

#if defined(RINGSTAR_X86)
TEST(CarveCounts, EightWideCountsAreExact) {
  if (!carve::supported(carve::Isa::avx2)) GTEST_SKIP() << "no AVX2 on this CPU";
  expect_exact(carve::step_counts_avx2, "avx2", stars());
}
#endif

}  // namespace
