// The picture check: the state search on programs of several sizes, and the check streaming a long program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/picture/picture.h"
#include "decode/picture/search.h"
#include "generator/generator.h"
#include "io/output.h"

namespace {

// Programs of a message of size random bytes under eight seeds.
std::vector<std::string> programs(std::size_t size) {
  std::vector<std::string> all;
  std::mt19937 gen(static_cast<std::uint32_t>(size) + 1);
  for (int n = 0; n < 8; ++n) {
    const std::uint32_t seed = gen();
    std::string message(size, '\0');
    for (char &c : message) c = static_cast<char>(gen());
    all.push_back(ringstar::program(seed, message));
  }
  return all;
}

// Time to the first state that passes the search's tests, one program per
// iteration in turn; states counts the states looked at per program. The
// search uses up to eight of the cores the process may run on: under
// taskset -c 0 it times one core. On a short program every state that
// passes draws the lines seen as they are, so the first is the one the
// check takes.
void search(benchmark::State &state) {
  const std::vector<std::string> texts = programs(static_cast<std::size_t>(state.range(0)));
  std::size_t n = 0;
  long long scanned = 0;
  for (auto _ : state) {
    const std::string &t = texts[n++ % texts.size()];
    const ringstar::decode::Sight seen(t.data(), t.size(), 320);
    ringstar::decode::SearchStats st;
    benchmark::DoNotOptimize(ringstar::decode::search(seen, false, [](std::uint32_t) { return true; }, &st));
    scanned += st.scanned;
  }
  state.counters["states"] = benchmark::Counter(static_cast<double>(scanned) / static_cast<double>(n));
}
// 5 bytes show two or three stars, 10 bytes some three, 30 bytes some six,
// 300 bytes the whole window of fifteen; 1 byte shows at most the top of
// the first star, whose centre is out of view, and takes the longest.
BENCHMARK(search)->Arg(300)->Arg(30)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(search)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(16);

// The search's bound: a one-byte program whose only holes are one cell on
// its last rows, every state turned down, so that the roots take their
// 2^27 states and the sweep all 2^30.
void search_to_the_end(benchmark::State &state) {
  const std::string t = ringstar::program(39, "N");
  const ringstar::decode::Sight seen(t.data(), t.size(), 320);
  for (auto _ : state) {
    ringstar::decode::SearchStats st;
    benchmark::DoNotOptimize(ringstar::decode::search(seen, false, [](std::uint32_t) { return false; }, &st));
    state.counters["states"] = static_cast<double>(st.scanned);
  }
}
BENCHMARK(search_to_the_end)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole check of a program of a 10 KB message (about 10 MB), fed in
// 64 KB reads, each message byte once its statement has been read.
void check(benchmark::State &state) {
  std::string message(10000, '\0');
  std::mt19937 gen(5);
  for (char &c : message) c = static_cast<char>(gen());
  std::string text;
  std::vector<std::size_t> ends;  // where each statement's text ends
  {
    const std::unique_ptr<ringstar::Run> R(new ringstar::Run);
    ringstar::start(*R, 12345, ringstar::out::append_to_string, &text);
    ringstar::head(*R);
    for (unsigned char b : message) {
      ringstar::encode(*R, b);
      ringstar::out::drain(R->out);
      ends.push_back(text.size());
    }
    ringstar::finish(*R);
  }
  for (auto _ : state) {
    ringstar::decode::PictureCheck pc;
    std::size_t fed = 0;
    for (std::size_t i = 0; i <= message.size(); ++i) {
      const std::size_t end = i < message.size() ? ends[i] : text.size();
      for (; fed < end; fed += std::min<std::size_t>(1 << 16, text.size() - fed))
        pc.text(text.data() + fed, std::min<std::size_t>(1 << 16, text.size() - fed));
      if (i < message.size()) pc.message_byte(static_cast<unsigned char>(message[i]));
    }
    benchmark::DoNotOptimize(pc.end());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(check)->Unit(benchmark::kMillisecond);

}  // namespace
