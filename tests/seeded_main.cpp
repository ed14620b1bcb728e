// Test-only filter: ringstar with the layout's seed, and optionally the carver's instruction set, as arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "generator/generator.h"
#include "layout/carve/carve.h"

namespace {
// The set named by name, made current; false when unknown or unsupported here.
bool choose(const char *name) {
  namespace carve = ringstar::carve;
  for (int n = 0; n < 3; ++n)
    if (std::strcmp(name, carve::isa_names[n]) == 0) return carve::use_isa(static_cast<carve::Isa>(n));
  return false;
}
}  // namespace

// ringstar-seeded SEED [ISA]: ISA is scalar, sse2 or avx2, the band
// carver's instruction set for the whole run; without it, the widest.
int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: ringstar-seeded SEED [scalar|sse2|avx2] <message\n");
    return 2;
  }
  if (argc == 3 && !choose(argv[2])) {
    std::fprintf(stderr, "ringstar-seeded: instruction set %s not built or not supported here\n", argv[2]);
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
  return ringstar::run(seed, STDIN_FILENO, STDOUT_FILENO);
}
