// Test-only filter: ringstar-seeded with a timer signal that interrupts its reads and writes.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "programs/filter.h"

namespace {
void tick(int) {}
}  // namespace

// Without SA_RESTART a blocked read or write that the signal hits fails with
// EINTR, or returns what it moved so far, a short count.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ringstar-interrupted SEED MICROSECONDS <message\n");
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
  struct sigaction sa {};
  sa.sa_handler = tick;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  const suseconds_t us = std::strtol(argv[2], nullptr, 0);
  const itimerval every = {{0, us}, {0, us}};
  if (sigaction(SIGALRM, &sa, nullptr) != 0 || setitimer(ITIMER_REAL, &every, nullptr) != 0) {
    std::perror("ringstar-interrupted");
    return 2;
  }
  return ringstar::programs::filter(seed, STDIN_FILENO, STDOUT_FILENO);
}
