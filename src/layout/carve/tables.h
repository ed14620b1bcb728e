// Star-independent tables of the carver: angles, radius steps, row bands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "layout/star_math.h"

namespace ringstar::carve {

inline constexpr int passes = 641;  // directions that carve
inline constexpr int steps = 320;  // radius steps tabulated; r[319] > 31.8 > any boundary
inline constexpr int rows = 32;  // row offsets -16 .. 15, indexed by offset + 16

// One stretch of radius steps a..b (inclusive) of a direction that share a
// row offset from the centre row. Along a direction the bands run through
// the offsets 0, 1, 2, ... or 0, -1, -2, ... in order.
struct Band {
  std::int16_t a, b;
  std::int8_t row;
};

struct Tables {
  float r[steps];  // radius sequence: r[0] = 0, r[j+1] = single(double(r[j]) + 0.1)
  double rd[steps];  // the same radii widened to double
  float B[passes];  // boundary accumulator of each carving pass
  float sinB[passes], cosB[passes];  // sin and cos of double(B), rounded to single
  double sin_theta[passes], cos_theta[passes];  // of theta = double(single(B / 5))
  int band_start[passes + 1];  // bands of pass p: band[band_start[p] .. band_start[p+1])
  Band band[passes * 20];  // 7004 used; a pass has at most 17

  // Chains for range minima and maxima over passes of the extents below.
  // For rows below the centre (offset >= 0) lo_link[p] is the nearest pass
  // before p with a smaller lo (-1 if none) and hi_link[p] the nearest after
  // p with a larger hi (passes if none); above the centre the directions swap.
  std::int16_t lo_link[rows][passes], hi_link[rows][passes];
  // Whether the bands of neighbouring passes in one row always lie less
  // than one column apart, so that a run of them blanks one span. The
  // directions are 0.01 radians apart and the radii below 32, so they do;
  // the carver checks rather than assumes it.
  bool runs_touch;
  // The radii from step 19 on as three straight pieces: inside a binade of
  // floats every radius step adds the same amount, so radius j of piece n
  // is r[start[n]] + (j - start[n]) * slope[n], exactly; in single
  // precision, base[n] + j * slope[n] is within radius_slack of it.
  struct Pieces {
    int start[3];  // first step of each piece: 19, 41 and 82
    float base[3];  // r[start[n]] - start[n] * slope[n], in single
    float slope[3];  // the amount each step of the piece adds
  } piece;
  // first_u[q] and last_u[q]: double(r) * cos theta at the first and the
  // last step of band q. A last band's span starts at first_u.
  double first_u[passes * 20], last_u[passes * 20];
};

// The tables, built on first use: under a millisecond in a fresh process.
const Tables &tables();

// sin(double(single(F + B[p]))) is within sin_slack of angle_sum_sin while
// |F + B[p]| < 64 and sinF, cosF are sin F and cos F rounded to single:
// the single-precision sum F + B[p] is within 2^-19 of the real one and
// the sine's slope is at most 1; the four factors are each within 2^-25
// of their sines and cosines, and the two products and their sum round by
// at most 2^-25, 2^-25 and 2^-24, which adds up to 2^-22.
inline constexpr double sin_slack = 0x1p-19 + 0x1p-22 + 0x1p-40;
inline float angle_sum_sin(const Tables &tab, int p, float sinF, float cosF) {
  return sinF * tab.cosB[p] + cosF * tab.sinB[p];
}

// Radius step j, 19 <= j < steps, in single precision from its piece.
inline constexpr double radius_slack = 0x1p-17;
inline int piece_of(const Tables &tab, int j) { return (j >= tab.piece.start[1]) + (j >= tab.piece.start[2]); }
inline float approx_radius(const Tables &tab, int j) {
  const int n = piece_of(tab, j);
  return tab.piece.base[n] + static_cast<float>(j) * tab.piece.slope[n];
}

// Row offset from the centre row of radius step j along a direction with
// sine s: floor(double(single(double(r[j]) * s)) * 0.5).
inline int row_offset(const Tables &tab, double s, int j) {
  const double half = static_cast<double>(step::yoff(tab.r[j], s)) * 0.5;
  const int row = static_cast<int>(half);
  return row - (half < row);
}

// Number of radius steps a direction with boundary D takes: the count of j
// with r[j] < D, for D below 31.5; from 31.5 on it returns steps, which the
// carver takes as out of its range. The radii stay within 0.01 of j / 10,
// so with m the integer nearest 10 D every r[j] with j < m lies below D and
// every one with j > m above it: the count is m or m + 1.
inline int nearest_step(float D) { return static_cast<int>(D * 10.0f + 0.5f); }
inline int step_count(const Tables &tab, float D) {
  if (!(D > 0)) return 0;
  if (!(D < 31.5f)) return steps;
  const int m = nearest_step(D);
  return m + (tab.r[m] < D);
}

// Extent of the band of pass p with row index k (row offset k - 16): the
// smallest and largest of double(r) * cos theta over its steps, +inf and
// -inf when the pass has no such band.
struct Extent {
  double lo, hi;
};
// The products along a band are monotone: its ends are the extremes.
inline int band_of(const Tables &tab, int k, int p) { return tab.band_start[p] + (k < 16 ? 16 - k : k - 16); }
inline double band_lo(const Tables &tab, int q) { return std::min(tab.first_u[q], tab.last_u[q]); }
inline double band_hi(const Tables &tab, int q) { return std::max(tab.first_u[q], tab.last_u[q]); }
inline Extent extent(const Tables &tab, int k, int p) {
  const int q = band_of(tab, k, p);
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (q >= tab.band_start[p + 1] || tab.band[q].row != k - 16) return {inf, -inf};
  return {band_lo(tab, q), band_hi(tab, q)};
}

// Smallest lo and largest hi of row index k over passes p1..p2, which all
// have a band in the row.
inline double range_lo(const Tables &tab, int k, int p1, int p2) {
  const std::int16_t *link = tab.lo_link[k];
  int m;
  if (k >= 16) {
    for (m = p2; link[m] >= p1;) m = link[m];
  } else {
    for (m = p1; link[m] <= p2;) m = link[m];
  }
  return band_lo(tab, band_of(tab, k, m));
}
inline double range_hi(const Tables &tab, int k, int p1, int p2) {
  const std::int16_t *link = tab.hi_link[k];
  int m;
  if (k >= 16) {
    for (m = p1; link[m] <= p2;) m = link[m];
  } else {
    for (m = p2; link[m] >= p1;) m = link[m];
  }
  return band_hi(tab, band_of(tab, k, m));
}

}  // namespace ringstar::carve
