// ringstar: turns standard input into a C program that prints it back.
#include <cstdint>
#include <unistd.h>

#include "generator/generator.h"

// The layout's seed is the sum of the addresses of the argument strings;
// the strings themselves are never read.
int main(int argc, char **argv) {
  std::uint32_t seed = 0;
  for (int j = 0; j < argc; ++j)
    seed += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argv[j]));
  return ringstar::run(seed, STDIN_FILENO, STDOUT_FILENO);
}
