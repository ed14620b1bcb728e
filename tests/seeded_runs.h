// The long seeded runs: their table and messages, the digest they are recorded by, and the recorded digests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rtest {

// One long run: the seed, and the message it is given, made by a generator.
struct SeededRun {
  const char *name;  // short and stable: the test's name
  std::uint32_t seed;
  bool text;  // words and sentences, else random bytes
  std::size_t size;
  std::uint32_t gen_seed;  // of the input generator
};

inline constexpr SeededRun seeded_runs[] = {
    {"Bytes0", 0, false, 100000, 1},
    {"TextFFFFFFFF", 0xFFFFFFFFu, true, 100000, 2},
    {"Bytes80000001", 0x80000001u, false, 100000, 3},
    {"TextDEADBEEF", 0xDEADBEEFu, true, 100000, 4},
    {"BytesC0FFEE42", 0xC0FFEE42u, false, 60000, 5},
};

// The run's message.
std::string seeded_input(const SeededRun &seeded);

// FNV-1a, 64 bits: written out here so the digests mean the same everywhere.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325u;
  void add(unsigned char c) { h = (h ^ c) * 0x100000001b3u; }
};
std::string hex(std::uint64_t v);

// The recorded digests of one run: its output's size, its printed rows,
// the digest of the whole output and of each block of rows.
struct Recorded {
  std::uint64_t bytes = 0, rows = 0;
  std::string total;
  std::vector<std::string> blocks;
};
// Reads the run called name from tests/data/long_runs.txt; false if absent.
bool load_recorded(const std::string &name, Recorded &rec);

// msg in a file of its own, already unlinked, open for reading.
int input_fd(const std::string &msg);

}  // namespace rtest
