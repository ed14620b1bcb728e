// Which carver a run uses: the plain loop or the band carver, and the instruction set the band carver runs on.
#include "layout/carve/carve.h"
#include "layout/simd.h"

namespace ringstar {

#ifdef RINGSTAR_REFERENCE_CARVER
carver carve_star = carve_literal;
#else
carver carve_star = carve_fast;
#endif

namespace {
// The set carve_fast runs on, the widest until a test chooses another.
carve::Isa &chosen() {
  static carve::Isa isa = carve::best_isa();
  return isa;
}
}  // namespace

bool carve::supported(Isa isa) {
  switch (isa) {
    case Isa::scalar:
      return true;
    case Isa::sse2:
#if defined(RINGSTAR_SSE2)
      return true;
#else
      return false;
#endif
    case Isa::avx2:
#if defined(RINGSTAR_X86)
      __builtin_cpu_init();  // may run before the constructors that set up the CPU model
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

carve::Isa carve::best_isa() {
  static const Isa best = supported(Isa::avx2) ? Isa::avx2 : supported(Isa::sse2) ? Isa::sse2 : Isa::scalar;
  return best;
}

bool carve::use_isa(Isa isa) {
  if (!supported(isa)) return false;
  chosen() = isa;
  return true;
}

carve::Isa carve::current_isa() { return chosen(); }

void carve_fast(float I, double A, double R, float F, int t) { carve::carve_with(chosen(), I, A, R, F, t); }

}  // namespace ringstar
