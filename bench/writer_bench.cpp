// Cell writer throughput: one character at a time and in runs.
#include <benchmark/benchmark.h>

#include <string>

#include "generator/generator.h"
#include "layout/layout.h"
#include "layout/output.h"

namespace {

// Output bytes of one iteration go to a string that is emptied each time.
void BM_writer_per_char(benchmark::State &state) {
  std::string sink;
  ringstar::out::to_string(&sink);
  ringstar::start(99);
  for (auto _ : state) {
    for (int j = 0; j < 512; ++j) ringstar::w('*');
    ringstar::out::drain();
    sink.clear();
  }
  state.SetBytesProcessed(state.iterations() * 512);
}

void BM_writer_per_run(benchmark::State &state) {
  std::string sink;
  ringstar::out::to_string(&sink);
  ringstar::start(99);
  for (auto _ : state) {
    ringstar::w_run('*', 512);
    ringstar::out::drain();
    sink.clear();
  }
  state.SetBytesProcessed(state.iterations() * 512);
}

}  // namespace

BENCHMARK(BM_writer_per_char);
BENCHMARK(BM_writer_per_run);
