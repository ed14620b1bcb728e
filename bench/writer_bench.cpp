// Cell writer throughput: one character at a time and in runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "io/output.h"

namespace {

// Stars are still placed, so the canvas has holes, but carving is left
// out: these time the writer alone.
void no_carving(ringstar::Canvas &, const ringstar::Star &, int) {}

template <bool by_run>
void write_asterisks(benchmark::State &state) {
  const std::unique_ptr<ringstar::Run> R(new ringstar::Run);
  R->carve = no_carving;
  std::string sink;
  ringstar::start(*R, 99, ringstar::out::append_to_string, &sink);
  const int run = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (by_run)
      ringstar::w_run(*R, '*', run);
    else
      for (int j = 0; j < run; ++j) ringstar::w(*R, '*');
    ringstar::out::drain(R->out);
    sink.clear();
  }
  state.SetBytesProcessed(state.iterations() * run);
}

void BM_writer_per_char(benchmark::State &state) { write_asterisks<false>(state); }
void BM_writer_per_run(benchmark::State &state) { write_asterisks<true>(state); }

}  // namespace

BENCHMARK(BM_writer_per_char)->Arg(1)->Arg(256);
BENCHMARK(BM_writer_per_run)->Arg(1)->Arg(256);
