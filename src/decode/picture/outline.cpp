// One eighth of the first star's outline: its bounds from the picture, and a star held to them.
#include "decode/picture/scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ringstar::decode::scan {

namespace {

// Least radius at which a ray from any centre in [I0, I1] on the centre
// row can land in the cell (col, dy rows from the centre), in units where
// the rows are halved as the carver halves them: a bound from below, with
// room for the rounding of the row offset.
double reach(int col, long dy, float I0, float I1) {
  const double u0 = (col == 0 ? -1.0 : col) - I1, u1 = col + 1.0 - I0;
  const double v0 = 2.0 * static_cast<double>(dy) - 0.01, v1 = 2.0 * static_cast<double>(dy) + 2.01;
  const double du = u0 > 0 ? u0 : u1 < 0 ? -u1 : 0;
  const double dv = v0 > 0 ? v0 : v1 < 0 ? -v1 : 0;
  return std::sqrt(du * du + dv * dv);
}

// Share of the draws N(2), N(8) on a grid whose star has R + A >= need
// and R - A <= least: how likely a state of the part is to fit, roughly.
double share_of(double need, double least) {
  int in = 0;
  for (int u = 0; u < 16; ++u)
    for (int v = 0; v < 64; ++v) {
      const float k = step::param_k((u + 0.5f) / 8), i = step::param_i((v + 0.5f) / 8, k);
      const double R = step::mean_radius(k, i), A = step::arm_depth(i);
      in += R + A >= need && R - A <= least;
    }
  return in / 1024.0;
}

// What the outline's steps read: the lines seen, the root, and how the
// picture bounds the outline.
struct Shape {
  const Sight &seen;
  const Root &root;
  Outline::Use use;
  long centre;  // the centre line
  int base, r0;  // the centre row base of the carve, and its ring row
  bool lenient() const { return use == Outline::robust; }  // only cells one changed cell cannot fake
  // A changed cell can look like a lone blank or a lone open cell: the
  // robust tables only count a blank with two blank neighbours, and only
  // bound a ray at an open cell whose next cell along the ray is open too.
  bool counts(long l, int c) const {
    if (!lenient()) return true;
    int around = 0;
    for (const auto &[dl, dc] : {std::pair{-1L, 0}, {1L, 0}, {0L, -1}, {0L, 1}}) around += seen.at(l + dl, c + dc) == Sight::blank;
    return around >= 2;
  }
  // The cells seen open on the lines the star reaches, but for the two it
  // reopens: bit c of word c / 64 of the line centre + offset, offsets -16
  // to 15 at index offset + 16.
  std::array<std::array<std::uint64_t, 2>, carve::rows> open{};
};

// The shape of a star at root.
Shape shape_of(const Sight &seen, const Root &root, Outline::Use use) {
  Shape sh{seen, root, use, root.line(), root.base(), root.base() % 64};
  for (int k = 0; k < carve::rows; ++k) {
    const long line = sh.centre + k - 16;
    for (int c = 0; c < 79; ++c)
      if (seen.at(line, c) == Sight::open && !root.reopens(line, c)) sh.open[static_cast<std::size_t>(k)][static_cast<std::size_t>(c / 64)] |= std::uint64_t{1} << (c % 64);
  }
  return sh;
}

// The star reaches 15 lines up from its centre, and nothing carves the
// lines between the head and its top: a blank cell there leaves no star.
bool blank_above_star(const Shape &sh) {
  if (sh.use == Outline::none) return false;
  for (long l = 5; l <= std::min(sh.centre - 16, sh.seen.lines()); ++l)
    for (int c = 0; c < 79; ++c)
      if (sh.seen.at(l, c) == Sight::blank && sh.counts(l, c)) return true;
  return false;
}

// A blank cell of the star's own lines: where it lies, the least radius
// at which the star reaches it, and its direction from the centre.
struct Key {
  long line;
  int col;
  double reach, angle;
};

// The blank cells of the star's own lines, from its top to its centre.
std::vector<Key> own_blanks(const Shape &sh, float I0, float I1) {
  std::vector<Key> blanks;
  for (long l = std::max(5L, sh.centre - 15); l <= std::min(sh.centre, sh.seen.lines()); ++l)
    for (int c = 0; c < 79; ++c)
      if (sh.seen.at(l, c) == Sight::blank && sh.counts(l, c)) {
        const double du = c + 0.5 - (I0 + I1) / 2, dv = 2.0 * static_cast<double>(l - sh.centre) + 1;
        blanks.push_back({l, c, reach(c, l - sh.centre, I0, I1), std::atan2(dv, du)});
      }
  return blanks;
}

// The farthest blank cells, no two in nearly the same direction: six at
// most, each of which some pass must reach.
std::vector<Key> far_keys(std::vector<Key> blanks) {
  std::sort(blanks.begin(), blanks.end(), [](const Key &x, const Key &y) { return x.reach > y.reach; });
  std::vector<Key> keys;
  for (const Key &k : blanks) {
    if (keys.size() == 6 || k.reach < 8) break;
    bool apart = true;
    for (const Key &q : keys) apart = apart && std::fabs(std::remainder(k.angle - q.angle, 2 * M_PI)) > 0.4;
    if (apart) keys.push_back(k);
  }
  return keys;
}

// A radius step of a ray: its line, the columns of its cell for a centre
// from I0 to I1, and the radius.
struct Step {
  long line;
  int lo, hi;
  float r;
};

// The steps of pass j's ray, up to the largest radius and, downwards, to
// the lines seen, each made when asked for: the bound of a pass usually
// comes within a few steps of its start, long before the last. A step's
// line is the centre line moved by its band's row offset: the carve's
// row, trunc(base + yoff / 2) mod 64 with base an integer and the sum
// positive, lies floor(yoff / 2) rows from the centre row.
class Ray {
 public:
  Ray(const Shape &sh, int j, float I0, float I1) : tab_(passes().tab), sh_(sh), j_(j), I0_(I0), I1_(I1) {
    static const int radii = [] {  // the steps below the largest radius
      int m = 0;
      while (m < Passes::radii && carve::tables().r[m] < 29.75f) ++m;
      return m;
    }();
    end_ = radii;
    if (tab_.sin_theta[j] > 0)  // downwards: to the last line seen
      for (int q = tab_.band_start[j]; q < tab_.band_start[j + 1]; ++q)
        if (sh.centre + tab_.band[q].row > sh.seen.lines()) {
          end_ = std::min(end_, static_cast<int>(tab_.band[q].a));
          break;
        }
  }
  int end() const { return end_; }  // steps 0 to end() - 1
  // Step m; band is the band of an earlier step, or the pass's first, and
  // is moved on to step m's.
  Step at(int m, int &band) const {
    while (tab_.band[band].b < m) ++band;
    const float r = tab_.r[m];
    const int ca = step::column(r, tab_.cos_theta[j_], I0_), cb = step::column(r, tab_.cos_theta[j_], I1_);
    return {sh_.centre + tab_.band[band].row, std::min(ca, cb), std::max(ca, cb), r};
  }
  int first_band() const { return tab_.band_start[j_]; }
  int last_band() const { return tab_.band_start[j_ + 1]; }  // past the pass's bands
  const carve::Band &band(int q) const { return tab_.band[q]; }
  // The columns that the steps of band q reach for a centre from I0 to
  // I1: a column is trunc(double(r) * cos theta + I), monotone in both.
  std::pair<int, int> columns(int q) const {
    const double u0 = std::min(tab_.first_u[q], tab_.last_u[q]), u1 = std::max(tab_.first_u[q], tab_.last_u[q]);
    return {static_cast<int>(u0 + static_cast<double>(I0_)), static_cast<int>(u1 + static_cast<double>(I1_))};
  }

 private:
  const carve::Tables &tab_;
  const Shape &sh_;
  int j_;
  float I0_, I1_;
  int end_;
};

// Whether every cell of the step is seen open, and not reopened.
bool all_open(const Shape &sh, const Step &e) {
  if (e.lo < 0 || e.hi > 78) return false;
  const auto &w = sh.open[static_cast<std::size_t>(e.line - sh.centre + 16)];
  for (int col = e.lo; col <= e.hi; ++col)
    if (!(w[static_cast<std::size_t>(col / 64)] >> (col % 64) & 1)) return false;
  return true;
}

// Whether some cell from column lo to hi of the line at offset k is seen
// open (and not reopened).
bool any_open(const Shape &sh, int k, int lo, int hi) {
  lo = std::max(lo, 0), hi = std::min(hi, 78);
  const auto &w = sh.open[static_cast<std::size_t>(k + 16)];
  for (int word = lo / 64; word <= hi / 64 && lo <= hi; ++word) {
    const int a = std::max(lo, word * 64) - word * 64, b = std::min(hi, word * 64 + 63) - word * 64;
    const std::uint64_t bits = (b == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (b + 1)) - 1) & ~((std::uint64_t{1} << a) - 1);
    if (w[static_cast<std::size_t>(word)] & bits) return true;
  }
  return false;
}

// Along pass j's ray: the keys it meets, each with its radius there, go
// to the part's covers; the first step in open cells (robustly, two of
// them running) bounds the pass's boundary. Returns the bound, infinite
// if none. A band of steps whose columns hold no open cell and no key not
// met yet, as inside the hole, is passed over whole, unless by_steps.
float bound_pass(const Shape &sh, int j, const Ray &ray, const std::vector<Key> &keys, Outline::Part &part, bool by_steps) {
  std::array<bool, 6> met{};
  for (int q = ray.first_band(); q < ray.last_band() && ray.band(q).a < ray.end(); ++q) {
    const auto [lo, hi] = ray.columns(q);
    const long line = sh.centre + ray.band(q).row;
    bool look = by_steps || any_open(sh, ray.band(q).row, lo, hi);
    for (std::size_t k = 0; k < keys.size() && !look; ++k) look = !met[k] && keys[k].line == line && lo <= keys[k].col && keys[k].col <= hi;
    if (!look) continue;
    for (int m = ray.band(q).a, band = q; m <= ray.band(q).b && m < ray.end(); ++m) {
      const Step e = ray.at(m, band);
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (!met[k] && keys[k].line == e.line && e.lo <= keys[k].col && keys[k].col <= e.hi) {
          met[k] = true;
          part.cover[k].emplace_back(static_cast<short>(j), e.r);
        }
      if (!all_open(sh, e)) continue;
      if (sh.lenient()) {
        int n = m + 1, next_band = band;  // the next step in other cells
        Step f{};
        while (n < ray.end() && (f = ray.at(n, next_band)).line == e.line && f.lo <= e.hi && e.lo <= f.hi) ++n;
        if (n == ray.end() || !all_open(sh, f)) continue;
      }
      if (e.r < 6.45f) part.alive = false;
      return e.r;
    }
  }
  return std::numeric_limits<float>::infinity();
}

// The finite bounds into the part, spread out: neighbouring passes bound
// alike, and testing them apart rejects a wrong star after fewer tests.
// A cell is most likely reached by the pass that gets there soonest.
void settle_bounds(const std::array<float, Passes::count> &bound, Outline::Part &part) {
  for (int k = 0; k < Passes::count; ++k) {
    const int j = k * 211 % Passes::count;
    if (std::isfinite(bound[static_cast<std::size_t>(j)])) part.bound.emplace_back(static_cast<short>(j), bound[static_cast<std::size_t>(j)]);
  }
  for (auto &c : part.cover) {
    if (c.empty()) part.alive = false;
    std::sort(c.begin(), c.end(), [](const auto &x, const auto &y) { return x.second < y.second; });
  }
  for (const auto &e : part.bound) part.least = std::min(part.least, static_cast<double>(e.second));
}

// For each sixteenth of the phase, the four bounds that the least sine of
// their pass there comes closest to breaking.
void near_bounds(Outline::Part &part) {
  if (part.bound.empty()) return;
  const Passes &ps = passes();
  part.near.resize(Passes::phases);
  for (int f = 0; f < Passes::phases; ++f) {
    auto &near = part.near[static_cast<std::size_t>(f)];
    auto slack = [&](const Outline::Part::Near &n) { return n.bound - 7 * n.low; };  // at a middling arm depth
    for (const auto &[j, b_j] : part.bound) {
      const Outline::Part::Near n{ps.low[f][j], b_j};
      if (slack(n) >= slack(near.back())) continue;
      std::size_t at = near.size() - 1;
      for (; at > 0 && slack(n) < slack(near[at - 1]); --at) near[at] = near[at - 1];
      near[at] = n;
    }
  }
}

// The part of an eighth [I0, I1] of the centre cell.
Outline::Part part_of(const Shape &sh, int b, bool above, bool by_steps) {
  Outline::Part part;
  const float I0 = static_cast<float>(sh.root.cc) + static_cast<float>(b) / 8;
  const float I1 = std::min(I0 + 0.125f, 75.0f);
  if ((sh.root.cc == 75 && b > 0) || above) {
    part.alive = false;
    return part;
  }
  if (sh.use == Outline::none) return part;
  const std::vector<Key> blanks = own_blanks(sh, I0, I1);
  for (const Key &k : blanks) part.need = std::max(part.need, k.reach - 0.02);
  if (part.need > 29.6) {
    part.alive = false;
    return part;
  }
  const std::vector<Key> keys = far_keys(blanks);
  part.cover.assign(keys.size(), {});
  std::array<float, Passes::count> bound;
  bound.fill(std::numeric_limits<float>::infinity());
  for (int j = 0; j < Passes::count && part.alive; ++j)
    bound[static_cast<std::size_t>(j)] = bound_pass(sh, j, Ray(sh, j, I0, I1), keys, part, by_steps);
  settle_bounds(bound, part);
  near_bounds(part);
  part.share = share_of(part.need, part.least);
  return part;
}


}  // namespace

bool first_star_unwatched(const Root &root, const Outline::Part &part, std::uint32_t d, float I, bool placed,
                          FirstStar &s) {
  return first_star(root, part, d, I, placed, s);
}

// The far cells first: a star that reaches them is rare, while one that
// keeps within every bound is not, and every bound is tried to know it.
bool within_bounds(const Outline::Part &part, FirstStar &s) {
  s.f = quick_sincos(s.F);
  const Passes &ps = passes();
  for (const auto &passes_to : part.cover) {
    bool reached = false;
    for (const auto &[j, r] : passes_to)
      if ((reached = boundary_above(ps, s.F, s.f, j, s.A, s.R, r))) break;
    if (!reached) return false;
  }
  for (const auto &[j, bound] : part.bound)
    if (boundary_above(ps, s.F, s.f, j, s.A, s.R, bound)) return false;
  return true;
}

bool blank_above(const Sight &seen, const Root &root, Outline::Use use) {
  return blank_above_star(shape_of(seen, root, use));
}

Outline::Part eighth_part(const Sight &seen, const Root &root, Outline::Use use, int b, bool above, bool by_steps) {
  return part_of(shape_of(seen, root, use), b, above, by_steps);
}

}  // namespace ringstar::decode::scan
