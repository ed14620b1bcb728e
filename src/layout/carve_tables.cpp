// Builds the carver's star-independent tables once, at the first star.
#include "layout/carve_tables.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ringstar::carve {

namespace {

// First step after j0 whose row offset differs from that of j0, or steps.
// The offset is monotone in j and moves by at most one per step, so a guess
// from the straight ray is corrected by a short walk.
int band_end(const Tables &tab, double s, int j0) {
  const int row = row_offset(tab, s, j0);
  if (s == 0) return steps;
  // The ray leaves the band of `row` at radius 2 * edge / s.
  const double edge = s > 0 ? row + 1 : row;
  const double guess = 2 * edge / s * 10;
  int g = guess < steps ? static_cast<int>(guess) : steps;
  if (g <= j0) g = j0 + 1;
  while (g > j0 + 1 && row_offset(tab, s, g - 1) != row) --g;
  while (g < steps && row_offset(tab, s, g) == row) ++g;
  return g;
}

// link[p]: the nearest pass q before p (after p when forward) whose value
// is strictly better, or -1 (passes) when there is none.
template <class Better>
void chain(const double *v, std::int16_t *link, bool forward, Better better) {
  std::int16_t stack[passes];
  int top = 0;
  for (int n = 0; n < passes; ++n) {
    const int p = forward ? passes - 1 - n : n;
    while (top > 0 && !better(v[stack[top - 1]], v[p])) --top;
    link[p] = top > 0 ? stack[top - 1] : static_cast<std::int16_t>(forward ? passes : -1);
    stack[top++] = static_cast<std::int16_t>(p);
  }
}

// Extents of every band per row, the range chains, and the rows in which
// neighbouring passes' bands are a column or more apart.
void build_rows(Tables &tab) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k < rows; ++k)
    for (int p = 0; p < passes; ++p) tab.lo[k][p] = inf, tab.hi[k][p] = -inf;
  for (int p = 0; p < passes; ++p) {
    const double c = tab.cos_theta[p];
    for (int q = tab.band_start[p]; q < tab.band_start[p + 1]; ++q) {
      const Band &band = tab.band[q];
      const double u1 = tab.rd[band.a] * c, u2 = tab.rd[band.b] * c;
      tab.lo[band.row + 16][p] = std::min(u1, u2);
      tab.hi[band.row + 16][p] = std::max(u1, u2);
    }
  }
  const auto less = [](double a, double b) { return a < b; };
  const auto more = [](double a, double b) { return a > b; };
  for (int k = 0; k < rows; ++k) {
    const bool below = k >= 16;
    chain(tab.lo[k], tab.lo_link[k], !below, less);
    chain(tab.hi[k], tab.hi_link[k], below, more);
  }
  // Columns are trunc(u + I); two extents less than one apart give columns
  // that touch or overlap, so the bands of a run of passes blank one span.
  int nb = 0;
  for (int p = 0; p < passes; ++p) {
    tab.break_start[p] = nb;
    if (p == 0) continue;
    for (int k = 0; k < rows; ++k) {
      const double gap = std::max(tab.lo[k][p - 1], tab.lo[k][p]) - std::min(tab.hi[k][p - 1], tab.hi[k][p]);
      if (gap >= 0.999 && tab.lo[k][p - 1] != inf && tab.lo[k][p] != inf)
        tab.breaks[nb++] = static_cast<std::int8_t>(k);
    }
  }
  tab.break_start[passes] = nb;
  for (int p = 0; p < passes + 7; ++p)
    tab.has_breaks[p] = p < passes && tab.break_start[p] != tab.break_start[p + 1];
}

void build(Tables &tab) {
  float r = 0;
  for (int j = 0; j < steps; ++j) {
    tab.r[j] = r;
    tab.rd[j] = static_cast<double>(r);
    tab.r_pad[j + 1] = r;
    r = static_cast<float>(static_cast<double>(r) + 0.1);
  }
  tab.r_pad[0] = -std::numeric_limits<float>::infinity();
  tab.r_pad[steps + 1] = tab.r_pad[steps + 2] = std::numeric_limits<float>::infinity();
  float B = -0.05f;
  int nb = 0;
  for (int p = 0; p < passes; ++p) {
    B = static_cast<float>(static_cast<double>(B) + 0.05);
    tab.B[p] = B;
    tab.sinB[p] = std::sin(static_cast<double>(B));
    tab.cosB[p] = std::cos(static_cast<double>(B));
    const double theta = static_cast<double>(B / 5);
    const double s = std::sin(theta);
    tab.sin_theta[p] = s;
    tab.cos_theta[p] = std::cos(theta);
    tab.band_start[p] = nb;
    for (int j = 0; j < steps;) {
      const int e = band_end(tab, s, j);
      const int row = row_offset(tab, s, j);
      // At most 17 bands a pass, each one row further out than the last.
      const int expect = nb - tab.band_start[p];
      if (nb == passes * 20 || (row != expect && row != -expect)) std::abort();
      std::memset(tab.band_of[p] + j, expect, static_cast<std::size_t>(e - j));
      tab.band[nb++] = Band{static_cast<std::int16_t>(j), static_cast<std::int16_t>(e - 1),
                            static_cast<std::int8_t>(row)};
      j = e;
    }
  }
  tab.band_start[passes] = nb;
  build_rows(tab);
}

}  // namespace

const Tables &tables() {
  static const Tables *tab = [] {
    static Tables storage;
    build(storage);
    return &storage;
  }();
  return *tab;
}

}  // namespace ringstar::carve
