// The failure table: ringstar's exit status and stderr under broken input and output.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

#include "cheap_message.h"
#include "support.h"

namespace {

struct Case {
  const char *name;
  // Run by sh; @R@ is ringstar, @S@ ringstar-seeded, @DIR@ a scratch directory.
  std::string cmd;
  std::string (*input)();  // what stdin gets, unless the row redirects it
  int status;
  std::string err;
  int seconds;  // the run must end well within this
};

const std::string write_full = "ringstar: write error: No space left on device\n";
const std::string write_closed = "ringstar: write error: Bad file descriptor\n";
const std::string read_closed = "ringstar: read error: Bad file descriptor\n";

std::string nothing() { return ""; }
std::string short_text() { return "Hello, world!\n"; }
std::string two_bytes() { return "hi"; }
// Enough to ask for several hundred kilobytes of output.
std::string some_bytes() { return rtest::random_bytes(5, 300); }
// Enough to refill the input buffer many times.
std::string long_cheap() { return rtest::cheap_message(1 << 20); }
std::string long_random() { return rtest::random_bytes(6, 1 << 20); }

const Case cases[] = {
    {"EmptyInput", "@R@", nothing, 0, "", 10},
    {"Text", "@R@ >/dev/null", short_text, 0, "", 10},
    {"SeededText", "@S@ 12345 >/dev/null", short_text, 0, "", 10},
    {"VeryLongInput", "@R@ >/dev/null", long_cheap, 0, "", 120},

    // The error of the final flush: the whole program fits the buffer.
    {"FullDevice", "@R@ >/dev/full", two_bytes, 1, write_full, 10},
    // Endless input: the failed write must end the run, not the input.
    {"FullDeviceEndlessInput", "@R@ </dev/zero >/dev/full", nothing, 1, write_full, 10},
    {"StdoutClosed", "@R@ >&-", two_bytes, 1, write_closed, 10},
    {"StdoutClosedEndlessInput", "@R@ </dev/zero >&-", nothing, 1, write_closed, 10},
    // A write cut short by the file size limit, then refused.
    {"FileSizeLimit", "trap '' XFSZ; ulimit -f 64; @R@ >@DIR@/out", some_bytes, 1,
     "ringstar: write error: File too large\n", 10},

    {"StdinDirectory", "@R@ <. >/dev/null", nothing, 1, "ringstar: read error: Is a directory\n", 10},
    {"StdinClosed", "@R@ <&- >/dev/null", nothing, 1, read_closed, 10},
    {"StdinWriteOnly", "@R@ 0>/dev/null >/dev/null", nothing, 1, read_closed, 10},
    // The read error comes first; the failed flush after it adds no line.
    {"StdinClosedStdoutFull", "@R@ <&- >/dev/full", nothing, 1, read_closed, 10},

    // The reader goes away: killed by SIGPIPE like any filter, silently.
    {"ReaderGoneEndlessInput",
     "{ @S@ 1 </dev/zero; echo \"status $?\" >&3; } 3>&2 | head -c 1000 >/dev/null", nothing, 0,
     "status 141\n", 10},
    {"ReaderGoneLongInput",
     "{ @S@ 2 <@DIR@/in; echo \"status $?\" >&3; } 3>&2 | head -c 1000 >/dev/null",
     long_random, 0, "status 141\n", 10},
    // With SIGPIPE ignored the broken pipe is a write error like any other.
    {"ReaderGoneSigpipeIgnored",
     "trap '' PIPE; { @S@ 1 </dev/zero; echo \"status $?\" >&3; } 3>&2 | head -c 1000 >/dev/null",
     nothing, 0, "ringstar: write error: Broken pipe\nstatus 1\n", 10},
};

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Names the row in test output instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Failure : public testing::TestWithParam<Case> {};

TEST_P(Failure, StatusAndStderr) {
  const Case &c = GetParam();
  // Children inherit an ignored SIGPIPE; the table expects the default.
  std::signal(SIGPIPE, SIG_DFL);
  const std::string dir = rtest::temp_dir();
  std::string cmd = replace_all(c.cmd, "@R@", rtest::quote(RINGSTAR_BIN));
  cmd = replace_all(cmd, "@S@", rtest::quote(RINGSTAR_SEEDED_BIN));
  cmd = replace_all(cmd, "@DIR@", rtest::quote(dir));
  // Some rows read the input from a file of their own.
  if (cmd.find(rtest::quote(dir) + "/in") != std::string::npos)
    rtest::shell("cat >" + rtest::quote(dir + "/in"), c.input());

  // Hangs end at twice the limit, as status 124.
  const auto began = std::chrono::steady_clock::now();
  const rtest::Run r =
      rtest::shell("timeout -k 5 " + std::to_string(2 * c.seconds) + " sh -c " + rtest::quote(cmd), c.input());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  rtest::shell("rm -rf " + rtest::quote(dir));

  EXPECT_EQ(r.status, c.status) << cmd;
  EXPECT_EQ(r.err, c.err) << cmd;
  EXPECT_LT(took, c.seconds) << cmd;
}

INSTANTIATE_TEST_SUITE_P(Table, Failure, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &tp) { return std::string(tp.param.name); });

// A normal run through a pipe: the whole program, nothing on stderr.
TEST(NormalRun, CompleteProgramAndQuietStderr) {
  const rtest::Run r = rtest::shell(rtest::quote(RINGSTAR_BIN) + " | cat", "abc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Holes may split the trailer; without the fixed cells it is intact.
  std::string text;
  for (char c : r.out)
    if (c != ' ' && c != '\n') text += c;
  ASSERT_GE(text.size(), 10u);
  EXPECT_EQ(text.substr(text.size() - 10), "return+0;}");
  EXPECT_EQ(r.out.back(), '\n');
}

}  // namespace
