// The state search on many programs: it never passes over the state that drew the picture, and it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "decode/picture_search.h"
#include "first_stars.h"
#include "generator/generator.h"
#include "layout/star_math.h"
#include "support.h"

namespace {

using ringstar::decode::SearchStats;
using ringstar::decode::Sight;

// The most a search looks at: the roots one by one, then the sweep of
// every state, and a block of each past its end.
constexpr long long most_states = (1LL << 27) + (1LL << 30) + (1LL << 22);

// The search never passes over the state that drew the picture: on many
// programs with random seeds and messages, every other state it offers is
// turned down, and it must still come to the true one. The short messages
// show at most a star or two, some only the top of the first, whose
// centre is out of view; those that show no hole at all, which every
// state draws, are left out.
TEST(PictureSearch, NeverRejectsTheTrueState) {
  struct Case {
    int programs;
    std::size_t least, spread;  // message sizes from least to least + spread - 1
  };
  std::mt19937 gen(20240601);
  for (const Case c : {Case{300, 5, 400}, Case{40, 1, 3}}) {
    for (int n = 0; n < c.programs; ++n) {
      const std::uint32_t seed = gen();
      const std::string message = rtest::random_bytes(gen(), c.least + gen() % c.spread);
      const std::string text = ringstar::program(seed, message);
      const Sight seen(text.data(), text.size(), 320);
      if (seen.first_blank().first == 0) continue;
      const std::uint32_t truth = ringstar::step::next_state(seed);
      const bool found = ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; });
      ASSERT_TRUE(found) << "seed " << seed << ", " << message.size() << " bytes";
    }
  }
}

// One-byte programs whose first star comes at each advance, its centre
// past the end: the search comes to the true state itself, every other
// being turned down, however few of the states draw the holes seen.
TEST(PictureSearch, FindsTheTrueStateOfShortProgramsAtEveryAdvance) {
  for (const rtest::FirstStar &c : rtest::first_stars) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const std::string text = ringstar::program(c.seed, "x");
    const Sight seen(text.data(), text.size(), 320);
    ASSERT_LT(seen.lines(), c.line);
    const std::uint32_t truth = ringstar::step::next_state(c.seed);
    SearchStats st;
    EXPECT_TRUE(ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; }, &st));
    EXPECT_LE(st.scanned, most_states);
  }
}

// When no state is taken, the search still ends: on a program of one
// byte, whose first centre is out of view, it sweeps all 2^30 states
// once; on one of 300 bytes it scans the few roots its centre shows. The
// tolerant search looks at the roots one by one only.
TEST(PictureSearch, EndsWhenNoStateIsTaken) {
  struct Case {
    std::uint32_t seed;
    std::size_t size;
    bool sweeps;
  };
  for (const Case c : {Case{39, 1, true}, Case{62, 1, true}, Case{1, 300, false}}) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.size << " bytes");
    const std::string text = ringstar::program(c.seed, rtest::random_bytes(c.seed, c.size));
    const Sight seen(text.data(), text.size(), 320);
    for (const bool tolerant : {false, true}) {
      SearchStats st;
      EXPECT_FALSE(ringstar::decode::search(seen, tolerant, [](std::uint32_t) { return false; }, &st));
      EXPECT_LE(st.scanned, most_states);
      EXPECT_EQ(st.swept, c.sweeps && !tolerant ? 1LL << 30 : 0);
    }
  }
}

}  // namespace
