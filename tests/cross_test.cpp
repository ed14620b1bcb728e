// Cross builds for aarch64 and 32-bit x86 draw this build's picture, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "difference.h"
#include "support.h"

namespace {

const std::string source_dir = RINGSTAR_SOURCE_DIR;

// A target built with cmake/toolchain-NAME.cmake. Its programs run through
// the first runner that works here: a command prefix, "" to run directly.
struct Target {
  const char *name;
  const char *compiler;
  const char *package;  // Debian package of the compiler
  std::vector<std::string> runners;
};

const Target targets[] = {
    {"aarch64", "aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu", {"qemu-aarch64 -L /usr/aarch64-linux-gnu"}},
    {"i686", "i686-linux-gnu-g++", "g++-i686-linux-gnu", {"", "qemu-i386 -L /usr/i686-linux-gnu"}},
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }

// Prose with UTF-8 and troff markup: the README and the manual page, repeated to size.
std::string text(std::size_t size) {
  const std::string base = rtest::slurp(source_dir + "/README.md") + rtest::slurp(source_dir + "/doc/ringstar.1");
  std::string s;
  while (s.size() < size) s += base;
  return s.substr(0, size);
}

// A seeded run; 20 KB of input make some 20 MB of picture and 14,000 stars.
// The stars follow from (seed + 1) mod 2^30 alone: 0xFFFFFFFF and
// 0x3FFFFFFF draw the same ones, here under other text.
struct Seeded {
  const char *what;
  const char *seed;
  std::string message;
};

const std::vector<Seeded> &runs() {
  static const std::vector<Seeded> all = {
      {"random bytes", "0", rtest::random_bytes(1, 20000)},
      {"text", "0xFFFFFFFF", text(20000)},
      {"text", "1", text(24000)},
      {"random bytes", "0x3FFFFFFF", rtest::random_bytes(4, 20000)},
      {"random bytes", "0x9E3779B9", rtest::random_bytes(2, 24000)},
      {"random bytes", "12345", rtest::random_bytes(3, 20000)},
  };
  return all;
}

class Cross : public testing::TestWithParam<Target> {};

TEST_P(Cross, SeededRunsMatchTheNativeBuild) {
  const Target &t = GetParam();
  if (!rtest::which(t.compiler)) GTEST_SKIP() << t.compiler << " is not installed (Debian package " << t.package << ")";
  std::vector<std::string> runners;
  for (const std::string &r : t.runners)
    if (r.empty() || rtest::which(r.substr(0, r.find(' ')))) runners.push_back(r);
  if (runners.empty())
    GTEST_SKIP() << t.runners[0].substr(0, t.runners[0].find(' ')) << " is not installed (Debian package qemu-user)";

  // A build of its own: no flags of this build (sanitizers) nor from the
  // environment, only the core and the two filters.
  const std::string dir = std::string(RINGSTAR_BUILD_DIR) + "/cross-" + t.name;
  const std::string cmake = rtest::quote(RINGSTAR_CMAKE);
  const rtest::Run built = rtest::shell(
      "env -u CXXFLAGS -u LDFLAGS " + cmake + " -S " + rtest::quote(source_dir) + " -B " + rtest::quote(dir) +
      " -G " + rtest::quote(RINGSTAR_GENERATOR) + " --toolchain " +
      rtest::quote(source_dir + "/cmake/toolchain-" + t.name + ".cmake") + " -DCMAKE_BUILD_TYPE=" RINGSTAR_BUILD_TYPE
      " -DBUILD_TESTING=OFF -DRINGSTAR_SEEDED_FILTER=ON -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= && " +
      cmake + " --build " + rtest::quote(dir) + " -j4 --target ringstar ringstar-seeded");
  ASSERT_EQ(built.status, 0) << built.out.substr(built.out.size() - std::min<std::size_t>(built.out.size(), 4000))
                             << built.err.substr(0, 4000);

  const std::string seeded = rtest::quote(dir + "/tests/ringstar-seeded");
  const auto runs_here = [&](const std::string &r) {
    const rtest::Run probe = rtest::shell(r + " " + seeded + " 0");
    return probe.status == 0 && probe.out.find("#include<stdio.h>") != std::string::npos;
  };
  const auto found = std::find_if(runners.begin(), runners.end(), runs_here);
  if (found == runners.end()) GTEST_SKIP() << "built, but cannot run " << t.name << " programs on this machine";

  for (const Seeded &run : runs()) {
    const std::string args = std::string(" ") + run.seed;
    const rtest::Run want = rtest::shell(rtest::quote(RINGSTAR_SEEDED_BIN) + args, run.message);
    const rtest::Run got = rtest::shell(*found + " " + seeded + args, run.message);
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.status, 0) << got.err;
    const std::string difference = rtest::difference(got.out, want.out);
    if (!difference.empty())
      ADD_FAILURE() << t.name << ", seed " << run.seed << ", " << run.message.size() << " bytes of " << run.what
                    << ": " << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Cross, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<Target> &tp) { return std::string(tp.param.name); });

}  // namespace
