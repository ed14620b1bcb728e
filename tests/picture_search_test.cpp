// The state search on many programs: it never passes over the state that drew the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "decode/picture_search.h"
#include "generator/generator.h"
#include "layout/star_math.h"
#include "support.h"

namespace {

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
      const ringstar::decode::Sight seen(text.data(), text.size(), 320);
      if (seen.first_blank().first == 0) continue;
      const std::uint32_t truth = ringstar::step::next_state(seed);
      const bool found = ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; });
      ASSERT_TRUE(found) << "seed " << seed << ", " << message.size() << " bytes";
    }
  }
}

}  // namespace
