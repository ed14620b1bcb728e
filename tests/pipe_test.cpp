// Slow, non-blocking, paused and interrupted pipes: the whole program, in order, exit 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

#include "difference.h"
#include "generator/generator.h"
#include "io/output.h"
#include "paced_run.h"
#include "support.h"

namespace {

struct Case {
  const char *name;
  int timer_us;  // period of the interrupting signal; 0 runs ringstar-seeded without one
  rtest::Pace pace;
};

// A slow reader keeps the output pipe full, so writes block, come back short
// when a signal or a stop hits them, or fail with EAGAIN when non-blocking.
// A slow writer keeps the input pipe empty, so reads block or fail likewise.
const Case cases[] = {
    {"NonblockingStdoutSlowReader", 0, {.out_chunk = 4096, .step_us = 100, .nonblock_out = true}},
    {"NonblockingStdinSlowWriter", 0, {.in_chunk = 8, .step_us = 200, .nonblock_in = true}},
    {"NonblockingBothSlowBoth", 0,
     {.in_chunk = 8, .out_chunk = 4096, .step_us = 100, .nonblock_in = true, .nonblock_out = true}},
    // Stopped while blocked in write(2), the run resumes with a short count.
    {"StoppedSlowReader", 0, {.out_chunk = 4096, .step_us = 100, .stop_every = 4}},
    // A timer signal without SA_RESTART: short writes and EINTR on write.
    {"InterruptedSlowReader", 200, {.out_chunk = 4096, .step_us = 100}},
    // The same signal while the input is empty: EINTR on read.
    {"InterruptedSlowWriter", 200, {.in_chunk = 8, .step_us = 200}},
    // The signal while ringstar waits in poll(2) for a non-blocking descriptor.
    {"InterruptedNonblockingSlowWriter", 200, {.in_chunk = 8, .step_us = 200, .nonblock_in = true}},
    {"InterruptedNonblockingSlowReader", 200, {.out_chunk = 4096, .step_us = 100, .nonblock_out = true}},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Pipes : public testing::TestWithParam<Case> {};

TEST_P(Pipes, WholeProgramInOrder) {
  const Case &c = GetParam();
  const std::uint32_t seed = 2654435769u;
  const std::string message = rtest::random_bytes(9, 2000);  // about 2 MB of program
  std::vector<std::string> argv = {RINGSTAR_SEEDED_BIN, std::to_string(seed)};
  if (c.timer_us > 0) argv = {RINGSTAR_INTERRUPTED_BIN, std::to_string(seed), std::to_string(c.timer_us)};
  const rtest::Outcome r = rtest::paced_run(argv, message, c.pace);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(rtest::difference(r.out, ringstar::program(seed, message)), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Pipes, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &tp) { return std::string(tp.param.name); });

// Input written but kept open: the output for it comes out while ringstar
// waits for more, all but what its output buffer holds back, on a blocking
// and on a non-blocking input pipe. The input goes in two parts, the
// second once the first one's output is out, so that ringstar has run dry
// of input and waited for it.
class OpenInput : public testing::TestWithParam<bool> {};

TEST_P(OpenInput, OutputDoesNotWaitForTheEndOfInput) {
  const bool nonblocking = GetParam();
  const std::uint32_t seed = 7;
  const std::string message = rtest::random_bytes(12, 1200);  // about 1.2 MB of program
  const std::string want = ringstar::program(seed, message);
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  if (nonblocking) ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
  const std::string seed_arg = std::to_string(seed);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0), ::dup2(out[1], 1);
    ::execl(RINGSTAR_SEEDED_BIN, "ringstar-seeded", seed_arg.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]), ::close(out[1]);

  std::string got;
  char chunk[1 << 16];
  for (const std::size_t upto : {message.size() / 2, message.size()}) {
    const std::size_t from = upto == message.size() ? message.size() / 2 : 0;
    ASSERT_EQ(::write(in[1], message.data() + from, upto - from), static_cast<ssize_t>(upto - from));
    // The program so far, less the closing filler and trailer and a buffer's worth.
    const std::size_t due = ringstar::program(seed, message.substr(0, upto)).size() - 2048 - ringstar::out::capacity;
    // Read until that much is out and then nothing more for 100 ms: by
    // then ringstar has read all it was given and waits for more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pfd = {out[0], POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) {
        if (got.size() >= due) break;
        continue;
      }
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_GE(got.size(), due) << "with " << upto << " bytes in and the input open, only " << got.size()
                               << " bytes came out within 10 s";
  }
  ::close(in[1]);
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(rtest::difference(got, want), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, OpenInput, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &tp) { return tp.param ? "Nonblocking" : "Blocking"; });

}  // namespace
