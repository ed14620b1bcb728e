// Runs a filter on pipes fed and drained at a set pace, optionally non-blocking or paused.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rtest {

// How the pipes around the child are handled. A zero chunk means as much
// as the pipe will take or give at once.
struct Pace {
  std::size_t in_chunk = 0;   // bytes written to the child's stdin per step
  std::size_t out_chunk = 0;  // bytes read from the child's stdout per step
  int step_us = 0;            // sleep between steps; 0 waits for the pipes instead
  bool nonblock_in = false;   // O_NONBLOCK on the child's end of the stdin pipe
  bool nonblock_out = false;  // O_NONBLOCK on the child's end of the stdout pipe
  int stop_every = 0;         // steps between SIGSTOP/SIGCONT pulses; 0 for none
};

struct Outcome {
  int status = -1;  // exit status, 128 + signal, or -1 when killed for hanging
  std::string out;  // everything read from stdout
  std::string err;  // everything written to stderr
};

// Executes argv[0] with argv, feeding input and draining the output as pace
// says. A child still running after limit_s seconds is killed.
Outcome paced_run(const std::vector<std::string> &argv, const std::string &input, const Pace &pace,
                  int limit_s = 30);

}  // namespace rtest
