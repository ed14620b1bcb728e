// Test-only filter: ringstar with the layout's seed, and optionally the carver's instruction set, as arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "api/handles.h"
#include "programs/filter.h"

namespace {
namespace carve = ringstar::carve;
carve::Isa isa = carve::best_isa();  // the set named on the command line
void choose(ringstar_writer *w) { ringstar::api::use_isa(w, isa); }

// The set named by name, if this build and this CPU have it.
bool known(const char *name) {
  for (int n = 0; n < static_cast<int>(std::size(carve::isa_names)); ++n)
    if (std::strcmp(name, carve::isa_names[n]) == 0) {
      isa = static_cast<carve::Isa>(n);
      return carve::supported(isa);
    }
  return false;
}
}  // namespace

// ringstar-seeded SEED [ISA]: ISA is scalar, sse2, avx2 or simd128, the band
// carver's instruction set for the whole run; without it, the widest.
int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: ringstar-seeded SEED [scalar|sse2|avx2|simd128] <message\n");
    return 2;
  }
  if (argc == 3 && !known(argv[2])) {
    std::fprintf(stderr, "ringstar-seeded: instruction set %s not built or not supported here\n", argv[2]);
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
  return ringstar::programs::filter(seed, STDIN_FILENO, STDOUT_FILENO, choose);
}
