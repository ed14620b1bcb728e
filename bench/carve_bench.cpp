// Per-star carving time of the reference loop and the band carver.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "star_params.h"

namespace {

ringstar::Canvas canvas;  // the cells the benchmarks carve

template <ringstar::carver carve>
void carve_stars(benchmark::State &state) {
  const auto stars = rbench::draw_stars(2024, 256);
  std::memset(canvas.o, 0, sizeof canvas.o);
  std::size_t s = 0;
  for (auto _ : state) {
    const rbench::Star &star = stars[s++ % stars.size()];
    carve(canvas, star.s, star.t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_carve_literal(benchmark::State &state) { carve_stars<ringstar::carve_literal>(state); }
void carve_best(ringstar::Canvas &cv, const ringstar::Star &s, int t) {
  ringstar::carve::carve_with(ringstar::carve::best_isa(), cv, s, t);
}
void BM_carve_fast(benchmark::State &state) { carve_stars<carve_best>(state); }

// The band carver on one instruction set, registered as
// BM_carve_isa/scalar, /sse2 and /avx2; a set this CPU lacks is reported
// as skipped.
ringstar::carve::Isa bench_isa;
void carve_on_isa(ringstar::Canvas &cv, const ringstar::Star &s, int t) { ringstar::carve::carve_with(bench_isa, cv, s, t); }
void carve_isa(benchmark::State &state, ringstar::carve::Isa isa) {
  if (!ringstar::carve::supported(isa)) return state.SkipWithError("instruction set not available here");
  bench_isa = isa;
  carve_stars<carve_on_isa>(state);
}

}  // namespace

BENCHMARK(BM_carve_literal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_carve_fast)->Unit(benchmark::kMicrosecond);

namespace {

// One BM_carve_isa case per instruction set, named after it.
const bool registered = [] {
  int n = 0;
  for (const char *name : ringstar::carve::isa_names) {
    const auto isa = static_cast<ringstar::carve::Isa>(n++);
    benchmark::RegisterBenchmark((std::string("BM_carve_isa/") + name).c_str(), carve_isa, isa)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
