// The API tests' sinks and runs: writers and readers through <ringstar.h> alone, with each sink call checked.
#pragma once

#include <ringstar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace apitest {

// What a sink was handed, and whether every call kept to the contract: more
// than 0 bytes, at most `most`, on the thread that made the writer or reader
// and only while one of its calls runs, none after a failure.
struct Taken {
  std::string bytes;  // what the calls that returned 0 took
  std::size_t calls = 0;  // sink calls so far
  std::size_t fail_on = 0;  // the sink call (from 1) that reports a failure; 0: none
  std::size_t most = std::size_t{1} << 16;  // largest piece allowed
  int api_call = 0;  // API calls made so far on the run, the one running included
  int failed_in = 0;  // api_call when the sink failed
  bool inside = false;  // one of the run's calls is running
  std::thread::id owner = std::this_thread::get_id();
  std::string broken;  // the first breach of the contract, empty if none

  static int sink(void *user, const char *data, std::size_t size) {
    auto &t = *static_cast<Taken *>(user);
    ++t.calls;
    if (t.broken.empty()) {
      if (size == 0) t.broken = "a call with 0 bytes";
      else if (size > t.most) t.broken = "a call with " + std::to_string(size) + " bytes";
      else if (!t.inside) t.broken = "a call while no call of the run was running";
      else if (std::this_thread::get_id() != t.owner) t.broken = "a call on another thread";
      else if (t.failed_in != 0) t.broken = "a call after the sink failed";
    }
    if (t.calls == t.fail_on) {
      t.failed_in = t.api_call;
      return t.calls % 2 == 0 ? -1 : 1 + static_cast<int>(t.calls % 7);  // any non-zero value is a failure
    }
    t.bytes.append(data, size);
    return 0;
  }
};

// Brackets one API call for Taken's checks.
template <class F>
int call(Taken &t, F &&f) {
  ++t.api_call;
  t.inside = true;
  const int s = f();
  t.inside = false;
  return s;
}

// One writer and what its sink took. threads < 0 leaves the option alone.
class Writer {
 public:
  // In storage of size bytes when storage is not null.
  explicit Writer(std::uint32_t seed, int threads = -1, std::size_t fail_on = 0, void *storage = nullptr,
                  std::size_t size = 0) {
    out.fail_on = fail_on;
    const int s = storage != nullptr ? ringstar_writer_init_static(&w, storage, size, seed, Taken::sink, &out)
                                     : ringstar_writer_create(&w, seed, Taken::sink, &out);
    EXPECT_EQ(s, RINGSTAR_OK);
    if (w != nullptr && threads >= 0) {
      EXPECT_EQ(ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, threads), RINGSTAR_OK);
    }
  }
  ~Writer() { ringstar_writer_free(w); }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  int feed(std::string_view m) { return call(out, [&] { return ringstar_writer_feed(w, m.data(), m.size()); }); }
  int finish() { return call(out, [&] { return ringstar_writer_finish(w); }); }

  ringstar_writer *w = nullptr;
  Taken out;
};

// One reader and the message its sink took.
class Reader {
 public:
  explicit Reader(unsigned flags = 0, std::size_t fail_on = 0, void *storage = nullptr, std::size_t size = 0) {
    out.fail_on = fail_on;
    out.most = SIZE_MAX;
    const int s = storage != nullptr ? ringstar_reader_init_static(&r, storage, size, flags, Taken::sink, &out)
                                     : ringstar_reader_create(&r, flags, Taken::sink, &out);
    EXPECT_EQ(s, RINGSTAR_OK);
  }
  ~Reader() { ringstar_reader_free(r); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  int feed(std::string_view t) { return call(out, [&] { return ringstar_reader_feed(r, t.data(), t.size()); }); }
  int finish() { return call(out, [&] { return ringstar_reader_finish(r); }); }

  ringstar_reader *r = nullptr;
  Taken out;
};

// Hands s to feed in pieces whose sizes cycle through sizes (s whole when
// sizes is empty); stops at the first status that is not RINGSTAR_OK and
// returns it.
template <class F>
int feed_pieces(F &&feed, std::string_view s, std::initializer_list<std::size_t> sizes = {}) {
  const std::vector<std::size_t> cycle(sizes);
  for (std::size_t at = 0, k = 0; at < s.size();) {
    const std::size_t n = cycle.empty() ? s.size() : std::min(cycle[k++ % cycle.size()], s.size() - at);
    if (const int st = feed(s.substr(at, n)); st != RINGSTAR_OK) return st;
    at += n;
  }
  return RINGSTAR_OK;
}

// The program one writer hands over for seed and msg, fed in pieces of
// sizes; failures are reported to the running test.
inline std::string program(std::uint32_t seed, std::string_view msg, int threads = -1,
                           std::initializer_list<std::size_t> sizes = {}) {
  Writer wr(seed, threads);
  if (wr.w == nullptr) return "";
  EXPECT_EQ(feed_pieces([&](std::string_view p) { return wr.feed(p); }, msg, sizes), RINGSTAR_OK);
  EXPECT_EQ(wr.finish(), RINGSTAR_OK);
  EXPECT_EQ(wr.out.broken, "") << "writer's sink";
  return wr.out.bytes;
}

// What a reader made of a text fed in pieces: the first status of a feed
// that was not RINGSTAR_OK (or RINGSTAR_OK), finish's status, the message
// its sink took, and the fault with its place.
struct Read {
  int fed = -1, finished = -1;
  std::string message, fault, broken;
  unsigned long long line = 0;
  unsigned column = 0;
};

inline Read read(std::string_view text, unsigned flags = 0, std::initializer_list<std::size_t> sizes = {}) {
  Read got;
  Reader rd(flags);
  if (rd.r == nullptr) return got;
  got.fed = feed_pieces([&](std::string_view p) { return rd.feed(p); }, text, sizes);
  got.finished = rd.finish();
  got.message = rd.out.bytes;
  got.broken = rd.out.broken;
  if (const char *f = ringstar_reader_fault(rd.r, &got.line, &got.column)) got.fault = f;
  return got;
}

}  // namespace apitest
