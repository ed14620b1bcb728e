// The premises the band carver rests on, checked over its whole tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "layout/carve/tables.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "layout/star_math.h"
#include "reference_steps.h"

namespace {

namespace carve = ringstar::carve;

// Radii below D, counted over the radius steps recomputed exactly.
int count_below(float D) {
  static const std::vector<float> radii = reference::ref_radii();
  int n = 0;
  while (n < carve::steps && radii[n] < D) ++n;
  return n;
}

// The tables' radii, accumulators and angles are the step sequences,
// recomputed with exact arithmetic, and their sines and cosines.
TEST(CarveTables, TablesHoldTheExactStepSequences) {
  const carve::Tables &tab = carve::tables();
  const std::vector<float> r = reference::ref_radii(), B = reference::ref_B();
  for (int j = 0; j < carve::steps; ++j) {
    ASSERT_EQ(tab.r[j], r[j]) << "radius step " << j;
    ASSERT_EQ(tab.rd[j], static_cast<double>(r[j])) << "radius step " << j;
  }
  for (int p = 0; p < carve::passes; ++p) {
    ASSERT_EQ(tab.B[p], B[p]) << "pass " << p;
    const double theta = reference::ref_theta(B[p]);
    EXPECT_EQ(tab.sin_theta[p], std::sin(theta)) << "pass " << p;
    EXPECT_EQ(tab.cos_theta[p], std::cos(theta)) << "pass " << p;
    EXPECT_EQ(tab.sinB[p], static_cast<float>(std::sin(static_cast<double>(B[p])))) << "pass " << p;
    EXPECT_EQ(tab.cosB[p], static_cast<float>(std::cos(static_cast<double>(B[p])))) << "pass " << p;
  }
}

// Every step of every pass: the band its row offset names holds it, the
// offset is the same halved in single precision, and for every generation
// row the centre-row arithmetic of the plain loop lands on the band's row.
TEST(CarveTables, BandRowsMatchTheCentreRowArithmetic) {
  const carve::Tables &tab = carve::tables();
  for (int p = 0; p < carve::passes; ++p) {
    const double s = tab.sin_theta[p];
    for (int j = 0; j < carve::steps; ++j) {
      const int row = carve::row_offset(tab, s, j);
      const carve::Band &band = tab.band[tab.band_start[p] + (row < 0 ? -row : row)];
      ASSERT_TRUE(band.a <= j && j <= band.b) << "pass " << p << " step " << j;
      const float yoff = ringstar::step::yoff(tab.r[j], s);
      // The offset as the four-wide tips find it, halved in single precision.
      ASSERT_EQ(static_cast<int>(std::floor(yoff * 0.5f)), row) << "pass " << p << " step " << j;
      for (int t = 0; t < ringstar::ring_rows; ++t) {
        const int want = ringstar::step::row(t + 44, yoff);
        ASSERT_EQ(want, (t + 44 + band.row) % 64) << "pass " << p << " step " << j << " t " << t;
      }
    }
  }
}

// Along every pass the column product double(r) * cos theta moves the same
// way at every step and by less than one, so the columns trunc(u + I) of a
// band's steps leave no column out between those of its ends; and first_u
// and last_u hold the products at each band's ends.
TEST(CarveTables, ColumnsStepByLessThanOne) {
  const carve::Tables &tab = carve::tables();
  for (int p = 0; p < carve::passes; ++p) {
    const double c = tab.cos_theta[p];
    for (int j = 0; j + 1 < carve::steps; ++j) {
      const double step = tab.rd[j + 1] * c - tab.rd[j] * c;
      ASSERT_TRUE(c > 0 ? step >= 0 : step <= 0) << "pass " << p << " step " << j;
      ASSERT_LT(std::fabs(step), 0.999) << "pass " << p << " step " << j;
    }
    for (int q = tab.band_start[p]; q < tab.band_start[p + 1]; ++q) {
      ASSERT_EQ(tab.rd[tab.band[q].a] * c, tab.first_u[q]) << "pass " << p << " band " << q;
      ASSERT_EQ(tab.rd[tab.band[q].b] * c, tab.last_u[q]) << "pass " << p << " band " << q;
    }
  }
}

// Neighbouring passes with bands in one row blank columns that touch or
// overlap, for centre columns across the range, so that a run of them
// blanks one span: the extents are less than 0.999 apart, and the columns
// taken step by step from the plain loop's arithmetic touch.
TEST(CarveTables, NeighbouringBandsTouch) {
  const carve::Tables &tab = carve::tables();
  ASSERT_TRUE(tab.runs_touch);
  const auto band = [&](int p, int row) -> const carve::Band * {
    for (int q = tab.band_start[p]; q < tab.band_start[p + 1]; ++q)
      if (tab.band[q].row == row) return &tab.band[q];
    return nullptr;
  };
  const auto columns = [&](int p, const carve::Band &b, double I, int &lo, int &hi) {
    lo = 1000, hi = -1000;
    for (int j = b.a; j <= b.b; ++j) {
      const int col = static_cast<int>(tab.rd[j] * tab.cos_theta[p] + I);
      lo = std::min(lo, col), hi = std::max(hi, col);
    }
  };
  int pairs = 0;
  for (int p = 1; p < carve::passes; ++p)
    for (int row = -16; row < 16; ++row) {
      const carve::Band *before = band(p - 1, row), *now = band(p, row);
      if (before == nullptr || now == nullptr) continue;
      ++pairs;
      const carve::Extent e1 = carve::extent(tab, row + 16, p - 1), e2 = carve::extent(tab, row + 16, p);
      ASSERT_LT(std::max(e1.lo, e2.lo) - std::min(e1.hi, e2.hi), 0.999) << "pass " << p << " row " << row;
      for (double I : {5.0, 5.001, 5.25, 5.5, 5.75, 5.999, 40.3, 74.9}) {
        int lo1, hi1, lo2, hi2;
        columns(p - 1, *before, I, lo1, hi1);
        columns(p, *now, I, lo2, hi2);
        ASSERT_LE(std::max(lo1, lo2), std::min(hi1, hi2) + 1) << "pass " << p << " row " << row << " I " << I;
      }
    }
  EXPECT_GT(pairs, 5000);
}

// The count of radii below D, at every radius and its neighbouring floats,
// where a wrong bracket would show, and at random values.
TEST(CarveTables, StepCountIsTheCountOfRadiiBelow) {
  const carve::Tables &tab = carve::tables();
  std::vector<float> values = {0.0f, -0.0f, -1.0f, 1e-30f, 31.5f, 40.0f,
                               std::numeric_limits<float>::infinity()};
  for (int j = 0; j < carve::steps; ++j) {
    float up = tab.r[j], down = tab.r[j];
    for (int n = 0; n < 4; ++n) {
      values.push_back(up), values.push_back(down);
      up = std::nextafter(up, 100.0f), down = std::nextafter(down, -100.0f);
    }
    ASSERT_LT(std::fabs(tab.rd[j] - j / 10.0), 0.01) << "radius step " << j;
  }
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> any(0, 31.5f);
  for (int n = 0; n < 100000; ++n) values.push_back(any(gen));
  for (float D : values)
    EXPECT_EQ(D < 31.5f ? count_below(D) : carve::steps, carve::step_count(tab, D)) << "D = " << D;
}

// From step 19 on the radii are three straight pieces, starting at 19, 41
// and 82: each radius recomputed exactly lies on its piece's line, and the
// single-precision line stays within radius_slack of it.
TEST(CarveTables, RadiusPiecesAreStraightLines) {
  const carve::Tables &tab = carve::tables();
  const std::vector<float> r = reference::ref_radii();
  EXPECT_EQ(tab.piece.start[0], 19);
  EXPECT_EQ(tab.piece.start[1], 41);
  EXPECT_EQ(tab.piece.start[2], 82);
  for (int j = 19; j < carve::steps; ++j) {
    const int n = carve::piece_of(tab, j), s = tab.piece.start[n];
    ASSERT_EQ(static_cast<double>(r[s]) + (j - s) * static_cast<double>(tab.piece.slope[n]), static_cast<double>(r[j]))
        << "radius step " << j;
    ASSERT_LE(std::fabs(static_cast<double>(carve::approx_radius(tab, j)) - static_cast<double>(r[j])),
              carve::radius_slack)
        << "radius step " << j;
  }
}

// The boundary from the angle sum stays within its slack of the plain
// loop's sine for phases across [0, 4] and every pass.
TEST(CarveTables, AngleSumSineStaysWithinItsSlack) {
  const carve::Tables &tab = carve::tables();
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> phase(0, 4);
  std::vector<float> phases = {0.0f, 4.0f, std::nextafter(4.0f, 0.0f), 1e-20f};
  for (int n = 0; n < 3000; ++n) phases.push_back(phase(gen));
  double worst = 0;
  for (float F : phases) {
    const float sF = static_cast<float>(std::sin(static_cast<double>(F)));
    const float cF = static_cast<float>(std::cos(static_cast<double>(F)));
    for (int p = 0; p < carve::passes; ++p) {
      const double exact = std::sin(static_cast<double>(F + tab.B[p]));
      worst = std::max(worst, std::fabs(exact - static_cast<double>(carve::angle_sum_sin(tab, p, sF, cF))));
    }
  }
  EXPECT_LE(worst, carve::sin_slack);
}

// Range extremes through the chains equal a plain scan, over runs of
// passes that all have a band in the row, as the carver asks for them.
TEST(CarveTables, RangeExtremesMatchAScan) {
  const carve::Tables &tab = carve::tables();
  const auto has_band = [&](int k, int p) {
    const carve::Extent e = carve::extent(tab, k, p);
    return e.lo <= e.hi;
  };
  std::mt19937 gen(3);
  int queries = 0;
  for (int k = 0; k < carve::rows; ++k)
    for (int n = 0; n < 3000; ++n) {
      const int p1 = static_cast<int>(gen() % carve::passes);
      if (!has_band(k, p1)) continue;
      const int most = n % 4 == 0 ? 8 : carve::passes;
      int p2 = p1;
      for (int left = static_cast<int>(gen() % most); left > 0 && p2 + 1 < carve::passes && has_band(k, p2 + 1);)
        ++p2, --left;
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (int p = p1; p <= p2; ++p) {
        const carve::Extent e = carve::extent(tab, k, p);
        lo = std::min(lo, e.lo), hi = std::max(hi, e.hi);
      }
      ASSERT_EQ(lo, carve::range_lo(tab, k, p1, p2)) << "row " << k << " passes " << p1 << ".." << p2;
      ASSERT_EQ(hi, carve::range_hi(tab, k, p1, p2)) << "row " << k << " passes " << p1 << ".." << p2;
      ++queries;
    }
  EXPECT_GT(queries, 10000);
}

}  // namespace
