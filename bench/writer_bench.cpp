// Cell writer throughput: one character at a time and in runs.
#include <benchmark/benchmark.h>

#include <string>

#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "io/output.h"

namespace {

// Stars are still placed, so the canvas has holes, but carving is left
// out: these time the writer alone.
void no_carving(float, double, double, float, int) {}

template <bool by_run>
void write_asterisks(benchmark::State &state) {
  const ringstar::carver saved = ringstar::carve_star;
  ringstar::carve_star = no_carving;
  std::string sink;
  ringstar::out::to_string(&sink);
  ringstar::start(99);
  const int run = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (by_run)
      ringstar::w_run('*', run);
    else
      for (int j = 0; j < run; ++j) ringstar::w('*');
    ringstar::out::drain();
    sink.clear();
  }
  state.SetBytesProcessed(state.iterations() * run);
  ringstar::carve_star = saved;
}

void BM_writer_per_char(benchmark::State &state) { write_asterisks<false>(state); }
void BM_writer_per_run(benchmark::State &state) { write_asterisks<true>(state); }

}  // namespace

BENCHMARK(BM_writer_per_char)->Arg(1)->Arg(256);
BENCHMARK(BM_writer_per_run)->Arg(1)->Arg(256);
