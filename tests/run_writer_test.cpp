// The run writer against one-character writes: same text, same position, same canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "generator/generator.h"
#include "layout/layout.h"
#include "io/output.h"

namespace {

struct Op {
  int c, count;
};

struct Outcome {
  std::string text;
  int h, m, t;
  std::vector<char> canvas;
};

// Runs the ops from a fresh start with seed, by runs or one character at a
// time, then the closing filler and trailer.
Outcome play(std::uint32_t seed, const std::vector<Op> &ops, bool by_run) {
  Outcome got;
  const std::unique_ptr<ringstar::Run> run(new ringstar::Run);
  ringstar::Run &R = *run;
  ringstar::start(R, seed, ringstar::out::append_to_string, &got.text);
  std::memset(R.canvas.o, 0, sizeof R.canvas.o);  // cells before the first write, the same for both
  for (const Op &op : ops) {
    if (by_run)
      ringstar::w_run(R, op.c, op.count);
    else
      for (int n = 0; n < op.count; ++n) ringstar::w(R, op.c);
  }
  got.h = R.canvas.h, got.m = R.canvas.m, got.t = R.canvas.t;
  got.canvas.assign(R.canvas.o, R.canvas.o + sizeof R.canvas.o);
  ringstar::finish(R);
  return got;
}

void expect_same(std::uint32_t seed, const std::vector<Op> &ops) {
  const Outcome want = play(seed, ops, false), got = play(seed, ops, true);
  EXPECT_EQ(want.h, got.h) << "seed " << seed;
  EXPECT_EQ(want.m, got.m) << "seed " << seed;
  EXPECT_EQ(want.t, got.t) << "seed " << seed;
  EXPECT_TRUE(want.canvas == got.canvas) << "seed " << seed;
  EXPECT_TRUE(want.text == got.text) << "seed " << seed << ": " << want.text.size() << " and "
                                     << got.text.size() << " bytes";
}

// The first write of a run, empty runs, runs ending exactly at the last
// open cell of a row and runs longer than several rows.
TEST(RunWriter, EdgeRunsMatchSingleWrites) {
  const std::vector<std::vector<Op>> cases = {
      {{'*', 0}},
      {{'*', 1}},
      {{'*', 17}, {'x', 1}},  // fills the first printed row to column 78
      {{'*', 17}, {'*', 79}, {'y', 0}, {'z', 79}},
      {{'a', 0}, {'*', 512}, {'(', 1}, {'*', 512}},
      {{'*', 5000}},
  };
  for (std::uint32_t seed : {0u, 77u})
    for (const auto &ops : cases) expect_same(seed, ops);
}

// Characters of 0x80 and above fill every byte of a word the same way as
// the ASCII ones: runs within a row, across line ends and across stars.
TEST(RunWriter, HighCharactersMatchSingleWrites) {
  for (int c : {0x80, 0xFF, 0xA9, 0xC3, 0xFE, 0x7F}) {
    expect_same(5, {{'*', 17}, {c, 1}, {c, 61}, {c, 79}});
    expect_same(6, {{c, 3}, {'(', 1}, {c, 4000}, {'a', 1}, {c, 511}});
  }
}

// Random runs and single characters through many stars, as statements do.
TEST(RunWriter, RandomRunsMatchSingleWrites) {
  std::mt19937 gen(1);
  for (std::uint32_t seed : {1u, 0xDEADBEEFu, 4000000000u}) {
    std::vector<Op> ops;
    for (int n = 0; n < 1500; ++n) {
      const int count = n % 3 == 0 ? static_cast<int>(gen() % 600) : 1 + static_cast<int>(gen() % 3);
      ops.push_back({n % 3 == 0 ? '*' : static_cast<int>(' ' + gen() % 95), count});
    }
    expect_same(seed, ops);
  }
}

// The run writer takes room for a row in the output buffer and fills it
// in place; the single-character writer then relies on a byte still being
// free. At every fill level near the end of the buffer, whole or limited
// to its half: room for a row, then one more character, all in order and
// drained at the limit.
TEST(RunWriter, RoomForARowLeavesAByteForTheNextCharacter) {
  namespace out = ringstar::out;
  for (const std::size_t limit : {out::capacity, out::capacity / 2, out::piece}) {
    for (std::size_t fill = limit - 200; fill < limit; ++fill) {
      std::string text;
      const std::unique_ptr<out::Output> o(new out::Output);
      out::to(*o, out::append_to_string, &text);
      out::set_limit(*o, limit);
      for (std::size_t n = 0; n < fill; ++n) out::put(*o, 'x');
      std::memset(out::room(*o, 80), 'y', 80);
      o->len += 80;
      ASSERT_LT(o->len, limit) << "after " << fill << " bytes, limit " << limit;
      out::put(*o, 'z');
      ASSERT_LE(text.size(), limit) << "after " << fill << " bytes, limit " << limit;
      out::drain(*o);
      ASSERT_TRUE(text == std::string(fill, 'x') + std::string(80, 'y') + "z")
          << "after " << fill << " bytes, limit " << limit;
    }
  }
}

// Lowering the limit below what is buffered hands the buffered bytes over
// at once, so the writers never find more than the limit in the buffer.
TEST(RunWriter, LowerLimitDrainsWhatIsBuffered) {
  namespace out = ringstar::out;
  std::string text;
  const std::unique_ptr<out::Output> o(new out::Output);
  out::to(*o, out::append_to_string, &text);
  out::set_limit(*o, out::capacity);
  for (std::size_t n = 0; n < out::capacity / 2 + 10; ++n) out::put(*o, 'x');
  EXPECT_TRUE(text.empty());
  out::set_limit(*o, out::capacity / 2);
  EXPECT_EQ(o->len, 0u);
  EXPECT_EQ(text.size(), out::capacity / 2 + 10);
  out::to(*o, nullptr, nullptr);
  EXPECT_EQ(o->limit, out::piece);  // a new target starts with the sinks' pieces
}

}  // namespace
