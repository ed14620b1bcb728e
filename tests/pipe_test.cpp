// Slow, non-blocking, paused and interrupted pipes: the whole program, in order, exit 0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "difference.h"
#include "generator/generator.h"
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

}  // namespace
