// The state search's threads: every job done once, threads that cannot start or that fail, the same states found.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "decode/picture/crew.h"
#include "decode/picture/search.h"
#include "generator/generator.h"
#include "support.h"

namespace {

using ringstar::decode::Crew;
using ringstar::decode::ThreadStarter;

std::thread refuse(std::function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }

// Starters that fail as std::thread does when the system has no room for
// a thread, from the first thread or the second, or give back no thread.
struct Starter {
  const char *name;
  ThreadStarter start;
};
std::vector<Starter> failing_starters() {
  auto second = std::make_shared<std::atomic<int>>(0);
  return {
      {"none starts", refuse},
      {"only the first starts", [second](std::function<void()> f) { return ++*second == 1 ? std::thread(std::move(f)) : refuse({}); }},
      {"no thread given back", [](std::function<void()>) { return std::thread(); }},
  };
}

// Every job runs once, on however many threads have started.
TEST(PictureCrew, RunsEveryJobOnce) {
  std::vector<Starter> starters = failing_starters();
  starters.push_back({"plain", ringstar::decode::start_thread});
  for (const Starter &s : starters)
    for (const int helpers : {0, 1, 7}) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << helpers << " helpers");
      Crew crew(helpers, s.start);
      EXPECT_LE(crew.size(), helpers + 1);
      for (const std::size_t n : {1u, 5u, 1000u}) {
        std::vector<std::atomic<int>> runs(n);
        crew.each(n, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i], 1) << "job " << i << " of " << n;
      }
    }
}

// A job that throws on a helper, as an allocation does when the memory
// runs out, runs again on the calling thread, and the round completes; one
// that throws there too, with the helpers gone, is thrown on.
TEST(PictureCrew, RunsAFailedJobAgainOnTheCaller) {
  Crew crew(3, ringstar::decode::start_thread);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::atomic<int>> done(64);
  EXPECT_NO_THROW(crew.each(done.size(), [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) throw std::bad_alloc();
    ++done[i];
  }));
  for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], 1) << "job " << i;
  EXPECT_THROW(crew.each(4, [](std::size_t) { throw std::bad_alloc(); }), std::bad_alloc);
  std::atomic<int> after{0};
  crew.each(10, [&](std::size_t) { ++after; });
  EXPECT_EQ(after, 10);
}

// The search hands over the same states in the same order, and looks at
// as many, whether its threads start or not; and it starts them once, not
// once per block, at most seven besides the calling thread.
TEST(PictureSearch, SameStatesWhenThreadsCannotStart) {
  struct Case {
    std::uint32_t seed;
    std::string message;
  };
  const Case cases[] = {{39, "N"}, {5, rtest::random_bytes(5, 10)}, {1, rtest::random_bytes(1, 300)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.message.size() << " bytes");
    const std::string text = ringstar::program(c.seed, c.message);
    const ringstar::decode::Sight seen(text.data(), text.size(), 320);
    // The first 20 states handed over, the twentieth taken.
    auto handed = [&](const ThreadStarter &start, ringstar::decode::SearchStats &st) {
      std::vector<std::uint32_t> got;
      ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return got.push_back(d1), got.size() == 20; }, &st, start);
      return got;
    };
    int started = 0;
    ringstar::decode::SearchStats plain;
    const std::vector<std::uint32_t> want = handed(
        [&](std::function<void()> f) { return ++started, std::thread(std::move(f)); }, plain);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(started, std::min({7, ringstar::decode::cpus() - 1, ringstar::decode::thread_room()}));
    for (const Starter &s : failing_starters()) {
      SCOPED_TRACE(s.name);
      ringstar::decode::SearchStats st;
      EXPECT_EQ(handed(s.start, st), want);
      EXPECT_EQ(st.scanned, plain.scanned);
      EXPECT_EQ(st.survivors, plain.survivors);
    }
  }
}

// Under a small address space, where the filter itself completes and a
// thread's stack may not fit, ringstar-decode --picture still reads the
// program back, the search's threads and those that draw and compare a
// long program's rows left out: it once ended with std::system_error
// (status 134).
TEST(PictureSearch, DecoderEndsUnderASmallAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#else
  const std::string dir = rtest::temp_dir();
  for (const std::size_t size : {1u, 300u, 20000u}) {  // the last long enough for the threads that compare its rows
    SCOPED_TRACE(testing::Message() << size << " bytes");
    const std::string message = rtest::random_bytes(static_cast<std::uint32_t>(size), size);
    const std::string path = dir + "/message";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(message.data(), 1, message.size(), f);
    std::fclose(f);
    const std::string limit = "ulimit -v 30000; ";
    const rtest::Run w = rtest::shell(limit + rtest::quote(RINGSTAR_BIN) + " <" + rtest::quote(path) + " >" + rtest::quote(dir + "/prog.c"));
    if (w.status != 0) GTEST_SKIP() << "ringstar itself does not complete under ulimit -v 30000 here";
    const rtest::Run r = rtest::shell(limit + rtest::quote(RINGSTAR_DECODE_BIN) + " -p " + rtest::quote(dir + "/prog.c"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.err, "");
  }
#endif
}

}  // namespace
