// The real ringstar's seed: the 32-bit sum of its argument addresses, program name included.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "generator/generator.h"
#include "difference.h"
#include "support.h"

namespace {

struct Case {
  const char *name;
  std::vector<std::string> args;  // after the program name
  bool empty_argv;                // exec'd with no argument at all
};

const Case cases[] = {
    // Linux since 5.18 hands such a program one empty argument; the
    // printer says what the process got, and with no argument the seed is 0.
    {"EmptyArgv", {}, true},
    {"ProgramNameOnly", {}, false},
    {"OneArgument", {"x"}, false},
    {"SeveralArguments", {"alpha", "", "a longer argument", "4"}, false},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Without address randomisation the same exec path, arguments and (empty)
// environment put the argument strings at the same addresses in any
// program. So the seed printer, run from the path ringstar is run from,
// tells the addresses ringstar gets.
class Seed : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    setarch_ = rtest::which("setarch");
    if (!setarch_) GTEST_SKIP() << "setarch not installed";
    utsname u{};
    ::uname(&u);
    machine_ = u.machine;
    dir_ = rtest::temp_dir();
  }

  void TearDown() override {
    if (!dir_.empty()) rtest::shell("rm -rf " + rtest::quote(dir_));
  }

  // Runs binary as dir_/prog with the case's arguments.
  rtest::Run run_as(const std::string &binary, const std::string &input) {
    const std::string prog = dir_ + "/prog";
    rtest::shell("cp -f " + rtest::quote(binary) + " " + rtest::quote(prog));
    std::vector<std::string> words = {"env", "-i", *setarch_, machine_, "-R"};
    if (GetParam().empty_argv) words.push_back(RINGSTAR_EMPTY_ARGV_BIN);
    words.push_back(prog);
    if (!GetParam().empty_argv) words.insert(words.end(), GetParam().args.begin(), GetParam().args.end());
    std::string cmd;
    for (const std::string &w : words) cmd.append(rtest::quote(w)).append(" ");
    return rtest::shell(cmd, input);
  }

  std::optional<std::string> setarch_;
  std::string machine_, dir_;
};

TEST_P(Seed, IsTheSumOfArgumentAddresses) {
  const rtest::Run printed = run_as(RINGSTAR_SEED_PRINT_BIN, "");
  if (printed.status != 0) GTEST_SKIP() << "setarch -R refused: " << printed.err;
  if (run_as(RINGSTAR_SEED_PRINT_BIN, "").out != printed.out)
    GTEST_SKIP() << "argument addresses still move under setarch -R";

  std::istringstream lines(printed.out);
  int argc = -1;
  lines >> argc;
  std::uint32_t sum = 0;
  int addresses = 0;
  for (std::string hex; lines >> hex; ++addresses)
    sum += static_cast<std::uint32_t>(std::strtoull(hex.c_str(), nullptr, 16));
  ASSERT_EQ(addresses, argc) << printed.out;
  if (GetParam().empty_argv)
    ASSERT_LE(argc, 1) << printed.out;
  else
    ASSERT_EQ(argc, static_cast<int>(1 + GetParam().args.size())) << printed.out;

  const std::string message = rtest::random_bytes(11, 300);
  const rtest::Run r = run_as(RINGSTAR_BIN, message);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(rtest::difference(r.out, ringstar::program(sum, message)), "")
      << "argc " << argc << ", expected seed " << sum;
}

INSTANTIATE_TEST_SUITE_P(Table, Seed, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &tp) { return std::string(tp.param.name); });

}  // namespace
