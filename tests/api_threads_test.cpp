// Writers and readers side by side: interleaved on one thread, eight at once on eight threads; the library threads' signal mask.
#include <ringstar.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "difference.h"
#include "support.h"

namespace {

using apitest::Reader;
using apitest::Writer;

// Two writers on different seeds, fed by turns in uneven pieces on one
// thread, carving threads running in both: each hands over exactly the
// bytes of a run of its own. One pair a case, so that they run side by side.
struct Side {
  std::uint32_t seed;
  std::uint32_t bytes_seed;  // of its random message
  std::size_t size;
  int threads;
};
struct Pair {
  const char *name;
  Side a, b;
};
const Pair pairs[] = {
    {"DefaultThreads", {7, 14, 30000, -1}, {0x80000001u, 15, 45000, -1}},
    {"OneAndFourThreads", {0xFFFFFFFFu, 16, 40000, 1}, {0, 17, 20000, 4}},
    // The same message on two seeds: nothing but the run's own state may differ.
    {"SameMessage", {1, 18, 25000, 3}, {2, 18, 25000, 3}},
};

class ApiInterleaved : public testing::TestWithParam<Pair> {};

TEST_P(ApiInterleaved, WritersGiveTheBytesOfSeparateRuns) {
  const Pair &c = GetParam();
  const std::string msg_a = rtest::random_bytes(c.a.bytes_seed, c.a.size),
                    msg_b = rtest::random_bytes(c.b.bytes_seed, c.b.size);
  const std::string alone_a = apitest::program(c.a.seed, msg_a, 1);
  const std::string alone_b = apitest::program(c.b.seed, msg_b, 1);
  Writer a(c.a.seed, c.a.threads), b(c.b.seed, c.b.threads);
  ASSERT_TRUE(a.w != nullptr && b.w != nullptr);
  const std::size_t sizes_a[] = {1, 4096, 7, 20000, 333}, sizes_b[] = {5000, 1, 65536, 2};
  std::size_t at_a = 0, at_b = 0;
  for (std::size_t turn = 0; at_a < msg_a.size() || at_b < msg_b.size(); ++turn) {
    if (at_a < msg_a.size()) {
      const std::size_t n = std::min(sizes_a[turn % 5], msg_a.size() - at_a);
      ASSERT_EQ(a.feed(std::string_view(msg_a).substr(at_a, n)), RINGSTAR_OK);
      at_a += n;
      if (at_a == msg_a.size()) {
        ASSERT_EQ(a.finish(), RINGSTAR_OK);  // while b goes on
      }
    }
    if (at_b < msg_b.size()) {
      const std::size_t n = std::min(sizes_b[turn % 4], msg_b.size() - at_b);
      ASSERT_EQ(b.feed(std::string_view(msg_b).substr(at_b, n)), RINGSTAR_OK);
      at_b += n;
      if (at_b == msg_b.size()) {
        ASSERT_EQ(b.finish(), RINGSTAR_OK);
      }
    }
  }
  EXPECT_TRUE(a.out.bytes == alone_a) << "first writer: " << rtest::difference(a.out.bytes, alone_a);
  EXPECT_TRUE(b.out.bytes == alone_b) << "second writer: " << rtest::difference(b.out.bytes, alone_b);
  EXPECT_EQ(a.out.broken, "");
  EXPECT_EQ(b.out.broken, "");
}

INSTANTIATE_TEST_SUITE_P(Pairs, ApiInterleaved, testing::ValuesIn(pairs),
                         [](const testing::TestParamInfo<Pair> &tp) { return std::string(tp.param.name); });

// Eight threads at once, each with a writer whose sink feeds a reader on
// the same thread: every program is the one its seed gives on one thread
// alone, and every reader hands back its message. Sizes from nothing to
// past the start of carving threads; thread counts from one to four; the
// picture check on some.
TEST(ApiConcurrent, EightWritersAndReadersOnEightThreads) {
  struct Job {
    std::uint32_t seed;
    std::size_t size;
    int threads;
    unsigned flags;
  };
  const Job jobs[8] = {
      {11, 20000, -1, 0}, {12, 300, 2, RINGSTAR_READ_PICTURE}, {13, 17000, 4, RINGSTAR_READ_STRICT}, {14, 5, 1, 0},
      {15, 24000, 3, 0},  {16, 3000, 0, RINGSTAR_READ_PICTURE}, {17, 0, 2, 0},                       {18, 18000, 4, 0},
  };
  std::vector<std::string> messages, alone;
  for (const Job &j : jobs) {
    messages.push_back(rtest::random_bytes(j.seed, j.size));
    alone.push_back(apitest::program(j.seed, messages.back(), 1));
  }

  // What each thread found, checked on the test's thread.
  struct Result {
    std::string program, message, broken, fault;
    int fed = -1, finished = -1, read = -1;
  };
  std::vector<Result> results(8);
  std::latch start(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const Job &j = jobs[t];
      Result &res = results[t];
      // The writer's sink: keep the text and pass it to the reader.
      struct Pass {
        std::string text;
        ringstar_reader *reader;
        int status = RINGSTAR_OK;
        static int sink(void *user, const char *data, std::size_t size) {
          auto &p = *static_cast<Pass *>(user);
          p.text.append(data, size);
          if (p.status == RINGSTAR_OK) p.status = ringstar_reader_feed(p.reader, data, size);
          return 0;
        }
      };
      Reader rd(j.flags);
      Pass pass{"", rd.r};
      ringstar_writer *w = nullptr;
      start.arrive_and_wait();
      if (ringstar_writer_create(&w, j.seed, Pass::sink, &pass) != RINGSTAR_OK) return;
      if (j.threads >= 0) ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, j.threads);
      rd.out.inside = true;  // the reader's calls run inside the writer's
      res.fed = apitest::feed_pieces(
          [&](std::string_view p) { return ringstar_writer_feed(w, p.data(), p.size()); }, messages[t], {999, 1, 8000});
      res.finished = ringstar_writer_finish(w);
      ringstar_writer_free(w);
      res.read = pass.status == RINGSTAR_OK ? ringstar_reader_finish(rd.r) : pass.status;
      rd.out.inside = false;
      if (const char *f = ringstar_reader_fault(rd.r, nullptr, nullptr)) res.fault = f;
      res.program = std::move(pass.text);
      res.message = rd.out.bytes;
      res.broken = rd.out.broken;
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    SCOPED_TRACE(testing::Message() << "thread " << t << ", seed " << jobs[t].seed << ", " << jobs[t].size << " bytes");
    const Result &r = results[t];
    EXPECT_EQ(r.fed, RINGSTAR_OK);
    EXPECT_EQ(r.finished, RINGSTAR_OK);
    EXPECT_EQ(r.read, RINGSTAR_OK) << r.fault;
    EXPECT_TRUE(r.program == alone[t]) << rtest::difference(r.program, alone[t]);
    EXPECT_TRUE(r.message == messages[t]) << r.message.size() << " bytes of " << messages[t].size();
    EXPECT_EQ(r.broken, "");
  }
}

// The library's threads take no signal: with a writer's carvers running,
// or a picture reader's threads beside a long program, every thread named
// for them blocks the signals a caller handles, while the calling
// thread's mask is as it was.
TEST(ApiConcurrent, LibraryThreadsBlockSignals) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads the threads' masks from /proc";
#else
  // The blocked set of a task, from its status in /proc.
  auto blocked = [](const std::filesystem::path &task) {
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return ~0ull;
  };
  auto bit = [](int sig) { return 1ull << (sig - 1); };
  const unsigned long long handled = bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP) | bit(SIGUSR1) | bit(SIGCHLD) | bit(SIGPIPE);
  const unsigned long long mine = blocked("/proc/thread-self");
  // The library's threads now, by name: each must block what is handled.
  auto library_threads = [&] {
    std::map<std::string, int> seen;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("ringstar-", 0) != 0) continue;
      ++seen[name];
      EXPECT_EQ(blocked(task.path()) & handled, handled) << name << " " << task.path();
    }
    return seen;
  };
  {
    SCOPED_TRACE("a writer's carvers");
    Writer wr(0x5161u, 3);
    ASSERT_EQ(wr.feed(rtest::random_bytes(47, 40000)), RINGSTAR_OK);  // past the input that starts them
    EXPECT_EQ(library_threads()["ringstar-carve"], 2);
    EXPECT_EQ(blocked("/proc/thread-self"), mine);
    EXPECT_EQ(wr.finish(), RINGSTAR_OK);
  }
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2) {  // a reader of one CPU has none
    SCOPED_TRACE("a picture reader's threads");
    const std::string text = apitest::program(0x5162u, rtest::random_bytes(49, 6000));
    Reader rd(RINGSTAR_READ_PICTURE);
    const std::size_t half = text.size() / 2;
    ASSERT_EQ(apitest::feed_pieces([&](std::string_view p) { return rd.feed(p); }, std::string_view(text).substr(0, half),
                                   {65536}),
              RINGSTAR_OK);
    EXPECT_EQ(library_threads()["ringstar-check"], 1) << "no thread beside the long program";
    EXPECT_EQ(blocked("/proc/thread-self"), mine);
    ASSERT_EQ(rd.feed(std::string_view(text).substr(half)), RINGSTAR_OK);
    EXPECT_EQ(rd.finish(), RINGSTAR_OK);
  }
#endif
}

// A picture reader held to one thread reads a long program, the state
// search and the redraw included, without a thread of its own, to the
// verdict and state of one that may use the CPUs; the option is refused
// once text has come.
TEST(ApiConcurrent, PictureReaderOfOneThreadStartsNone) {
#if !defined(__linux__)
  GTEST_SKIP() << "counts the threads in /proc";
#else
  auto tasks = [] {
    int n = 0;
    for ([[maybe_unused]] const auto &t : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  const std::string msg = rtest::random_bytes(48, 6000);
  const std::string text = apitest::program(0x7117u, msg);
  std::uint32_t want = 0, got = 1;
  {
    Reader any(RINGSTAR_READ_PICTURE);
    ASSERT_EQ(any.feed(text), RINGSTAR_OK);
    ASSERT_EQ(any.finish(), RINGSTAR_OK);
    ASSERT_EQ(ringstar_reader_state(any.r, &want), RINGSTAR_OK);
  }
  const int before = tasks();
  Reader one(RINGSTAR_READ_PICTURE);
  ASSERT_EQ(ringstar_reader_set(one.r, RINGSTAR_READER_THREADS, 1), RINGSTAR_OK);
  int most = tasks();
  EXPECT_EQ(apitest::feed_pieces(
                [&](std::string_view p) {
                  const int st = one.feed(p);
                  most = std::max(most, tasks());
                  return st;
                },
                text, {100000}),
            RINGSTAR_OK);
  EXPECT_EQ(one.finish(), RINGSTAR_OK);
  EXPECT_EQ(std::max(most, tasks()), before);
  EXPECT_EQ(ringstar_reader_state(one.r, &got), RINGSTAR_OK);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(one.out.bytes == msg);
  EXPECT_EQ(ringstar_reader_set(one.r, RINGSTAR_READER_THREADS, 2), RINGSTAR_E_STATE);
#endif
}

}  // namespace
