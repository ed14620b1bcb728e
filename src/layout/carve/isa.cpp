// Which instruction sets the band carver may run on, found once.
#include "layout/carve/carve.h"
#include "layout/simd.h"

namespace ringstar {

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
    case Isa::simd128:
#if defined(RINGSTAR_SIMD128)
      return true;  // on the instructions in a wasm SIMD build, elsewhere on plain code
#else
      return false;
#endif
  }
  return false;
}

carve::Isa carve::best_isa() {
#if defined(RINGSTAR_WASM_SIMD)
  static const Isa best = Isa::simd128;
#else
  // simd128 off WebAssembly is for the tests: plain code, slower than scalar.
  static const Isa best = supported(Isa::avx2) ? Isa::avx2 : supported(Isa::sse2) ? Isa::sse2 : Isa::scalar;
#endif
  return best;
}

}  // namespace ringstar
