// Carving threads: the same output and random source for every thread count and instruction set, when they start, and a failed run ending them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <filesystem>
#include <vector>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "cheap_message.h"
#include "difference.h"
#include "generator/generator.h"
#include "io/output.h"
#include "layout/ahead.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "programs/filter.h"
#include "seeded_runs.h"
#include "support.h"

namespace {

using ringstar::carve::Isa;

// The thread count the filter's runs get, for one scope, then back to the default.
int filter_threads = 0;
struct Threads {
  explicit Threads(int n) { filter_threads = n; }
  ~Threads() { filter_threads = 0; }
};
void give_threads(ringstar_writer *w) { ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, filter_threads); }
int filter(std::uint32_t seed, int in, int out) { return ringstar::programs::filter(seed, in, out, give_threads); }

// The recorded runs of random bytes these tests replay, by name.
const rtest::SeededRun &seeded_run(const std::string &name) {
  for (const rtest::SeededRun &r : rtest::seeded_runs)
    if (r.name == name) return r;
  throw std::runtime_error("no seeded run " + name);
}

// The filter on msg, its output read through a pipe by a thread of the
// test: the exit status and the digest of the whole output.
std::pair<int, std::string> run_digest(std::uint32_t seed, const std::string &msg) {
  int p[2];
  const int in = rtest::input_fd(msg);
  if (in < 0 || ::pipe(p) != 0) return {-1, ""};
  rtest::Fnv h;
  std::thread reader([&] {
    static char buf[1 << 16];
    for (ssize_t got; (got = ::read(p[0], buf, sizeof buf)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      for (ssize_t j = 0; j < got; ++j) h.add(static_cast<unsigned char>(buf[j]));
    }
  });
  const int status = filter(seed, in, p[1]);
  ::close(p[1]);
  reader.join();
  ::close(p[0]), ::close(in);
  return {status, rtest::hex(h.h)};
}

void check_recorded(const char *name, int threads) {
  const rtest::SeededRun &r = seeded_run(name);
  rtest::Recorded want;
  ASSERT_TRUE(rtest::load_recorded(name, want)) << "no digest recorded for " << name;
  const Threads scope(threads);
  const auto [status, got] = run_digest(r.seed, rtest::seeded_input(r));
  EXPECT_EQ(status, 0) << name << " with " << threads << " threads";
  EXPECT_EQ(got, want.total) << name << " with " << threads << " threads: digest of the whole output";
}

#if defined(RINGSTAR_SLOW_WORKERS)
const char *const replayed[] = {"Bytes0", "Bytes80000001", "BytesC0FFEE42"};

// Every recorded run of random bytes; built as a test of its own, labelled slow.
TEST(WorkersSlow, RecordedRunsForEveryThreadCount) {
  for (const char *name : replayed)
    for (int n : {1, 2, 3, 16}) check_recorded(name, n);
}
#else
// Thread counts worth comparing: one carver, with the writer carving
// whatever it has not taken; the default two; more carvers than the
// writer can keep busy.
constexpr int thread_counts[] = {2, 3, 9};

void expect_same_stars(const ringstar::Stars &got, const ringstar::Stars &want, const std::string &what) {
  EXPECT_EQ(got.d, want.d) << what;
  EXPECT_EQ(got.n, want.n) << what;
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.I, want.I) << what;
  EXPECT_EQ(got.k, want.k) << what;
  EXPECT_EQ(got.i, want.i) << what;
  EXPECT_EQ(got.F, want.F) << what;
}

struct Message {
  const char *name;
  std::uint32_t seed;
  std::string (*make)();
};

const Message messages[] = {
    // Just long enough to start the carvers: the queue outruns the run.
    {"AtTheThreshold", 0, [] { return rtest::random_bytes(11, ringstar::carving_input); }},
    {"Random40K", 0xDEADBEEFu, [] { return rtest::random_bytes(12, 40000); }},
    // Short statements: stars come at every spacing the draws allow.
    {"Cheap60K", 0xFFFFFFFFu, [] { return rtest::cheap_message(60000); }},
};

// A whole run of msg on isa with threads: the text, in wr.text, and the
// random source it leaves, in wr.R.stars.
void write(rtest::Writing &wr, std::uint32_t seed, const std::string &msg, Isa isa, int threads) {
  wr.R.isa = isa;
  wr.R.carving.wanted = threads;
  wr.start(seed);
  ringstar::feed(wr.R, reinterpret_cast<const unsigned char *>(msg.data()), msg.size());
  ringstar::finish(wr.R);
}

// Each instruction set with each thread count against the writer alone on
// the same set: the text, and the random source it leaves. One set a case,
// so that the sets run side by side.
class WorkersOnSet : public testing::TestWithParam<Isa> {};

TEST_P(WorkersOnSet, SameProgramAndRandomSourceForEveryThreadCount) {
  const Isa isa = GetParam();
  const char *const set = ringstar::carve::isa_names[static_cast<int>(isa)];
  if (!ringstar::carve::supported(isa)) GTEST_SKIP() << set << " is not built or not supported on this machine";
  rtest::Writing alone, wr;
  for (const Message &m : messages) {
    const std::string msg = m.make();
    write(alone, m.seed, msg, isa, 1);
    for (int n : thread_counts) {
      const std::string what = std::string(m.name) + " on " + set + " with " + std::to_string(n) + " threads";
      write(wr, m.seed, msg, isa, n);
      EXPECT_FALSE(wr.R.carving.on) << what << ": carvers left running";
      if (wr.text != alone.text)
        ADD_FAILURE() << what << ": output differs from one thread's: " << rtest::difference(wr.text, alone.text);
      expect_same_stars(wr.R.stars, alone.R.stars, what);
    }
  }
}

// Every set, or with RINGSTAR_ONE_SET (the ThreadSanitizer build) the
// widest alone: the threads are the same on each, and the other builds
// compare every set.
std::vector<Isa> sets_run() {
#ifdef RINGSTAR_ONE_SET
  return {ringstar::carve::best_isa()};
#else
  return {Isa::scalar, Isa::sse2, Isa::avx2, Isa::simd128};
#endif
}

INSTANTIATE_TEST_SUITE_P(Sets, WorkersOnSet, testing::ValuesIn(sets_run()),
                         [](const testing::TestParamInfo<Isa> &tp) {
                           std::string name = ringstar::carve::isa_names[static_cast<int>(tp.param)];
                           name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                           return name;
                         });

// The shortest recorded run, in the quick suite.
TEST(Workers, ShortestRecordedRunForEveryThreadCount) {
  for (int n : {1, 2, 9}) check_recorded("BytesC0FFEE42", n);
}

// When carvers start: only for a run that has read enough, only when more
// than one thread may run, and only for the band carver.
TEST(Workers, StartOnlyForLongRunsWithTheBandCarverAndSpareThreads) {
  struct Case {
    const char *name;
    int threads;
    std::size_t input;
    bool literal;  // the plain loop carves instead of the band carver
    bool start;
  };
  const Case cases[] = {
      {"ShortInput", 3, 100, false, false},
      {"JustShort", 3, ringstar::carving_input - 1, false, false},
      {"Threshold", 3, ringstar::carving_input, false, true},
      {"OneThread", 1, 1 << 20, false, false},
      {"PlainLoop", 3, 1 << 20, true, false},
      {"ManyThreads", 16, 1 << 20, false, true},
  };
  for (const Case &c : cases) {
    rtest::Writing wr;
    wr.R.carving.wanted = c.threads;
    if (c.literal) wr.R.carve = ringstar::carve_literal;
    wr.start(1);
    ringstar::input_read(wr.R, c.input);
    EXPECT_EQ(wr.R.carving.on, c.start) << c.name;
    const int running = rtest::carvers_running();
    ringstar::stop_carving(wr.R);
    if (running >= 0) {
      EXPECT_EQ(running, c.start ? c.threads - 1 : 0) << c.name << ": carving threads";
    }
    EXPECT_FALSE(wr.R.carving.on) << c.name;
  }
}

// The default takes its count from the CPUs the process may run on: one
// CPU in the mask keeps the writer alone.
TEST(Workers, DefaultFollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one CPU only";
  cpu_set_t one, two;
  CPU_ZERO(&one);
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &saved)) continue;
    if (taken++ == 0) CPU_SET(cpu, &one);
    CPU_SET(cpu, &two);
  }
  rtest::Writing wr;
  for (const auto &[mask, start] : {std::pair{&one, false}, std::pair{&two, true}}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof *mask, mask), 0);
    wr.start(1);
    ringstar::input_read(wr.R, 1 << 20);
    EXPECT_EQ(wr.R.carving.on, start) << CPU_COUNT(mask) << " CPUs";
    ringstar::stop_carving(wr.R);
  }
  ::sched_setaffinity(0, sizeof saved, &saved);
}

// The quota of the process's control group and of every group above it
// bounds the CPUs counted: the least of them, rounded up; "max" and
// unreadable files set none.
TEST(Workers, CpuQuotaOfTheGroupAndItsParents) {
  const struct {
    const char *name;
    const char *self;  // the line of /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> limits;  // group, cpu.max
    int cpus;
  } cases[] = {
      {"NoLimit", "0::/a/b\n", {{"/a/b", "max 100000\n"}}, 0},
      {"OwnGroup", "0::/a/b\n", {{"/a/b", "150000 100000\n"}}, 2},
      {"ParentLower", "0::/a/b\n", {{"/a/b", "400000 100000\n"}, {"/a", "100000 100000\n"}}, 1},
      {"ParentOnly", "0::/a/b\n", {{"/a", "250000 100000\n"}}, 3},
      {"BelowOneCpu", "0::/a\n", {{"/a", "20000 100000\n"}}, 1},
      {"RootGroup", "0::/\n", {{"", "200000 100000\n"}}, 2},
      {"Version1Only", "4:cpu,cpuacct:/a\n", {{"/a", "200000 100000\n"}}, 0},
      {"Garbled", "0::/a\n", {{"/a", "lots\n"}}, 0},
  };
  for (const auto &c : cases) {
    const std::string dir = rtest::temp_dir(), root = dir + "/fs";
    std::ofstream(dir + "/cgroup") << c.self;
    for (const auto &[group, max] : c.limits) {
      std::filesystem::create_directories(root + group);
      std::ofstream(root + group + "/cpu.max") << max;
    }
    EXPECT_EQ(ringstar::quota_cpus((dir + "/cgroup").c_str(), root.c_str()), c.cpus) << c.name;
    std::filesystem::remove_all(dir);
  }
}

// A reader that goes away mid-run: the run ends with its one line and
// status 1, and no carving thread outlives it.
TEST(Workers, BrokenPipeEndsTheRunAndItsCarvers) {
  std::signal(SIGPIPE, SIG_IGN);
  const Threads scope(3);
  int p[2], err[2];
  const int in = rtest::input_fd(rtest::random_bytes(13, 1 << 20));
  ASSERT_TRUE(in >= 0 && ::pipe(p) == 0 && ::pipe(err) == 0);
  std::thread reader([&] {  // takes a megabyte of the program, then closes
    static char buf[1 << 16];
    for (std::size_t total = 0; total < (1 << 20);) {
      const ssize_t got = ::read(p[0], buf, sizeof buf);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    ::close(p[0]);
  });
  const int saved_err = ::dup(STDERR_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  const int status = filter(1, in, p[1]);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_err), ::close(err[1]), ::close(p[1]), ::close(in);
  reader.join();
  const int after = rtest::carvers_running();
  char line[256] = {};
  const ssize_t got = ::read(err[0], line, sizeof line - 1);
  ::close(err[0]);
  std::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::string(line, got > 0 ? static_cast<std::size_t>(got) : 0), "ringstar: write error: Broken pipe\n");
  if (after >= 0) {
    EXPECT_EQ(after, 0) << "carving threads once the run returned";
  }
}
#endif

}  // namespace
