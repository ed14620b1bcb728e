// The state search: the first star's place, its range of states, and the tests that thin it out.
#include "decode/picture/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "decode/picture/scan.h"
#include "layout/star_math.h"

namespace ringstar::decode {

std::uint32_t seed_for(std::uint32_t d1) { return scan::prev(d1); }

namespace scan {

// The passes of a star's outline: the carver's tables, and the sine and
// cosine of each accumulator in double precision.
const Passes &passes() {
  static const Passes *const p = [] {
    static Passes q{carve::tables(), {}, {}, {}};
    for (int j = 0; j < Passes::count; ++j) {
      const double B = static_cast<double>(q.tab.B[j]);
      q.sB[j] = std::sin(B), q.cB[j] = std::cos(B);
      // sin is least at an end of the stretch, or -1 inside it; F + B_j
      // in single lies within 2^-18 of the exact sum.
      for (int b = 0; b < Passes::phases; ++b) {
        const double x0 = b / 16.0 + B - 1e-5, x1 = (b + 1) / 16.0 + B + 1e-5;
        const double trough = std::ceil((x0 - 1.5 * M_PI) / (2 * M_PI)) * 2 * M_PI + 1.5 * M_PI;
        const double least = trough <= x1 ? -1 : std::min(std::sin(x0), std::sin(x1));
        q.low[b][j] = static_cast<float>(least - 1e-6);
      }
    }
    return &q;
  }();
  return *p;
}

// The candidate column is monotone in the state, so bisection finds
// where each range of columns starts.
std::uint32_t first_at_least(float v) {
  std::uint32_t lo = 0, hi = 1u << 30;  // answer in [lo, hi]
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (candidate_of(mid) >= v) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

int pattern_misses(const Sight &seen, long line, int cc) {
  int misses = 0;
  for (int col = std::max(0, cc - 6); col <= std::min(78, cc + 6); ++col) {
    const bool reopened = (col == cc - 3 && cc > 5) || (col == cc + 2 && cc <= 74);
    const Sight::Cell got = seen.at(line, col);
    if (got != Sight::unseen && got != (reopened ? Sight::open : Sight::blank)) ++misses;
  }
  return misses;
}

}  // namespace scan

namespace {

constexpr long long ranked_states = 1LL << 27;  // states of roots one by one, at most, per search
constexpr long long stretch = 1LL << 22;  // states of roots one by one between two turns of the sweep

// One pass of the search with the first star's outline tested as given,
// handing over at most cap states; the roots that the budget leaves go
// in a sweep when sweep is true.
bool pass(const Sight &seen, scan::Outline::Use use, int misses, long long cap, bool sweep,
          const std::function<bool(std::uint32_t)> &accept, SearchStats &st, const scan::Budget &budget,
          long long one_by_one) {
  const scan::View view(seen);
  const std::vector<scan::Root> roots = scan::roots(seen, view, misses);
  // Roots whose centre is in view keep their place in front; the others
  // go by how many states of a sample fit, then by the share of their
  // states whose size may fit, most first. With no hole in view every
  // state fits and the first root will do.
  struct Lead {
    const scan::Root *root;
    std::unique_ptr<scan::Outline> outline;  // made when first needed
    bool in_view;
    int sampled = 0;  // states of the sample that fit
    std::uint32_t from;  // states of the root looked at: those below from
  };
  std::vector<Lead> leads;
  leads.reserve(roots.size());
  for (const scan::Root &r : roots) leads.push_back({&r, nullptr, seen.at(r.line(), r.cc) != Sight::unseen, 0, r.lo});
  // Made on the crew's threads one root each, or on all of them for one.
  auto outline = [&](Lead &l, Crew *crew = nullptr) -> const scan::Outline & {
    if (!l.outline) l.outline = std::make_unique<scan::Outline>(seen, *l.root, use, crew);
    return *l.outline;
  };
  if (seen.first_blank().first != 0) {
    // Each root's outline and sample on its own, shared out among the crew.
    std::vector<Lead *> todo;
    for (Lead &l : leads)
      if (!l.in_view) todo.push_back(&l);
    budget.crew.each(todo.size(), [&](std::size_t i) { todo[i]->sampled = scan::sampled_fits(view, *todo[i]->root, outline(*todo[i])); });
    std::stable_sort(leads.begin(), leads.end(), [](const Lead &x, const Lead &y) {
      if (x.in_view != y.in_view) return x.in_view;
      if (x.in_view) return false;
      if (x.sampled != y.sampled) return x.sampled > y.sampled;
      return x.outline->share() > y.outline->share();
    });
  }
  // The outlines of the roots from leads[from] on, shared out among the crew.
  auto outlines_from = [&](std::size_t from) {
    budget.crew.each(leads.size() - from, [&](std::size_t i) { outline(leads[from + i]); });
  };
  // The live states of the roots from leads[from] on, their outlines made.
  auto live_from = [&](std::size_t from) {
    outlines_from(from);
    long long live = 0;
    for (std::size_t i = from; i < leads.size(); ++i) live += scan::live_states(*leads[i].root, *leads[i].outline, leads[i].from);
    return live;
  };
  // With the first centre out of view, a root's sample may tell little,
  // and the sweep may soon come to one of the many states that draw the
  // few holes seen, or to none: the two take turns, a stretch of states
  // each, and the first to find a state ends the search. But when the
  // first stretch has found none and the roots hold few live states, they
  // go on one by one, all of them, in their order, which costs less than
  // a sweep; so do the roots that the budget leaves.
  bool all_ranked = false;
  bool turns = sweep && !leads.empty() && !leads.front().in_view;
  std::vector<scan::Left> left;
  std::unique_ptr<scan::Gate> gate;
  auto leave = [&](std::size_t from) {  // the roots from leads[from] on to the sweep
    outlines_from(from);
    for (std::size_t i = from; i < leads.size(); ++i) left.push_back({leads[i].root, leads[i].outline.get(), &leads[i].from});
    gate = scan::gate_of(left);
  };
  std::uint32_t swept = 0;  // states after the first draw below it swept
  const long long last = st.survivors + cap;
  auto ranked = [&] { return st.scanned - st.swept; };  // states of the roots one by one
  std::size_t next = 0;
  for (;;) {
    if (next < leads.size() && !all_ranked && ranked() >= budget.ranked && sweep && live_from(next) <= one_by_one)
      all_ranked = true, turns = false;
    if (next == leads.size() || (!all_ranked && ranked() >= budget.ranked)) break;
    Lead &l = leads[next];
    if (l.from == l.root->lo) ++st.roots;
    scan::Budget mine = budget;
    mine.ranked = all_ranked ? std::numeric_limits<long long>::max() : st.scanned + (budget.ranked - ranked());
    if (turns) mine.ranked = std::min(mine.ranked, st.scanned + stretch);
    const long long before = ranked();
    const scan::End e = scan::run(view, *l.root, outline(l, &budget.crew), misses, last, accept, st, mine, &l.from, swept);
    if (e == scan::End::accepted) return true;
    if (e == scan::End::capped) return false;
    if (e == scan::End::done) {
      if (!turns) l.outline.reset();
      ++next;
    }
    if (!turns) continue;
    if (left.empty()) {
      if ((all_ranked = live_from(0) <= one_by_one)) {
        turns = false;
        continue;
      }
      leave(0);
    }
    const long long more = std::max<long long>(ranked() - before, 1);
    const std::uint32_t until = static_cast<std::uint32_t>(std::min<long long>(scan::sweep_end, swept + more));
    const scan::End s = scan::sweep(view, left, *gate, misses, last, accept, st, budget.crew, &swept, until);
    if (s != scan::End::spent) return s == scan::End::accepted;
  }
  if (next == leads.size() || !sweep) return false;
  if (left.empty()) leave(turns ? 0 : next);
  return scan::sweep(view, left, *gate, misses, last, accept, st, budget.crew, &swept, scan::sweep_end) == scan::End::accepted;
}

}  // namespace

// A changed cell may sit anywhere: in a later star's centre, which one
// miss allows for; in the first star's centre, which the roots allow for;
// or on its outline. Leaving the outline out finds the state wherever a
// few later centres are in view; the outline tests that one changed cell
// cannot fool find it in a short program.
bool search(const Sight &seen, bool tolerant, const std::function<bool(std::uint32_t)> &accept,
            SearchStats *stats, const ThreadStarter &start, int most, long long one_by_one) {
  SearchStats local;
  SearchStats &st = stats ? *stats : local;
  st = SearchStats{};
  Crew crew(std::min({7, most - 1, cpus() - 1, thread_room()}), start);
  const scan::Budget budget{crew, ranked_states};
  if (!tolerant)
    return pass(seen, scan::Outline::strict, 0, std::numeric_limits<long long>::max(), true, accept, st, budget, one_by_one);
  // Each state handed over costs a redraw of the lines seen: a short
  // program can afford more of them, and needs them, its few stars
  // leaving many states in the running.
  const long long cap = 4096LL * std::max(1L, 320 / std::max(1L, seen.lines()));
  return pass(seen, scan::Outline::none, 1, cap, false, accept, st, budget, 0) ||
         pass(seen, scan::Outline::robust, 1, cap, false, accept, st, budget, 0);
}

}  // namespace ringstar::decode
