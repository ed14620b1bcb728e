// The state search on many programs: it never passes over the state that drew the picture, and it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/picture/search.h"
#include "first_stars.h"
#include "generator/generator.h"
#include "layout/star_math.h"
#include "support.h"

namespace {

using ringstar::decode::SearchStats;
using ringstar::decode::Sight;

// The most a search looks at: the roots one by one, then the roots left
// one by one or the sweep of every state, and a block of each past its
// end.
constexpr long long most_states = (1LL << 27) + (1LL << 31) + (1LL << 22);

// The programs the search is tried on: random seeds and messages, the
// same list on every run. The short messages show at most a star or two,
// some only the top of the first, whose centre is out of view.
struct Trial {
  std::uint32_t seed;
  std::string message;
};
const std::vector<Trial> &trials() {
  static const std::vector<Trial> all = [] {
    struct Case {
      int programs;
      std::size_t least, spread;  // message sizes from least to least + spread - 1
    };
    std::vector<Trial> t;
    std::mt19937 gen(20240601);
    for (const Case c : {Case{300, 5, 400}, Case{40, 1, 3}})
      for (int n = 0; n < c.programs; ++n) {
        // The size is drawn before the message's seed, as g++ evaluated
        // the two when they were arguments of one call.
        const std::uint32_t seed = gen();
        const std::size_t size = c.least + gen() % c.spread;
        t.push_back({seed, rtest::random_bytes(gen(), size)});
      }
    return t;
  }();
  return all;
}

// The trials go in shards that run side by side, each every shards-th
// program of the list.
constexpr int shards = 12;
class NeverRejects : public testing::TestWithParam<int> {};

// The search never passes over the state that drew the picture: on many
// programs with random seeds and messages, every other state it offers is
// turned down, and it must still come to the true one. Those that show no
// hole at all, which every state draws, are left out.
TEST_P(NeverRejects, TheTrueState) {
  const std::vector<Trial> &all = trials();
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < all.size(); n += shards) {
    const Trial &t = all[n];
    const std::string text = ringstar::program(t.seed, t.message);
    const Sight seen(text.data(), text.size(), 320);
    if (seen.first_blank().first == 0) continue;
    const std::uint32_t truth = ringstar::step::next_state(t.seed);
    const bool found = ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; });
    ASSERT_TRUE(found) << "seed " << t.seed << ", " << t.message.size() << " bytes";
  }
}
INSTANTIATE_TEST_SUITE_P(PictureSearch, NeverRejects, testing::Range(0, shards));

// One-byte programs whose first star comes at each advance, its centre
// past the end: the search comes to the true state itself, every other
// being turned down, however few of the states draw the holes seen, with
// the roots left going one by one or (for one program in three) in the
// sweep.
class FindsTheTrueState : public testing::TestWithParam<std::size_t> {};
TEST_P(FindsTheTrueState, OfShortProgramsAtEveryAdvance) {
  const rtest::FirstStar &c = rtest::first_stars[GetParam()];
  const bool sweeps = GetParam() % 3 == 1;
  SCOPED_TRACE(testing::Message() << "seed " << c.seed << (sweeps ? ", sweeping" : ""));
  const std::string text = ringstar::program(c.seed, "x");
  const Sight seen(text.data(), text.size(), 320);
  ASSERT_LT(seen.lines(), c.line);
  const std::uint32_t truth = ringstar::step::next_state(c.seed);
  SearchStats st;
  EXPECT_TRUE(ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; }, &st,
                                       ringstar::decode::start_thread, 8, sweeps ? 0 : ringstar::decode::roots_one_by_one));
  EXPECT_LE(st.scanned, most_states);
  if (!sweeps) {
    EXPECT_EQ(st.swept, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(PictureSearch, FindsTheTrueState, testing::Range<std::size_t>(0, std::size(rtest::first_stars)));

// When no state is taken, the search still ends: on a program of one
// byte, whose first centre is out of view, it looks at every live state
// of every root one by one, or, made to sweep, sweeps all 2^30 states
// once; on one of 300 bytes it scans the few roots its centre shows. The
// tolerant search looks at the roots one by one only.
struct Unwanted {
  std::uint32_t seed;
  std::size_t size;
  bool sweeps;  // made to sweep the roots left
  bool tolerant;
};
class EndsWhenNoStateIsTaken : public testing::TestWithParam<Unwanted> {};
TEST_P(EndsWhenNoStateIsTaken, AndLooksAtNoMoreThanItsBound) {
  const Unwanted c = GetParam();
  SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.size << " bytes" << (c.tolerant ? ", tolerant" : "")
                                  << (c.sweeps ? ", sweeping" : ""));
  const std::string text = ringstar::program(c.seed, rtest::random_bytes(c.seed, c.size));
  const Sight seen(text.data(), text.size(), 320);
  SearchStats st;
  EXPECT_FALSE(ringstar::decode::search(seen, c.tolerant, [](std::uint32_t) { return false; }, &st,
                                        ringstar::decode::start_thread, 8, c.sweeps ? 0 : ringstar::decode::roots_one_by_one));
  EXPECT_LE(st.scanned, most_states);
  EXPECT_EQ(st.swept, c.sweeps && !c.tolerant && c.size == 1 ? 1LL << 30 : 0);
  // Every live state of every root one by one: past the budget of the
  // roots one by one, which a sweep would have ended.
  if (!c.sweeps && !c.tolerant && c.size == 1) {
    EXPECT_GT(st.scanned, 1LL << 27);
  }
}
INSTANTIATE_TEST_SUITE_P(PictureSearch, EndsWhenNoStateIsTaken,
                         testing::Values(Unwanted{39, 1, false, false}, Unwanted{39, 1, true, false}, Unwanted{39, 1, false, true},
                                         Unwanted{62, 1, false, false}, Unwanted{62, 1, true, false}, Unwanted{62, 1, false, true},
                                         Unwanted{1, 300, false, false}, Unwanted{1, 300, true, false}, Unwanted{1, 300, false, true}));

}  // namespace
