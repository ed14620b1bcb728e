// Per-star carving time of the reference loop and the band carver.
#include <benchmark/benchmark.h>

#include <cstring>

#include "layout/layout.h"
#include "star_params.h"

namespace {

template <ringstar::carver carve>
void carve_stars(benchmark::State &state) {
  const auto stars = rbench::draw_stars(2024, 256);
  std::memset(ringstar::o, 0, sizeof ringstar::o);
  std::size_t s = 0;
  for (auto _ : state) {
    const rbench::Star &star = stars[s++ % stars.size()];
    carve(star.I, star.A, star.R, star.F, star.t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_carve_literal(benchmark::State &state) { carve_stars<ringstar::carve_literal>(state); }
void BM_carve_fast(benchmark::State &state) { carve_stars<ringstar::carve_fast>(state); }

}  // namespace

BENCHMARK(BM_carve_literal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_carve_fast)->Unit(benchmark::kMicrosecond);
