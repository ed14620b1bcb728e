// Builds the carver's star-independent tables once, at the first star.
#include "layout/carve/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "layout/star_math.h"

namespace ringstar::carve {

namespace {

// First step after j0, whose row offset is row, with a different offset, or
// steps. The offset is monotone in j and moves by at most one per step, so
// a guess from the straight ray is corrected by a short walk.
int band_end(const Tables &tab, double s, int j0, int row) {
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

// link[p] for the passes p listed in order: the nearest listed pass before
// p (after p when forward) whose value is strictly better, or -1 (passes)
// when there is none.
template <class Better>
void chain(const double *v, const std::int16_t *list, int count, std::int16_t *link, bool forward,
           std::int16_t *stack, Better better) {
  int top = 0;
  for (int n = 0; n < count; ++n) {
    const int p = list[forward ? count - 1 - n : n];
    while (top > 0 && !better(v[stack[top - 1]], v[p])) --top;
    link[p] = top > 0 ? stack[top - 1] : static_cast<std::int16_t>(forward ? passes : -1);
    stack[top++] = static_cast<std::int16_t>(p);
  }
}

// What building a row's chains works in: static rather than on the stack,
// which a library call keeps small; the tables are built once, by one
// thread, under the guard of their static.
struct RowScratch {
  double lo[passes], hi[passes];  // the row's extents by pass
  std::int16_t list[passes];  // the passes with a band in the row, in order
  std::int16_t stack[passes];  // chain's stack
};

// The range chains of every row, and whether neighbouring passes' bands in
// a row ever lie a column or more apart. Passes without a band in a row
// never join a run there; they are left out of its chains.
void build_rows(Tables &tab) {
  static RowScratch scratch;
  double *const lo = scratch.lo, *const hi = scratch.hi;
  std::int16_t *const list = scratch.list;
  tab.runs_touch = true;
  for (int k = 0; k < rows; ++k) {
    int count = 0;
    for (int p = 0; p < passes; ++p) {
      tab.lo_link[k][p] = -1, tab.hi_link[k][p] = passes;
      const Extent e = extent(tab, k, p);
      if (!(e.lo <= e.hi)) continue;
      lo[p] = e.lo, hi[p] = e.hi;
      // Columns are trunc(u + I); two extents less than one apart give
      // columns that touch or overlap, so the bands of a run of passes
      // blank one span.
      if (count > 0 && list[count - 1] == p - 1 &&
          !(std::max(lo[p - 1], lo[p]) - std::min(hi[p - 1], hi[p]) < 0.999))
        tab.runs_touch = false;
      list[count++] = static_cast<std::int16_t>(p);
    }
    const bool below = k >= 16;
    chain(lo, list, count, tab.lo_link[k], !below, scratch.stack, [](double a, double b) { return a < b; });
    chain(hi, list, count, tab.hi_link[k], below, scratch.stack, [](double a, double b) { return a > b; });
  }
}

// The radius pieces from step 19 on: a piece runs while the radius steps by
// the same amount, and the next starts at the step where it changes. Aborts
// if there are more than three or the single-precision line strays.
void build_pieces(Tables &tab) {
  Tables::Pieces &pc = tab.piece;
  int n = 0;
  pc.start[0] = 19;
  for (int j = 20; j + 1 < steps; ++j)
    if (tab.r[j] - tab.r[j - 1] != tab.r[pc.start[n] + 1] - tab.r[pc.start[n]]) {
      if (++n == 3) std::abort();
      pc.start[n] = j;
    }
  if (n != 2) std::abort();
  for (int k = 0; k < 3; ++k) {
    const float slope = tab.r[pc.start[k] + 1] - tab.r[pc.start[k]];
    pc.slope[k] = slope;
    pc.base[k] = tab.r[pc.start[k]] - static_cast<float>(pc.start[k]) * slope;
  }
  for (int j = 19; j < steps; ++j)
    if (!(std::fabs(static_cast<double>(approx_radius(tab, j)) - tab.rd[j]) <= radius_slack)) std::abort();
}

void build(Tables &tab) {
  float r = 0;
  for (int j = 0; j < steps; ++j) {
    tab.r[j] = r;
    tab.rd[j] = static_cast<double>(r);
    r = step::next_radius(r);
  }
  float B = step::B_start;
  int nb = 0;
  for (int p = 0; p < passes; ++p) {
    B = step::next_B(B);
    tab.B[p] = B;
    tab.sinB[p] = static_cast<float>(std::sin(static_cast<double>(B)));
    tab.cosB[p] = static_cast<float>(std::cos(static_cast<double>(B)));
    const step::Direction dir = step::direction(step::theta(B));
    const double s = dir.s;
    tab.sin_theta[p] = s;
    tab.cos_theta[p] = dir.c;
    tab.band_start[p] = nb;
    for (int j = 0; j < steps;) {
      const int row = row_offset(tab, s, j);
      const int e = band_end(tab, s, j, row);
      // At most 17 bands a pass, each one row further out than the last.
      const int expect = nb - tab.band_start[p];
      if (nb == passes * 20 || (row != expect && row != -expect)) std::abort();
      tab.first_u[nb] = tab.rd[j] * tab.cos_theta[p];
      tab.last_u[nb] = tab.rd[e - 1] * tab.cos_theta[p];
      tab.band[nb++] = Band{static_cast<std::int16_t>(j), static_cast<std::int16_t>(e - 1),
                            static_cast<std::int8_t>(row)};
      j = e;
    }
  }
  tab.band_start[passes] = nb;
  build_rows(tab);
  build_pieces(tab);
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
