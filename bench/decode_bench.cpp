// The text decoder, strict and layout-free, on one program held in memory and fed in the pieces ringstar-decode reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "decode/decoder.h"
#include "generator/generator.h"

namespace {

// The program for 10 KB of random message, about 10 MB of C.
const std::string &program() {
  static const std::string p = [] {
    std::mt19937 gen(10);
    std::string message(10000, '\0');
    for (char &c : message) c = static_cast<char>(gen());
    return ringstar::program(0x5EEDu, message);
  }();
  return p;
}

// state.range(0): 1 strict, 0 layout-free; pieces of 256 KB, as the program reads.
void BM_decode(benchmark::State &state) {
  const std::string &p = program();
  constexpr std::size_t piece = 1 << 18;
  for (auto _ : state) {
    ringstar::decode::Decoder d(state.range(0) != 0);
    bool ok = true;
    for (std::size_t at = 0; ok && at < p.size(); at += piece) {
      ok = d.feed(p.data() + at, std::min(piece, p.size() - at));
      d.message().clear();
    }
    ok = ok && d.end();
    if (!ok) state.SkipWithError("the program did not decode");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.size()));
}
BENCHMARK(BM_decode)->ArgName("strict")->Arg(1)->Arg(0);

}  // namespace
