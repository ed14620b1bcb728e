// The filter's run on the library: standard input to a program on standard output.
#pragma once

#include <cstdint>

#include <ringstar.h>

namespace ringstar::programs {

// Reads in_fd to its end and writes the program for seed to out_fd, with
// setup, if not null, given the writer before the first byte. Returns the
// exit status; on failure prints one "ringstar: ..." line on stderr.
int filter(std::uint32_t seed, int in_fd, int out_fd, void (*setup)(ringstar_writer *) = nullptr);

}  // namespace ringstar::programs
