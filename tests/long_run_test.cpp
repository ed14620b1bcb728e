// Long seeded runs of the real filter against recorded digests of their output, block by block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "api/handles.h"
#include "generator/generator.h"
#include "programs/filter.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "seeded_runs.h"
#include "support.h"

namespace {

using rtest::Fnv;
using rtest::hex;
using rtest::input_fd;
using rtest::Recorded;
using rtest::seeded_runs;
using rtest::SeededRun;

// A star carves one cell wrong in roughly one star in a few thousand when a
// single rounding step slips; these five runs place 345,717 stars (one every
// 17 printed rows) in 5.9 million rows, so such a slip shows in many blocks.
constexpr int block_rows = 16384;  // rows per recorded block digest

// Digests of one output: all of it, and each block of block_rows rows
// (the last one partial), with its size in bytes and rows.
struct Digests {
  std::uint64_t bytes = 0, rows = 0;
  std::string total;
  std::vector<std::string> blocks;
};

// Reads fd to its end, passing each chunk to take; false ends early.
void drain(int fd, const std::function<bool(const char *, std::size_t)> &take) {
  static char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !take(buf, static_cast<std::size_t>(got))) return;
  }
}

// Where a run's stars are carved: the band carver on one instruction set,
// chosen by ringstar-seeded's second argument, or the core built without
// SIMD paths, which runs its plain code. The digests are the same on all.
struct Path {
  const char *name;
  const char *bin;  // the seeded filter
  ringstar::carve::Isa isa;  // the set it runs
  bool chosen;  // whether the set is given as its argument
  const char *isa_arg() const { return chosen ? ringstar::carve::isa_names[static_cast<int>(isa)] : nullptr; }
  bool here() const { return !chosen || ringstar::carve::supported(isa); }  // built and supported on this machine
};

const Path paths[] = {
    {"Scalar", RINGSTAR_SEEDED_BIN, ringstar::carve::Isa::scalar, true},
    {"Sse2", RINGSTAR_SEEDED_BIN, ringstar::carve::Isa::sse2, true},
    {"Avx2", RINGSTAR_SEEDED_BIN, ringstar::carve::Isa::avx2, true},
    {"Simd128", RINGSTAR_SEEDED_BIN, ringstar::carve::Isa::simd128, true},
    {"Portable", RINGSTAR_SEEDED_PORTABLE_BIN, ringstar::carve::Isa::scalar, false},
};

// Runs the seeded filter of path with msg on stdin, or with reference set
// the same run in a child of this process with the plain loop carving
// every star. The output goes through a pipe to take; when take returns
// false the child is stopped. Returns the exit status.
int run_filter(const SeededRun &seeded, const Path &path, const std::string &msg, bool reference,
               const std::function<bool(const char *, std::size_t)> &take) {
  const int in = input_fd(msg);
  int out[2];
  if (in < 0 || ::pipe(out) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (reference) {
      _exit(ringstar::programs::filter(seeded.seed, in, out[1], ringstar::api::use_reference_carver));
    }
    ::dup2(in, STDIN_FILENO), ::dup2(out[1], STDOUT_FILENO);
    const std::string seed = std::to_string(seeded.seed);
    ::execl(path.bin, "ringstar-seeded", seed.c_str(), path.isa_arg(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ::close(in), ::close(out[1]);
  bool stopped = false;
  drain(out[0], [&](const char *p, std::size_t n) { return take(p, n) || (stopped = true, false); });
  if (stopped) ::kill(pid, SIGKILL);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return stopped ? 0 : rtest::exit_status(status);
}

Digests digest(const SeededRun &seeded, const Path &path, const std::string &msg, int &status) {
  Digests d;
  Fnv total, block;
  status = run_filter(seeded, path, msg, false, [&](const char *p, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto c = static_cast<unsigned char>(p[j]);
      total.add(c), block.add(c);
      if (c == '\n' && ++d.rows % block_rows == 0) d.blocks.push_back(hex(block.h)), block = Fnv{};
    }
    d.bytes += n;
    return true;
  });
  if (d.bytes != 0 && d.rows % block_rows != 0) d.blocks.push_back(hex(block.h));
  d.total = hex(total.h);
  return d;
}

// Rows first .. first + block_rows - 1 of a run, by the filter or by the reference.
std::vector<std::string> block_of(const SeededRun &seeded, const Path &path, const std::string &msg, bool reference,
                                  std::uint64_t first) {
  std::vector<std::string> rows(1);
  std::uint64_t row = 0;
  run_filter(seeded, path, msg, reference, [&](const char *p, std::size_t n) {
    for (std::size_t j = 0; j < n && row < first + block_rows; ++j) {
      if (row >= first) rows.back() += p[j];
      if (p[j] == '\n' && ++row > first) rows.emplace_back();
    }
    return row < first + block_rows;
  });
  rows.pop_back();
  return rows;
}

// Names the first row of a differing block where the filter and the plain
// loop part, or says that they agree.
std::string first_difference(const SeededRun &seeded, const Path &path, const std::string &msg, std::size_t b) {
  const std::uint64_t first = std::uint64_t{b} * block_rows;
  const std::vector<std::string> got = block_of(seeded, path, msg, false, first),
                                 want = block_of(seeded, path, msg, true, first);
  for (std::size_t r = 0; r < got.size() || r < want.size(); ++r) {
    const std::string g = r < got.size() ? got[r] : "(none)", w = r < want.size() ? want[r] : "(none)";
    if (g != w)
      return "first differing row " + std::to_string(first + r) + " (from 0):\n  filter:    " + g +
             "  reference: " + w;
  }
  return "the plain-loop carver prints the same rows, so the change lies in what both carvers share "
         "(the draw, the star parameters or a step of the star's arithmetic), not in the band carver alone";
}

// The data file's header, written again with the digests.
const char *const header =
    "# Digests of the long seeded runs in long_run_test.cpp: FNV-1a 64 of the\n"
    "# output of ringstar-seeded SEED for each run's generated message.\n"
    "#   run NAME BYTES ROWS DIGEST     then the digest of each block of 16384\n"
    "#                                  printed rows, eight to a line\n"
    "# Recorded from a build whose output was checked cell for cell; to record\n"
    "# again: RINGSTAR_RECORD_LONG_RUNS=FILE build/tests/long_run_test, which\n"
    "# writes FILE afresh, then copy FILE over tests/data/long_runs.txt\n";

// Writes the digests of one run into the file at path: the first run of
// this process starts the file afresh with the header, the others follow.
void record(const char *path, const SeededRun &seeded, const Digests &d) {
  static bool started = false;
  std::ofstream out(path, started ? std::ios::app : std::ios::trunc);
  if (!started) out << header;
  started = true;
  out << "run " << seeded.name << ' ' << d.bytes << ' ' << d.rows << ' ' << d.total << '\n';
  for (std::size_t b = 0; b < d.blocks.size(); ++b) out << d.blocks[b] << (b % 8 == 7 ? '\n' : ' ');
  if (d.blocks.size() % 8 != 0) out << '\n';
  std::printf("long_run_test: run %s recorded in %s; with every run in it, copy it over %s/long_runs.txt\n", seeded.name,
              path, RINGSTAR_TEST_DATA);
}

// The paths the runs take: every one, or with RINGSTAR_ONE_SET (the
// ThreadSanitizer build, where a run takes some forty times as long) the
// widest set alone. The carving threads are the same on every set, and the
// other builds run every set.
std::vector<Path> paths_run() {
#ifdef RINGSTAR_ONE_SET
  for (const Path &path : paths)
    if (path.chosen && path.isa == ringstar::carve::best_isa()) return {path};
#endif
  return {std::begin(paths), std::end(paths)};
}

// Each run on each path the machine has.
class LongRun : public testing::TestWithParam<std::tuple<SeededRun, Path>> {};

TEST_P(LongRun, MatchesRecordedDigests) {
  const auto &[seeded, path] = GetParam();
  if (!path.here()) GTEST_SKIP() << path.name << " is not built or not supported on this machine";
  const char *record_to = std::getenv("RINGSTAR_RECORD_LONG_RUNS");
  // Recording takes one path, the widest set; the others are checked against it later.
  if (record_to != nullptr && !(path.chosen && path.isa == ringstar::carve::best_isa()))
    GTEST_SKIP() << "recording on the widest instruction set only";
  const std::string msg = rtest::seeded_input(seeded);
  int status = -1;
  const Digests got = digest(seeded, path, msg, status);
  ASSERT_EQ(status, 0) << seeded.name << ": " << path.bin << " exited " << status;
  if (record_to != nullptr) return record(record_to, seeded, got);

  Recorded want;
  ASSERT_TRUE(rtest::load_recorded(seeded.name, want)) << "no digests recorded for run " << seeded.name;
  EXPECT_EQ(got.bytes, want.bytes) << seeded.name << ": output size";
  EXPECT_EQ(got.rows, want.rows) << seeded.name << ": printed rows";
  EXPECT_EQ(got.total, want.total) << seeded.name << ": digest of the whole output";
  for (std::size_t b = 0; b < want.blocks.size(); ++b) {
    const std::string g = b < got.blocks.size() ? got.blocks[b] : "(missing)";
    if (g == want.blocks[b]) continue;
    ADD_FAILURE() << "run " << seeded.name << " (seed " << seeded.seed << ") on " << path.name << ": rows "
                  << b * block_rows << " to " << (b + 1) * block_rows - 1 << " differ from the recorded digest; "
                  << first_difference(seeded, path, msg, b);
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LongRun, testing::Combine(testing::ValuesIn(seeded_runs), testing::ValuesIn(paths_run())),
                         [](const testing::TestParamInfo<std::tuple<SeededRun, Path>> &tp) {
                           return std::string(std::get<0>(tp.param).name) + std::get<1>(tp.param).name;
                         });

}  // namespace
