// The scan of a first star's states: its outline against the picture, then each later star's centre.
#include "decode/picture/scan.h"

#include "decode/picture/first_tests.h"
#include "layout/carve/carve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace ringstar::decode::scan {

SinCos quick_sincos(double x) {
  constexpr double two_over_pi = 0.63661977236758134308;
  constexpr double pio2_hi = 1.5707963267341256e+00;  // pi/2 to 33 bits: k * pio2_hi is exact for k < 2^20
  constexpr double pio2_lo = 6.0771005065061922e-11;  // the rest of pi/2
  const double k = std::floor(x * two_over_pi + 0.5);
  const double y = (x - k * pio2_hi) - k * pio2_lo, y2 = y * y;  // |y| <= pi/4 and a little
  // Taylor series to y^15 and y^16: the terms left out stay below 1e-16.
  const double s = y * (1 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 + y2 * (-1.0 / 39916800 + y2 * (1.0 / 6227020800 + y2 * (-1.0 / 1307674368000))))))));
  const double c = 1 + y2 * (-0.5 + y2 * (1.0 / 24 + y2 * (-1.0 / 720 + y2 * (1.0 / 40320 + y2 * (-1.0 / 3628800 + y2 * (1.0 / 479001600 + y2 * (-1.0 / 87178291200 + y2 / 20922789888000)))))));
  switch (static_cast<int>(k) & 3) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

View::View(const Sight &seen)
    : lines_(seen.lines()), table_(static_cast<std::size_t>(seen.lines())), cells_(static_cast<std::size_t>(seen.lines()) * 79),
      open_(static_cast<std::size_t>(seen.lines())), blank_(static_cast<std::size_t>(seen.lines())) {
  for (long l = 1; l <= lines_; ++l) {
    for (int cc = 5; cc <= 75; ++cc)
      table_[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(cc - 5)] =
          static_cast<std::uint8_t>(pattern_misses(seen, l, cc));
    for (int c = 0; c < 79; ++c) {
      const Sight::Cell got = seen.at(l, c);
      cells_[static_cast<std::size_t>(l - 1) * 79 + static_cast<std::size_t>(c)] = got;
      auto &w = (got == Sight::open ? open_ : blank_)[static_cast<std::size_t>(l - 1)];
      if (got != Sight::unseen) w[static_cast<std::size_t>(c / 64)] |= std::uint64_t{1} << (c % 64);
    }
  }
}

namespace {

// Whether some candidate with centre cell cc passes the placement test
// against the starting centre 40 with spacing n: (I - 40)^2 is largest at
// an end of the cell.
bool may_place(int cc, int n) {
  const float last = cc == 75 ? 75.0f : std::nextafter(static_cast<float>(cc + 1), 0.0f);
  return step::placed(static_cast<float>(cc), 40, n) || step::placed(last, 40, n);
}

// Mean column of the blank cells from line 5 on, where a first star
// whose centre is out of view most likely sits; 40 when there are none.
double hole_column(const Sight &seen) {
  double sum = 0;
  long count = 0;
  for (long l = 5; l <= seen.lines(); ++l)
    for (int c = 0; c < 79; ++c)
      if (seen.at(l, c) == Sight::blank) sum += c, ++count;
  return count ? sum / static_cast<double>(count) : 40;
}

}  // namespace

std::vector<Root> roots(const Sight &seen, const View &view, int misses) {
  std::vector<Root> all;
  for (int a = 3; a <= 8; ++a)
    for (int cc = 5; cc <= 75; ++cc) {
      if (view.misses(a + 17, cc) > misses || !may_place(cc, 26 + 2 * a)) continue;
      const std::uint32_t lo = first_at_least(static_cast<float>(cc));
      const std::uint32_t end = first_at_least(static_cast<float>(cc + 1));
      if (lo < end) all.push_back({a, cc, lo, end - 1});
    }
  // Roots whose centre cell is in view and shows the pattern come first;
  // the others by how far they sit from the holes in view.
  const double hole = hole_column(seen);
  auto in_view = [&](const Root &r) { return seen.at(r.line(), r.cc) != Sight::unseen; };
  std::stable_sort(all.begin(), all.end(), [&](const Root &x, const Root &y) {
    if (in_view(x) != in_view(y)) return in_view(x);
    return std::fabs(x.cc + 0.5 - hole) < std::fabs(y.cc + 0.5 - hole);
  });
  return all;
}

double Outline::share() const {
  double sum = 0;
  int alive = 0;
  for (const Part &p : parts_)
    if (p.alive) sum += p.share, ++alive;
  return alive ? sum / alive : 0;
}

// For each eighth [I0, I1] of the centre cell and each pass: the first
// radius step at which the ray lands in open cells whatever the candidate
// in the eighth (the columns from I0 to I1, all in the canvas and open).
// A star whose boundary on that pass lies above it blanks an open cell.
// The star's own reopened cells are carved before they reopen, so they
// bound nothing. Every boundary is at least R - A >= 6.5, so an eighth
// with a bound below that holds no star; and every blank cell on the
// lines from the star's top to its centre is its own (the next star
// starts below), so its largest radius R + A must reach them all.
Outline::Outline(const Sight &seen, const Root &root, Use use, Crew *crew) : root_(root) {
  const bool above = blank_above(seen, root, use);
  // The eighths on their own, shared out among the crew when there is one.
  auto build = [&](std::size_t b) { parts_[b] = eighth_part(seen, root, use, static_cast<int>(b), above); };
  if (crew)
    crew->each(eighths, build);
  else
    for (std::size_t b = 0; b < eighths; ++b) build(b);
  if (use == Use::strict && any_alive()) keep_steps_seen(seen);
}

// Read strictly, the outline keeps the radius steps of each pass on the
// lines seen, and the blank cells of the star's own lines it must draw.
// Along a ray the line moves one way, so the steps on lines seen are one
// stretch.
void Outline::keep_steps_seen(const Sight &seen) {
  const Passes &ps = passes();
  const long centre = root_.line();
  const int base = root_.base(), r0 = base % 64;
  m0_.assign(Passes::count, 0), m1_.assign(Passes::count, 0);
  for (int j = 0; j < Passes::count; ++j) {
    int first = -1, last = -1;
    for (int m = 0; m < Passes::radii && ps.tab.r[m] < 29.75f; ++m) {
      const long line = line_of(step::row(base, step::yoff(ps.tab.r[m], ps.tab.sin_theta[j])), r0, centre);
      if (line < 1 || line > seen.lines()) continue;
      if (first < 0) first = m;
      last = m;
    }
    if (first >= 0) m0_[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(first), m1_[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(last + 1);
  }
  own_first_ = std::max(5L, centre - 15), own_last_ = std::min(centre, seen.lines());
  for (long l = own_first_; l <= own_last_; ++l)
    for (int c = 0; c < 79; ++c) own_blanks_ += seen.at(l, c) == Sight::blank && !root_.reopens(l, c);
}

bool Outline::any_alive() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part &p) { return p.alive; });
}

// The star's cells as the band carver gives them, a line at a time: no
// open cell seen among them but the two reopened on the centre line, and
// every blank cell of the own lines among them. The masks are the plain
// loop's cells, so this is the answer of the loop below; a star the band
// carver leaves to the plain loop goes to it.
bool Outline::draws(const View &view, float I, float F, SinCos f, double A, double R) const {
  if (m0_.empty()) return true;  // not read strictly
  carve::Masks m;
  if (!carve::star_masks(carve::best_isa(), Star{I, A, R, F}, m)) return draws_by_steps(view, I, F, f, A, R);
  const long centre = root_.line();
  const std::uint64_t keep = carve::kept(m);
  std::uint64_t reopened = 0;  // on the centre line
  if (root_.cc > 5) reopened |= std::uint64_t{1} << (root_.cc - 3 - m.cb);
  if (root_.cc <= 74) reopened |= std::uint64_t{1} << (root_.cc + 2 - m.cb);
  int covered = 0;
  for (int k = -15; k < 15; ++k) {
    const long line = centre + k;
    if (line < 1 || line > view.lines()) continue;
    std::uint64_t bits = m.row[k + 16] & keep;
    if (line == centre) bits &= ~reopened;
    if (bits & view.seen_as(Sight::open, line, m.cb)) return false;
    if (line >= own_first_ && line <= own_last_) covered += std::popcount(bits & view.seen_as(Sight::blank, line, m.cb));
  }
  return covered == own_blanks_;
}

// The carver's loop over the steps seen: a pass blanks the cells of its
// steps while its boundary lies above their radius.
bool Outline::draws_by_steps(const View &view, float I, float F, SinCos f, double A, double R) const {
  if (m0_.empty()) return true;  // not read strictly
  const Passes &ps = passes();
  const long centre = root_.line();
  const int base = root_.base(), r0 = base % 64;
  constexpr int words = (16 * 79 + 63) / 64;  // the star's own lines, 16 at most
  std::uint64_t hit[words] = {};
  int covered = 0;
  for (int j = 0; j < Passes::count; ++j) {
    const int m1 = m1_[static_cast<std::size_t>(j)];
    for (int m = m0_[static_cast<std::size_t>(j)]; m < m1; ++m) {
      const float r = ps.tab.r[m];
      if (!boundary_above(ps, F, f, j, A, R, r)) break;
      const int col = step::column(r, ps.tab.cos_theta[j], I);
      if (col < 0 || col > 78) continue;
      const long line = line_of(step::row(base, step::yoff(r, ps.tab.sin_theta[j])), r0, centre);
      const Sight::Cell got = view.cell(line, col);
      const bool reopened = root_.reopens(line, col);
      if (got == Sight::open && !reopened) return false;
      if (got == Sight::blank && line <= own_last_ && !reopened) {
        const std::size_t at = static_cast<std::size_t>((line - own_first_) * 79 + col);
        if (!(hit[at / 64] >> (at % 64) & 1)) hit[at / 64] |= std::uint64_t{1} << (at % 64), ++covered;
      }
    }
  }
  return covered == own_blanks_;
}

namespace {

// The later stars of a state whose first star sits at root: each centre
// in view must show its pattern, but for misses of them.
bool later_stars_fit(const View &view, const Root &root, std::uint32_t s, int misses, SearchStats &st) {
  int x = root.cc, n = 0;
  long adv = root.a;
  for (std::size_t star = 1;; ++star) {
    float I;
    do {
      ++adv, n += 2;
      s = step::next_state(s);
      I = candidate_of(s);
    } while (!step::placed(I, x, n));
    if (adv + 17 > view.lines()) return true;
    x = static_cast<int>(I), n = 0;
    if (view.misses(adv + 17, x) > 0 && misses-- == 0) return false;
    if (st.after_star.size() <= star) st.after_star.resize(star + 1);
    ++st.after_star[star];
    s = step::next_state(step::next_state(step::next_state(s)));
  }
}

// Whether the first star of state d, drawn at the root's advance with
// candidate I in the part's eighth, fits the picture: within the part's
// bounds (placed there and not earlier), its later centres in view, and,
// when exact, its cells drawn.
bool fits(const View &view, const Root &root, const Outline &outline, const Outline::Part &part, int misses,
          std::uint32_t d, float I, bool placed, bool exact, SearchStats &st) {
  FirstStar s;
#if defined(__SANITIZE_THREAD__)
  if (!first_star_unwatched(root, part, d, I, placed, s) || !within_bounds(part, s)) return false;
#else
  if (!first_star(root, part, d, I, placed, s) || !within_bounds(part, s)) return false;
#endif
  ++st.after_star[0];
  return later_stars_fit(view, root, s.dF, misses, st) && (!exact || outline.draws(view, I, s.F, s.f, s.A, s.R));
}

// One share of a block of states: the fitting ones, in order.
struct Share {
  std::uint32_t from, to;
  std::vector<std::uint32_t> found;
  SearchStats st;
  void reset() {  // before the share is scanned, should it be scanned again
    found.clear();
    st = SearchStats{};
    st.after_star.resize(1);
    st.scanned = to - from;
  }
};

void add(SearchStats &to, const SearchStats &from) {
  to.scanned += from.scanned;
  if (to.after_star.size() < from.after_star.size()) to.after_star.resize(from.after_star.size());
  for (std::size_t s = 0; s < from.after_star.size(); ++s) to.after_star[s] += from.after_star[s];
}

// The block [at, end) in count shares of about the same size.
std::vector<Share> shares_of(std::uint32_t at, std::uint32_t end, int count) {
  std::vector<Share> shares(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    Share &sh = shares[static_cast<std::size_t>(t)];
    sh.from = at + static_cast<std::uint32_t>((std::uint64_t{end - at} * static_cast<unsigned>(t)) / static_cast<unsigned>(count));
    sh.to = at + static_cast<std::uint32_t>((std::uint64_t{end - at} * static_cast<unsigned>(t + 1)) / static_cast<unsigned>(count));
    sh.reset();
  }
  return shares;
}

// Hands the block's fitting states, states after the first draw, to
// accept in the order of the states, which is the same whatever the
// number of shares and threads.
std::optional<End> hand_over(const std::vector<Share> &shares, long long cap, const std::function<bool(std::uint32_t)> &accept,
                             SearchStats &st) {
  for (const Share &sh : shares) add(st, sh.st);
  for (const Share &sh : shares)
    for (const std::uint32_t d1 : sh.found) {
      ++st.survivors;
      if (accept(d1)) return End::accepted;
      if (st.survivors >= cap) return End::capped;
    }
  return std::nullopt;
}

// The eighth's states: the candidate column is monotone in the state.
std::pair<std::uint32_t, std::uint32_t> states_of(const Root &root, int b) {
  const float I0 = static_cast<float>(root.cc) + static_cast<float>(b) / 8;
  const std::uint32_t from = std::max(root.lo, first_at_least(I0));
  const std::uint32_t to = b == 7 ? root.hi + 1 : std::min(root.hi + 1, first_at_least(I0 + 0.125f));
  return {from, std::max(from, to)};
}

}  // namespace

long long live_states(const Root &root, const Outline &outline, std::uint32_t from) {
  long long live = 0;
  for (int b = 0; b < Outline::eighths; ++b) {
    if (!outline.part(static_cast<float>(root.cc) + static_cast<float>(b) / 8, root.cc).alive) continue;
    const auto [lo, to] = states_of(root, b);
    live += std::max<long long>(0, static_cast<long long>(to) - std::max<long long>(lo, from));
  }
  return live;
}

int sampled_fits(const View &view, const Root &root, const Outline &outline) {
  SearchStats st;
  st.after_star.resize(1);
  int count = 0;
  for (int b = 0; b < Outline::eighths; ++b) {
    const Outline::Part &part = outline.part(static_cast<float>(root.cc) + static_cast<float>(b) / 8, root.cc);
    if (!part.alive) continue;
    const auto [from, to] = states_of(root, b);
    const std::uint32_t stride = std::max(1u, (to - from) / 512);
    for (std::uint32_t d = from; d < to; d += stride) count += fits(view, root, outline, part, 0, d, candidate_of(d), false, true, st);
  }
  return count;
}

// The states go through in blocks, each shared out among the crew.
End run(const View &view, const Root &root, const Outline &outline, int misses, long long cap,
        const std::function<bool(std::uint32_t)> &accept, SearchStats &st, const Budget &budget, std::uint32_t *from,
        std::uint32_t swept) {
  if (st.after_star.empty()) st.after_star.resize(1);
  // Blocks start small, so that a state found early costs little, and
  // grow to amortise the rounds of the crew.
  std::uint32_t block = 1u << 12;
  const int count = 4 * budget.crew.size();
  for (int b = 0; b < Outline::eighths; ++b) {
    const float I0 = static_cast<float>(root.cc) + static_cast<float>(b) / 8;
    const Outline::Part &part = outline.part(I0, root.cc);
    if (!part.alive) continue;
    const auto [lo, to] = states_of(root, b);
    const std::vector<LooseNear> near = loosened(part.near);
    for (std::uint32_t at = std::max(lo, *from); at < to;) {
      if (st.scanned >= budget.ranked) return End::spent;
      const std::uint32_t end = to - at < block ? to : at + block;
      std::vector<Share> shares = shares_of(at, end, count);
      // The first tests turn away nearly every state: 64 at a time, and
      // the rest of fits for the few left.
      const FirstBounds first{26 + 2 * root.a, part.need, part.least, near.empty() ? nullptr : near.data()};
      budget.crew.each(shares.size(), [&](std::size_t t) {
        Share &sh = shares[t];
        sh.reset();
        for (std::uint32_t d0 = sh.from; d0 < sh.to; d0 += 64) {
          std::uint64_t left = first_tests(first, d0);
          if (sh.to - d0 < 64) left &= (std::uint64_t{1} << (sh.to - d0)) - 1;
          for (; left != 0; left &= left - 1) {
            const std::uint32_t d = d0 + static_cast<std::uint32_t>(std::countr_zero(left));
            if (fits(view, root, outline, part, misses, d, candidate_of(d), true, true, sh.st))
              if (const std::uint32_t d1 = back(d, root.a - 1); d1 >= swept) sh.found.push_back(d1);
          }
        }
      });
      if (const auto e = hand_over(shares, cap, accept, st)) return *e;
      at = *from = end;
      block = std::min(block * 2, 1u << 21);
    }
  }
  *from = root.hi + 1;
  return End::done;
}

// A state is drawn forward from the first draw to the advance of its
// first star, whose candidate names the root; the third advance is the
// first that may place one, the eighth places one whatever the candidate.
std::unique_ptr<Gate> gate_of(const std::vector<Left> &left) {
  auto gate = std::make_unique<Gate>();
  for (const Left &l : left) {
    if (!l.outline->any_alive()) continue;
    const int place = l.root->place();
    for (int b = 0; b < Outline::eighths; ++b) {
      const Outline::Part &part = l.outline->part(static_cast<float>(l.root->cc) + static_cast<float>(b) / 8, l.root->cc);
      if (part.alive) gate->set(place, b, part.need, part.least), gate->set_near(place, b, part.near);
    }
  }
  return gate;
}

End sweep(const View &view, const std::vector<Left> &left, const Gate &gate, int misses, long long cap,
          const std::function<bool(std::uint32_t)> &accept, SearchStats &st, Crew &crew, std::uint32_t *at_state,
          std::uint32_t until) {
  if (st.after_star.empty()) st.after_star.resize(1);
  std::array<const Left *, Gate::places> at{};  // by place
  bool any = false;
  for (const Left &l : left)
    if (l.outline->any_alive()) at[static_cast<std::size_t>(l.root->place())] = &l, any = true;
  if (!any) return *at_state = sweep_end, End::done;
  for (; *at_state < sweep_end; *at_state += sweep_block) {
    if (*at_state >= until) return End::spent;
    const std::uint32_t from = *at_state, block = sweep_block;
    std::vector<Share> shares = shares_of(from, from + block, 16);
    crew.each(shares.size(), [&](std::size_t t) {
      Share &sh = shares[t];
      sh.reset();
      // Where each state's first star goes, eight at a time, and whether
      // it passes its root's first tests; a star that does is drawn from
      // its advance's state.
      for (std::uint32_t d8 = sh.from; d8 < sh.to; d8 += first_star_lanes) {
        int where[first_star_lanes];
        std::uint64_t pass = first_stars(gate, d8, where);
        if (sh.to - d8 < first_star_lanes) pass &= (std::uint64_t{1} << (sh.to - d8)) - 1;
        for (; pass != 0; pass &= pass - 1) {
          const int lane = std::countr_zero(pass);
          const Left *l = at[static_cast<std::size_t>(where[lane])];
          const std::uint32_t d1 = d8 + static_cast<std::uint32_t>(lane);
          std::uint32_t dk = step::next_state(step::next_state(d1));  // the third advance's state
          for (int k = where[lane] / 71; k > 0; --k) dk = step::next_state(dk);
          if (dk < *l->from) continue;
          const float I = candidate_of(dk);
          const Outline::Part &part = l->outline->part(I, l->root->cc);
          if (fits(view, *l->root, *l->outline, part, misses, dk, I, true, true, sh.st)) sh.found.push_back(d1);
        }
      }
    });
    st.swept += block;
    if (const auto e = hand_over(shares, cap, accept, st)) return *at_state += block, *e;
  }
  return End::done;
}

}  // namespace ringstar::decode::scan
