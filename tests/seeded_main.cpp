// Test-only filter: ringstar with the layout's seed given as its one argument.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "generator/generator.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ringstar-seeded SEED <message\n");
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
  return ringstar::run(seed, STDIN_FILENO, STDOUT_FILENO);
}
