// Per-star carving time of the reference loop and the band carver.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "layout/carve/carve.h"
#include "layout/carve/counts.h"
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

namespace {

// The band carver's phases on one instruction set, star by star over the
// same 256 stars: the step counts alone; the masks (the counts, the tips
// and rows, the last-band spans and the inner runs); and the masks written
// into the canvas, on the widest set, from masks made beforehand. The
// masks' figure less the counts' is the rest of the masks' phases.
void phase_counts(benchmark::State &state, ringstar::carve::Isa isa) {
  if (!ringstar::carve::supported(isa)) return state.SkipWithError("instruction set not available here");
  const auto stars = rbench::draw_stars(2024, 256);
  const ringstar::carve::Tables &tab = ringstar::carve::tables();
  int count[ringstar::carve::passes];
  std::size_t s = 0;
  for (auto _ : state) {
    const ringstar::Star &star = stars[s++ % stars.size()].s;
    benchmark::DoNotOptimize(ringstar::carve::step_counts(isa, tab, star.F, star.A, star.R, count));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void phase_masks(benchmark::State &state, ringstar::carve::Isa isa) {
  if (!ringstar::carve::supported(isa)) return state.SkipWithError("instruction set not available here");
  const auto stars = rbench::draw_stars(2024, 256);
  ringstar::carve::Masks m;
  std::size_t s = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ringstar::carve::star_masks(isa, stars[s++ % stars.size()].s, m));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_carve_phase_write(benchmark::State &state) {
  const auto stars = rbench::draw_stars(2024, 256);
  std::vector<ringstar::carve::Masks> masks(stars.size());
  for (std::size_t s = 0; s < stars.size(); ++s)
    if (!ringstar::carve::star_masks(ringstar::carve::best_isa(), stars[s].s, masks[s])) return state.SkipWithError("a star out of the band carver's range");
  std::memset(canvas.o, 0, sizeof canvas.o);
  std::size_t s = 0;
  for (auto _ : state) {
    const std::size_t n = s++ % stars.size();
    ringstar::carve::write_masks(canvas, masks[n], stars[n].t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// BM_carve_phase/counts/<set> and /masks/<set> for every set, and /write.
const bool phases_registered = [] {
  int n = 0;
  for (const char *name : ringstar::carve::isa_names) {
    const auto isa = static_cast<ringstar::carve::Isa>(n++);
    benchmark::RegisterBenchmark((std::string("BM_carve_phase/counts/") + name).c_str(), phase_counts, isa)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_carve_phase/masks/") + name).c_str(), phase_masks, isa)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_carve_phase/write", BM_carve_phase_write)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
