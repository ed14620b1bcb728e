// The C API through <ringstar.h> alone: writer, pieces, failing sinks, reader faults, static storage, arguments.
#define RINGSTAR_STATIC_LINKING_ONLY
#include <ringstar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "api_support.h"
#include "difference.h"
#include "support.h"

// Calls of operator new in every form, counted while `counting` is set: a
// writer in static storage must not allocate until carving threads start.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void *allocate(std::size_t n, std::size_t align) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  n = n == 0 ? 1 : n;
  void *p = align <= alignof(std::max_align_t) ? std::malloc(n)
                                               : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

// Every form of operator new and delete, so that none is left to a
// sanitizer's own pairs.
void *operator new(std::size_t n) { return allocate(n, 0); }
void *operator new[](std::size_t n) { return allocate(n, 0); }
void *operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void *operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  try {
    return allocate(n, 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  try {
    return allocate(n, static_cast<std::size_t>(a));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &t) noexcept {
  return operator new(n, a, t);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using apitest::Read;
using apitest::Reader;
using apitest::Taken;
using apitest::Writer;

std::string all_byte_values() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Line and column (from 1) of a byte of a program: every row is 79 cells and a line feed.
std::pair<unsigned long long, unsigned> place_of(std::size_t off) { return {off / 80 + 1, off % 80 + 1}; }

// Offsets of the first character ('o' of "o(") of each byte's statement,
// holes and line ends skipped; 'o' is nowhere else after the head.
std::vector<std::size_t> statement_starts(const std::string &text) {
  std::vector<std::size_t> starts;
  std::size_t last = std::string::npos;  // the previous character that is not layout
  for (std::size_t off = text.find("=(O*)p;") + 7; off < text.size(); ++off) {
    if (text[off] == ' ' || text[off] == '\n') continue;
    if (text[off] == '(' && last != std::string::npos && text[last] == 'o') starts.push_back(last);
    last = off;
  }
  return starts;
}

// ---- The writer ----

// The writer hands over exactly what the seeded filter writes to its
// standard output, for every thread count, from the empty message to one
// long enough to start carving threads. One message a case, so that the
// long ones run side by side.
struct SeededCase {
  const char *name;
  std::uint32_t seed;
  std::string (*message)();
};

const SeededCase seeded_cases[] = {
    {"Empty", 0, [] { return std::string(); }},
    {"OneByte", 0xFFFFFFFFu, [] { return std::string("\n"); }},
    {"EveryByteValue", 0x5EEDu, [] { return all_byte_values(); }},
    {"Random50K", 0xC0FFEE42u, [] { return rtest::random_bytes(3, 50000); }},
    {"Random40K", 1, [] { return rtest::random_bytes(4, 40000); }},
};

class ApiWriterBytes : public testing::TestWithParam<SeededCase> {};

TEST_P(ApiWriterBytes, SameAsTheSeededFilter) {
  const SeededCase &c = GetParam();
  const std::string message = c.message();
  const rtest::Run filter = rtest::shell(rtest::quote(RINGSTAR_SEEDED_BIN) + " " + std::to_string(c.seed), message);
  ASSERT_EQ(filter.status, 0) << filter.err;
  for (int threads : {-1, 1, 3}) {
    const std::string got = apitest::program(c.seed, message, threads);
    EXPECT_TRUE(got == filter.out) << "threads " << threads << ": " << rtest::difference(got, filter.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, ApiWriterBytes, testing::ValuesIn(seeded_cases),
                         [](const testing::TestParamInfo<SeededCase> &tp) { return std::string(tp.param.name); });

// The empty message is the head and the trailer on three rows whatever the
// seed, with no filler: the head ends where no hole reaches.
TEST(ApiWriter, EmptyMessageIsHeadAndTrailer) {
  const std::string want = std::string(62, ' ') + "#include<stdio.h>\n" +
                           "typedef int O;void o(O _){putchar(_);}O main(){O*_[512],**p=_,**d,b,q;for(b=0;b\n" +
                           "++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;return+0;}\n";
  for (std::uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(apitest::program(seed, ""), want) << seed;
}

// The message in pieces of one byte, of uneven sizes, or whole: the same
// program on every thread count, the same as one thread's. One thread
// count a case, so that they run side by side.
class ApiWriterPieces : public testing::TestWithParam<int> {};

TEST_P(ApiWriterPieces, OfAnySizeGiveTheSameProgram) {
  const int threads = GetParam();
  const std::uint32_t seed = 0xDEADBEEFu;
  const std::string msg = rtest::random_bytes(5, 40000);
  const std::string alone = apitest::program(seed, msg, 1);
  const std::string whole = apitest::program(seed, msg, threads);
  EXPECT_TRUE(whole == alone) << "whole: " << rtest::difference(whole, alone);
  const std::string bytes = apitest::program(seed, msg, threads, {1});
  EXPECT_TRUE(bytes == alone) << "one byte at a time: " << rtest::difference(bytes, alone);
  const std::string uneven = apitest::program(seed, msg, threads, {16383, 2, 1, 4097, 65536});
  EXPECT_TRUE(uneven == alone) << "uneven pieces: " << rtest::difference(uneven, alone);
}

// 0 is the default: as many threads as keep the run busy.
INSTANTIATE_TEST_SUITE_P(Threads, ApiWriterPieces, testing::Values(1, 0, 2, 4),
                         [](const testing::TestParamInfo<int> &tp) {
                           return tp.param == 0 ? std::string("Default") : "Threads" + std::to_string(tp.param);
                         });

// The text goes to the sink while the message is fed, not kept for
// finish: what finish hands over is a small tail, whatever the length.
TEST(ApiWriter, HandsTheTextOverAsItGoes) {
  const std::string msg = rtest::random_bytes(19, 40000);
  for (int threads : {1, 4}) {
    Writer wr(0x1234u, threads);
    ASSERT_NE(wr.w, nullptr);
    EXPECT_EQ(apitest::feed_pieces([&](std::string_view p) { return wr.feed(p); }, msg, {1000}), RINGSTAR_OK);
    const std::size_t fed = wr.out.bytes.size();
    EXPECT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_GT(fed, 0u) << threads << " threads";
    EXPECT_LT(wr.out.bytes.size() - fed, std::size_t{1} << 20)
        << threads << " threads: finish handed over " << wr.out.bytes.size() - fed << " of " << wr.out.bytes.size();
    EXPECT_EQ(wr.out.broken, "");
  }
}

// A flush hands over what is buffered and changes nothing in the program;
// a sink failing in it ends the run as anywhere else.
TEST(ApiWriter, FlushChangesNothingAndFailsLikeAFeed) {
  const std::uint32_t seed = 0xF1u;
  const std::string msg = rtest::random_bytes(20, 40000);
  const std::string alone = apitest::program(seed, msg, 1);
  for (int threads : {1, 4}) {
    Writer wr(seed, threads);
    ASSERT_NE(wr.w, nullptr);
    const int fed = apitest::feed_pieces(
        [&](std::string_view p) {
          const int st = wr.feed(p);
          return st != RINGSTAR_OK ? st : apitest::call(wr.out, [&] { return ringstar_writer_flush(wr.w); });
        },
        msg, {3000, 1, 17});
    EXPECT_EQ(fed, RINGSTAR_OK);
    EXPECT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_TRUE(wr.out.bytes == alone) << threads << " threads: " << rtest::difference(wr.out.bytes, alone);
    EXPECT_EQ(wr.out.broken, "");
  }
  Writer wr(seed, 1, 1);
  ASSERT_EQ(wr.feed(msg.substr(0, 10)), RINGSTAR_OK);
  ASSERT_EQ(wr.out.calls, 0u) << "ten bytes of message filled the sink's piece";
  EXPECT_EQ(apitest::call(wr.out, [&] { return ringstar_writer_flush(wr.w); }), RINGSTAR_E_SINK);
  ASSERT_EQ(wr.out.calls, 1u) << "the flush handed nothing over";
  EXPECT_EQ(apitest::call(wr.out, [&] { return ringstar_writer_flush(wr.w); }), RINGSTAR_E_SINK);
  EXPECT_EQ(wr.feed(msg.substr(10, 10)), RINGSTAR_E_SINK);
  EXPECT_EQ(wr.finish(), RINGSTAR_E_SINK);
  EXPECT_EQ(wr.out.calls, 1u) << "sink called after it failed";
  EXPECT_EQ(wr.out.broken, "");
}

// ---- Failing sinks ----

// A writer's sink fails at its n-th call: the writer's call running then
// returns RINGSTAR_E_SINK, as does every later call; the sink is not called
// again; what it took is the start of the whole program; the carving
// threads are gone once the writer is freed.
TEST(ApiSinkFailure, StopsTheWriterAndKeepsWhatWasTaken) {
  const std::uint32_t seed = 0x5EEDu;
  const std::string msg = rtest::random_bytes(6, 40000);
  const std::size_t piece = 5000;
  const int threads = 4;
  const bool seen = rtest::carvers_running() == 0;  // carvers can be counted, and none runs yet

  // The whole run: its program, its sink calls before finish and in all,
  // and whether carving threads ran while it was fed.
  std::string full;
  std::size_t fed_calls = 0, all_calls = 0;
  int most_threads = 0;
  {
    Writer wr(seed, threads);
    ASSERT_NE(wr.w, nullptr);
    for (std::size_t at = 0; at < msg.size(); at += piece) {
      ASSERT_EQ(wr.feed(std::string_view(msg).substr(at, piece)), RINGSTAR_OK);
      most_threads = std::max(most_threads, rtest::carvers_running());
    }
    fed_calls = wr.out.calls;
    ASSERT_EQ(wr.finish(), RINGSTAR_OK);
    all_calls = wr.out.calls;
    full = wr.out.bytes;
  }
  ASSERT_GT(all_calls, fed_calls) << "finish handed nothing over";
  if (seen) {
    EXPECT_GT(most_threads, 0) << "no carving threads ran with " << threads << " threads";
    EXPECT_EQ(rtest::carvers_running(), 0) << "carving threads left after a whole run";
  }

  // The first calls, calls while fed, the first of finish and the last.
  const std::size_t one = 1, halfway = std::max(fed_calls / 2, one), last_fed = std::max(fed_calls, one);
  for (std::size_t n : {one, one + 1, halfway, last_fed, fed_calls + 1, all_calls}) {
    SCOPED_TRACE(testing::Message() << "sink fails at call " << n << " of " << all_calls);
    {
      Writer wr(seed, threads, n);
      ASSERT_NE(wr.w, nullptr);
      std::vector<int> statuses;  // of each feed, then of finish
      for (std::size_t at = 0; at < msg.size(); at += piece)
        statuses.push_back(wr.feed(std::string_view(msg).substr(at, piece)));
      statuses.push_back(wr.finish());
      ASSERT_NE(wr.out.failed_in, 0) << "the sink was not called " << n << " times";
      for (std::size_t k = 0; k < statuses.size(); ++k)
        EXPECT_EQ(statuses[k], static_cast<int>(k + 1) < wr.out.failed_in ? RINGSTAR_OK : RINGSTAR_E_SINK)
            << "call " << k + 1 << ", the sink failed in call " << wr.out.failed_in;
      if (n > fed_calls) {
        EXPECT_EQ(wr.out.failed_in, static_cast<int>(statuses.size())) << "not during finish";
      }
      EXPECT_EQ(wr.feed("more"), RINGSTAR_E_SINK);
      EXPECT_EQ(wr.finish(), RINGSTAR_E_SINK);
      EXPECT_EQ(wr.out.calls, n) << "sink called after it failed";
      EXPECT_EQ(wr.out.broken, "");
      EXPECT_TRUE(full.compare(0, wr.out.bytes.size(), wr.out.bytes) == 0 && wr.out.bytes.size() < full.size())
          << "what the sink took is not the start of the program: "
          << rtest::difference(wr.out.bytes, full.substr(0, wr.out.bytes.size()));
    }
    if (seen) {
      EXPECT_EQ(rtest::carvers_running(), 0) << "carving threads left after free";
    }
  }
}

// A reader's sink fails: the same rules for the message.
TEST(ApiSinkFailure, StopsTheReaderAndKeepsWhatWasTaken) {
  const std::string msg = rtest::random_bytes(7, 3000);
  const std::string text = apitest::program(77, msg);
  std::size_t all_calls = 0;
  {
    Reader rd;
    ASSERT_EQ(apitest::feed_pieces([&](std::string_view p) { return rd.feed(p); }, text, {4096}), RINGSTAR_OK);
    ASSERT_EQ(rd.finish(), RINGSTAR_OK);
    ASSERT_EQ(rd.out.bytes, msg);
    all_calls = rd.out.calls;
  }
  ASSERT_GE(all_calls, 3u);
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, all_calls}) {
    SCOPED_TRACE(testing::Message() << "sink fails at call " << n << " of " << all_calls);
    Reader rd(0, n);
    std::vector<int> statuses;  // of each feed, then of finish
    for (std::size_t at = 0; at < text.size(); at += 4096) statuses.push_back(rd.feed(text.substr(at, 4096)));
    statuses.push_back(rd.finish());
    ASSERT_NE(rd.out.failed_in, 0);
    for (std::size_t k = 0; k < statuses.size(); ++k)
      EXPECT_EQ(statuses[k], static_cast<int>(k + 1) < rd.out.failed_in ? RINGSTAR_OK : RINGSTAR_E_SINK)
          << "call " << k + 1 << ", the sink failed in call " << rd.out.failed_in;
    EXPECT_EQ(rd.feed(text.substr(0, 10)), RINGSTAR_E_SINK);
    EXPECT_EQ(rd.finish(), RINGSTAR_E_SINK);
    EXPECT_EQ(rd.out.calls, n) << "sink called after it failed";
    EXPECT_EQ(rd.out.broken, "");
    EXPECT_TRUE(msg.compare(0, rd.out.bytes.size(), rd.out.bytes) == 0 && rd.out.bytes.size() < msg.size());
  }
}

// ---- The reader ----

// Programs read back through the API, in pieces of varied sizes, one byte
// included, with every flag.
TEST(ApiReader, ReadsBackWhatTheWriterWrote) {
  struct Case {
    const char *name;
    std::uint32_t seed;
    std::string message;
    bool picture;  // also with RINGSTAR_READ_PICTURE (its search costs up to seconds)
  };
  const Case cases[] = {
      {"Empty", 3, "", true},
      {"OneByte", 4, "\xff", false},
      {"EveryByteValue", 5, all_byte_values(), true},
      {"Random20K", 6, rtest::random_bytes(8, 20000), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = apitest::program(c.seed, c.message);
    std::vector<unsigned> flags = {0, RINGSTAR_READ_STRICT};
    if (c.picture) flags.insert(flags.end(), {RINGSTAR_READ_PICTURE, RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT});
    for (unsigned f : flags) {
      for (bool single : {false, true}) {
        if (single && text.size() > 400000) continue;  // a byte at a time only where it is quick
        SCOPED_TRACE(testing::Message() << "flags " << f << (single ? ", one byte at a time" : ", varied pieces"));
        const Read got = single ? apitest::read(text, f, {1}) : apitest::read(text, f, {1, 2, 79, 80, 81, 1000, 65537});
        EXPECT_EQ(got.fed, RINGSTAR_OK) << got.line << ":" << got.column << ": " << got.fault;
        EXPECT_EQ(got.finished, RINGSTAR_OK) << got.line << ":" << got.column << ": " << got.fault;
        EXPECT_TRUE(got.message == c.message) << got.message.size() << " bytes of " << c.message.size();
        EXPECT_EQ(got.fault, "") << "a fault after a sound program";
        EXPECT_EQ(got.broken, "");
      }
    }
  }
}

// The message comes out as the text comes in: fed whole rows, the reader
// has handed over the byte of every statement that ends in them, and no
// byte whose statement has not ended.
TEST(ApiReader, MessageComesOutAsTheTextComesIn) {
  const std::string msg = rtest::random_bytes(9, 400);
  const std::string text = apitest::program(0xABCDu, msg);
  const std::vector<std::size_t> starts = statement_starts(text);
  ASSERT_EQ(starts.size(), msg.size());
  std::vector<std::size_t> ends;  // each statement's ';', the only one in it
  for (std::size_t s : starts) ends.push_back(text.find(';', s));
  Reader rd;
  std::size_t fed = 0;
  for (std::size_t k = 1; k < starts.size(); k += 37) {
    const std::size_t end = starts[k] / 80 * 80 + 80;  // through the row where statement k starts
    ASSERT_EQ(rd.feed(std::string_view(text).substr(fed, end - fed)), RINGSTAR_OK);
    fed = end;
    const auto due = static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](auto e) { return e < end; }));
    EXPECT_EQ(rd.out.bytes.size(), due) << "after " << end / 80 << " rows";
    EXPECT_EQ(rd.out.bytes, msg.substr(0, rd.out.bytes.size()));
  }
}

// A damaged program: RINGSTAR_E_PROGRAM from the feed that shows the fault
// (or from finish) and from every later call; the message bytes before it
// in the sink; the fault's line, column and text as ringstar-decode names
// them, at the changed byte where that is known.
TEST(ApiReader, FaultsAsTheDecoderNamesThem) {
  const std::string msg = "Hello, ring!\n";
  const std::string base = apitest::program(0x5EEDu, msg);
  const std::vector<std::size_t> starts = statement_starts(base);
  ASSERT_EQ(starts.size(), msg.size());
  auto with = [](std::string s, std::size_t at, char c) { return s[at] = c, s; };
  const std::size_t walk = base.find('*', starts[5]);  // the sixth statement's first dereference
  const std::size_t none = std::string::npos;
  struct Case {
    const char *name;
    std::string text;
    std::size_t at;  // the offset the fault is at, or none where ringstar-decode alone tells it
    std::size_t bytes;  // message bytes before the fault
  };
  const Case cases[] = {
      {"Empty", "", 0, 0},
      // Layout-free by default: the include line is taken, "int" is not.
      {"Foreign", "#include <stdio.h>\nint main(void) { puts(\"Hi\"); return 0; }\n", none, 0},
      {"WalkBroken", with(base, walk, 'x'), walk, 5},
      {"CutInAStatement", base.substr(0, starts[8] + 3), none, 8},
      {"CutBeforeTheLastBrace", base.substr(0, base.rfind('}')), base.rfind('}'), msg.size()},
      // After the last line feed: line 1 more, column 1, which place_of's rows do not tell.
      {"TextAfterTheTrailer", base + "x", none, msg.size()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reader rd;
    std::vector<int> statuses;
    for (std::size_t at = 0; at < c.text.size(); at += 100)
      statuses.push_back(rd.feed(std::string_view(c.text).substr(at, 100)));
    statuses.push_back(rd.finish());
    bool seen = false;
    for (std::size_t k = 0; k < statuses.size(); ++k) {
      seen = seen || statuses[k] != RINGSTAR_OK;
      EXPECT_EQ(statuses[k], seen ? RINGSTAR_E_PROGRAM : RINGSTAR_OK) << "call " << k + 1;
    }
    EXPECT_EQ(rd.feed(base.substr(0, 10)), RINGSTAR_E_PROGRAM) << "a feed after the fault";
    EXPECT_EQ(rd.out.bytes, msg.substr(0, c.bytes));
    EXPECT_EQ(rd.out.broken, "");
    unsigned long long line = 0;
    unsigned column = 0;
    const char *fault = ringstar_reader_fault(rd.r, &line, &column);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(ringstar_reader_fault(rd.r, nullptr, nullptr), fault);
    if (c.at != none) {
      EXPECT_EQ(line, place_of(c.at).first);
      EXPECT_EQ(column, place_of(c.at).second);
    }
    const rtest::Run dec = rtest::shell(rtest::quote(RINGSTAR_DECODE_BIN), c.text);
    EXPECT_EQ(dec.status, 1);
    EXPECT_EQ(dec.err, "ringstar-decode: " + std::to_string(line) + ":" + std::to_string(column) + ": " + fault + "\n");
    EXPECT_EQ(dec.out, rd.out.bytes);
  }
}

// The random state ringstar-decode --picture --verbose names, or -1 when it names none.
long long decoder_state(const std::string &text) {
  const rtest::Run dec = rtest::shell(rtest::quote(RINGSTAR_DECODE_BIN) + " --picture --verbose", text);
  EXPECT_EQ(dec.status, 0) << dec.err;
  const std::size_t at = dec.err.find("random state 0x");
  return at == std::string::npos ? -1 : std::strtoll(dec.err.c_str() + at + 13, nullptr, 16);
}

// With RINGSTAR_READ_PICTURE the reader finds the random state that drew
// the holes: the state ringstar-decode --picture names, the same for
// another message of the same seed, another for another seed; unknown
// before the end, without the flag, and for a picture without a star.
TEST(ApiReader, PictureFindsTheState) {
  auto state_of = [](const std::string &text, unsigned flags, int *status) {
    Reader rd(flags);
    const int fed = apitest::feed_pieces([&](std::string_view p) { return rd.feed(p); }, text, {65536, 1, 7000});
    EXPECT_EQ(fed, RINGSTAR_OK);
    std::uint32_t s = 0xFFFFFFFFu;
    EXPECT_EQ(ringstar_reader_state(rd.r, &s), RINGSTAR_E_STATE) << "a state before the end";
    EXPECT_EQ(rd.finish(), RINGSTAR_OK);
    *status = ringstar_reader_state(rd.r, &s);
    return s;
  };
  const std::uint32_t seed = 0xC0FFEEu;
  const std::string text = apitest::program(seed, rtest::random_bytes(10, 300));
  int status = -1;
  const std::uint32_t state = state_of(text, RINGSTAR_READ_PICTURE, &status);
  ASSERT_EQ(status, RINGSTAR_OK);
  EXPECT_LT(state, 1u << 30);
  EXPECT_EQ(static_cast<long long>(state), decoder_state(text));
  EXPECT_EQ(state_of(apitest::program(seed, rtest::random_bytes(11, 500)), RINGSTAR_READ_PICTURE, &status), state)
      << "another message of the same seed";
  EXPECT_EQ(status, RINGSTAR_OK);
  EXPECT_NE(state_of(apitest::program(seed + 1, rtest::random_bytes(10, 300)), RINGSTAR_READ_PICTURE, &status), state)
      << "another seed";
  EXPECT_EQ(status, RINGSTAR_OK);
  state_of(text, 0, &status);
  EXPECT_EQ(status, RINGSTAR_E_STATE) << "without the picture check";
  const std::string empty = apitest::program(seed, "");
  state_of(empty, RINGSTAR_READ_PICTURE, &status);
  EXPECT_EQ(status, RINGSTAR_E_STATE) << "a picture without a star";
  EXPECT_EQ(decoder_state(empty), -1);
}

// A hole cell moved one to the left far down a program, past the rows the
// state is found from: the text prints the same message, the picture
// check names the moved cell as ringstar-decode --picture does.
TEST(ApiReader, PictureNamesAMovedHole) {
  const std::string text = apitest::program(2024, rtest::random_bytes(12, 3000));
  std::size_t hole = 400 * 80;  // a hole's first cell, after an asterisk in the same row
  while (hole < text.size() && !(text[hole] == ' ' && text[hole - 1] == '*')) ++hole;
  ASSERT_LT(hole, text.size());
  std::string moved = text;
  moved[hole - 1] = ' ', moved[hole] = '*';
  const Read got = apitest::read(moved, RINGSTAR_READ_PICTURE, {4096});
  EXPECT_EQ(got.fed == RINGSTAR_OK ? got.finished : got.fed, RINGSTAR_E_PROGRAM);
  EXPECT_EQ(got.finished, RINGSTAR_E_PROGRAM);
  EXPECT_EQ(got.line, place_of(hole - 1).first);
  EXPECT_EQ(got.column, place_of(hole - 1).second);
  const rtest::Run dec = rtest::shell(rtest::quote(RINGSTAR_DECODE_BIN) + " --picture", moved);
  EXPECT_EQ(dec.status, 1);
  EXPECT_EQ(dec.err, "ringstar-decode: " + std::to_string(got.line) + ":" + std::to_string(got.column) + ": " +
                         got.fault + "\n");
}

// ---- Static storage ----

// Buffers aligned to 64, freed at scope end.
struct Aligned {
  explicit Aligned(std::size_t n) : p(static_cast<unsigned char *>(std::aligned_alloc(64, (n + 127) / 64 * 64))) {}
  ~Aligned() { std::free(p); }
  Aligned(const Aligned &) = delete;
  Aligned &operator=(const Aligned &) = delete;
  unsigned char *p;
};

// Storage too small or not aligned to 64 is refused with RINGSTAR_E_MEMORY,
// the out pointer set to null; the sizes known at compile time are enough.
// A writer's least storage is that of one carving alone.
TEST(ApiStatic, RefusesStorageTooSmallOrMisaligned) {
  const std::size_t ws = ringstar_writer_estimate_size(1), rs = ringstar_reader_size();
  ASSERT_GT(ws, 0u);
  ASSERT_GT(rs, 0u);
  EXPECT_GE(RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD, ws);
  EXPECT_GE(RINGSTAR_WRITER_STATIC_SIZE, ringstar_writer_size());
  EXPECT_GE(RINGSTAR_READER_STATIC_SIZE, rs);
  Aligned buf(std::max(ws, rs) + 64);
  Taken t;
  struct Case {
    std::size_t offset;
    bool small;  // one byte less than the size asked for
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{8, false}, Case{32, false}, Case{63, false}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.small ? ", one byte short" : ""));
    auto *w = reinterpret_cast<ringstar_writer *>(&t);
    EXPECT_EQ(ringstar_writer_init_static(&w, buf.p + c.offset, ws - c.small, 1, Taken::sink, &t), RINGSTAR_E_MEMORY);
    EXPECT_EQ(w, nullptr);
    auto *r = reinterpret_cast<ringstar_reader *>(&t);
    EXPECT_EQ(ringstar_reader_init_static(&r, buf.p + c.offset, rs - c.small, 0, Taken::sink, &t), RINGSTAR_E_MEMORY);
    EXPECT_EQ(r, nullptr);
  }
  ringstar_writer *w = nullptr;
  EXPECT_EQ(ringstar_writer_init_static(&w, buf.p, 0, 1, Taken::sink, &t), RINGSTAR_E_MEMORY);
  ringstar_reader *r = nullptr;
  EXPECT_EQ(ringstar_reader_init_static(&r, buf.p, 0, 0, Taken::sink, &t), RINGSTAR_E_MEMORY);
}

alignas(64) unsigned char writer_storage[RINGSTAR_WRITER_STATIC_SIZE];
alignas(64) unsigned char reader_storage[RINGSTAR_READER_STATIC_SIZE];

// Writers and readers in storage that holds garbage, or what the last run
// left, give the heap's bytes: nothing depends on the storage's contents.
TEST(ApiStatic, SameBytesAsTheHeap) {
  struct Case {
    std::uint32_t seed;
    std::size_t size;
    int threads;
    int fill;  // the storage's bytes before the run, -1 for what the last run left
  };
  const Case cases[] = {{7, 3000, 1, 0xA5}, {0xFFFFFFFFu, 40000, -1, 0xFF}, {7, 3000, 1, -1}, {9, 40000, 4, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.size << " bytes, fill " << c.fill);
    const std::string msg = rtest::random_bytes(c.seed, c.size);
    const std::string heap = apitest::program(c.seed, msg, c.threads);
    if (c.fill >= 0) std::memset(writer_storage, c.fill, sizeof writer_storage);
    {
      Writer wr(c.seed, c.threads, 0, writer_storage, ringstar_writer_size());
      ASSERT_NE(wr.w, nullptr);
      EXPECT_EQ(apitest::feed_pieces([&](std::string_view p) { return wr.feed(p); }, msg, {1000, 1, 17}), RINGSTAR_OK);
      EXPECT_EQ(wr.finish(), RINGSTAR_OK);
      EXPECT_TRUE(wr.out.bytes == heap) << rtest::difference(wr.out.bytes, heap);
    }
    for (unsigned flags : {0u, RINGSTAR_READ_PICTURE}) {
      if (c.fill >= 0) std::memset(reader_storage, c.fill, sizeof reader_storage);
      Reader rd(flags, 0, reader_storage, ringstar_reader_size());
      ASSERT_NE(rd.r, nullptr);
      EXPECT_EQ(apitest::feed_pieces([&](std::string_view p) { return rd.feed(p); }, heap, {4096, 3}), RINGSTAR_OK);
      EXPECT_EQ(rd.finish(), RINGSTAR_OK) << ringstar_reader_fault(rd.r, nullptr, nullptr);
      EXPECT_TRUE(rd.out.bytes == msg) << "flags " << flags;
    }
  }
}

// A writer in static storage allocates nothing while no carving thread
// starts: one thread, or a message too short for them. (Counts operator
// new; malloc is not seen.)
TEST(ApiStatic, WriterAllocatesNothingWithoutCarvers) {
  for (const auto &[size, threads] : {std::pair<std::size_t, int>{40000, 1}, {3000, -1}, {3000, 4}}) {
    SCOPED_TRACE(testing::Message() << size << " bytes, threads " << threads);
    const std::string msg = rtest::random_bytes(13, size);
    const std::string heap = apitest::program(21, msg, threads);
    std::memset(writer_storage, 0x5A, sizeof writer_storage);
    Taken t;
    t.bytes.reserve(heap.size());  // so that the sink allocates nothing either
    t.inside = true;
    ringstar_writer *w = nullptr;
    allocations = 0;
    counting = true;
    int st = ringstar_writer_init_static(&w, writer_storage, sizeof writer_storage, 21, Taken::sink, &t);
    if (st == RINGSTAR_OK && threads >= 0) st = ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, threads);
    if (st == RINGSTAR_OK) st = ringstar_writer_feed(w, msg.data(), msg.size());
    if (st == RINGSTAR_OK) st = ringstar_writer_finish(w);
    ringstar_writer_free(w);
    counting = false;
    EXPECT_EQ(st, RINGSTAR_OK);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_TRUE(t.bytes == heap) << rtest::difference(t.bytes, heap);
  }
}

// A reader in static storage allocates nothing without the picture check,
// for pieces of every size: a piece of a megabyte holds a thousand message
// bytes, more than the room the reader has for them at once.
TEST(ApiStatic, ReaderAllocatesNothingWithoutThePicture) {
  const std::string msg = rtest::random_bytes(14, 3000);
  const std::string text = apitest::program(22, msg);
  for (const unsigned flags : {0u, RINGSTAR_READ_STRICT})
    for (const std::size_t piece : {std::size_t{1}, std::size_t{157}, std::size_t{10000}, std::size_t{1} << 20,
                                    text.size()}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", pieces of " << piece);
      std::memset(reader_storage, 0x5A, sizeof reader_storage);
      Taken t;
      t.most = SIZE_MAX;
      t.bytes.reserve(msg.size());
      t.inside = true;
      ringstar_reader *r = nullptr;
      allocations = 0;
      counting = true;
      int st = ringstar_reader_init_static(&r, reader_storage, sizeof reader_storage, flags, Taken::sink, &t);
      for (std::size_t at = 0; st == RINGSTAR_OK && at < text.size(); at += piece)
        st = ringstar_reader_feed(r, text.data() + at, std::min(piece, text.size() - at));
      if (st == RINGSTAR_OK) st = ringstar_reader_finish(r);
      ringstar_reader_free(r);
      counting = false;
      EXPECT_EQ(st, RINGSTAR_OK);
      EXPECT_EQ(allocations.load(), 0);
      EXPECT_TRUE(t.bytes == msg);
    }
}

// ---- Arguments, options, order ----

// The objects a case may call on, made afresh for each case: a writer
// before its first byte, one after it, one finished, a reader before its
// first byte and one that has read a whole program.
struct Objects {
  Taken t;
  Aligned storage{std::max(ringstar_writer_size(), ringstar_reader_size())};
  ringstar_writer *fresh = nullptr, *started = nullptr, *done = nullptr;
  ringstar_reader *reader = nullptr, *read_done = nullptr;
  std::uint32_t state = 0;
  unsigned long long line = 0;
  unsigned column = 0;

  Objects() {
    ringstar_writer_create(&fresh, 1, Taken::sink, &t);
    ringstar_writer_create(&started, 1, Taken::sink, &t);
    ringstar_writer_feed(started, "a", 1);
    ringstar_writer_create(&done, 1, Taken::sink, &t);
    ringstar_writer_feed(done, "hi", 2);
    ringstar_writer_finish(done);
    ringstar_reader_create(&reader, 0, Taken::sink, &t);
    ringstar_reader_create(&read_done, 0, Taken::sink, &t);
    const std::string text = apitest::program(2, "hi");
    ringstar_reader_feed(read_done, text.data(), text.size());
    ringstar_reader_finish(read_done);
  }
  ~Objects() {
    for (ringstar_writer *w : {fresh, started, done}) ringstar_writer_free(w);
    for (ringstar_reader *r : {reader, read_done}) ringstar_reader_free(r);
  }
  Objects(const Objects &) = delete;
  Objects &operator=(const Objects &) = delete;

  // Something that is not null, for out pointers that a failure must clear.
  template <class T>
  T *junk() {
    return reinterpret_cast<T *>(this);
  }
};

// A failure that left the out pointer set.
constexpr int left_set = -1000;
// status, or left_set when the call that gave it left out set.
int cleared(int status, const void *out) { return out == nullptr ? status : left_set; }

struct ArgCase {
  const char *name;
  int (*call)(Objects &);
  int want;
};
void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.name; }

}  // namespace

// ringstar_writer_set as a C program calls it, with any int for the option:
// C converts every int to the enum, C++ only values within its enumerators,
// so the test takes this way to hand the library values it does not know.
extern "C" int ringstar_writer_set_from_c(ringstar_writer *, int, int) __asm__("ringstar_writer_set");

namespace {

const ArgCase arg_cases[] = {
    // Writers.
    {"CreateNullOut", [](Objects &o) { return ringstar_writer_create(nullptr, 1, Taken::sink, &o.t); },
     RINGSTAR_E_ARGUMENT},
    {"CreateNullSink",
     [](Objects &o) {
       auto *w = o.junk<ringstar_writer>();
       const int s = ringstar_writer_create(&w, 1, nullptr, &o.t);
       return cleared(s, w);
     },
     RINGSTAR_E_ARGUMENT},
    {"CreateNullUser",
     [](Objects &) {
       ringstar_writer *w = nullptr;
       const int s = ringstar_writer_create(&w, 1, Taken::sink, nullptr);
       ringstar_writer_free(w);
       return s;
     },
     RINGSTAR_OK},
    {"StaticNullOut",
     [](Objects &o) {
       return ringstar_writer_init_static(nullptr, o.storage.p, ringstar_writer_size(), 1, Taken::sink, &o.t);
     },
     RINGSTAR_E_ARGUMENT},
    {"StaticNullStorage",
     [](Objects &o) {
       auto *w = o.junk<ringstar_writer>();
       const int s = ringstar_writer_init_static(&w, nullptr, ringstar_writer_size(), 1, Taken::sink, &o.t);
       return cleared(s, w);
     },
     RINGSTAR_E_ARGUMENT},
    {"StaticNullSink",
     [](Objects &o) {
       auto *w = o.junk<ringstar_writer>();
       const int s = ringstar_writer_init_static(&w, o.storage.p, ringstar_writer_size(), 1, nullptr, &o.t);
       return cleared(s, w);
     },
     RINGSTAR_E_ARGUMENT},
    {"SetNullWriter", [](Objects &) { return ringstar_writer_set(nullptr, RINGSTAR_WRITER_THREADS, 1); },
     RINGSTAR_E_ARGUMENT},
    {"SetUnknownOption0", [](Objects &o) { return ringstar_writer_set_from_c(o.fresh, 0, 1); }, RINGSTAR_E_ARGUMENT},
    {"SetUnknownOption2", [](Objects &o) { return ringstar_writer_set_from_c(o.fresh, 2, 1); }, RINGSTAR_E_ARGUMENT},
    {"SetUnknownOptionNegative", [](Objects &o) { return ringstar_writer_set_from_c(o.fresh, -1, 1); },
     RINGSTAR_E_ARGUMENT},
    {"ThreadsMinusOne", [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, -1); },
     RINGSTAR_E_RANGE},
    {"ThreadsAboveMax",
     [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, RINGSTAR_THREADS_MAX + 1); },
     RINGSTAR_E_RANGE},
    {"ThreadsIntMin", [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, INT_MIN); },
     RINGSTAR_E_RANGE},
    {"ThreadsIntMax", [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, INT_MAX); },
     RINGSTAR_E_RANGE},
    {"ThreadsZero", [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, 0); }, RINGSTAR_OK},
    {"ThreadsMax",
     [](Objects &o) { return ringstar_writer_set(o.fresh, RINGSTAR_WRITER_THREADS, RINGSTAR_THREADS_MAX); },
     RINGSTAR_OK},
    {"SetAfterFirstByte", [](Objects &o) { return ringstar_writer_set(o.started, RINGSTAR_WRITER_THREADS, 1); },
     RINGSTAR_E_STATE},
    {"SetAfterFinish", [](Objects &o) { return ringstar_writer_set(o.done, RINGSTAR_WRITER_THREADS, 1); },
     RINGSTAR_E_STATE},
    {"FeedNullWriter", [](Objects &) { return ringstar_writer_feed(nullptr, "a", 1); }, RINGSTAR_E_ARGUMENT},
    {"FeedNullMessage", [](Objects &o) { return ringstar_writer_feed(o.fresh, nullptr, 1); }, RINGSTAR_E_ARGUMENT},
    {"FeedAfterFinish", [](Objects &o) { return ringstar_writer_feed(o.done, "a", 1); }, RINGSTAR_E_STATE},
    {"FlushNullWriter", [](Objects &) { return ringstar_writer_flush(nullptr); }, RINGSTAR_E_ARGUMENT},
    {"FlushBeforeFirstByte", [](Objects &o) { return ringstar_writer_flush(o.fresh); }, RINGSTAR_OK},
    {"FlushAfterFinish", [](Objects &o) { return ringstar_writer_flush(o.done); }, RINGSTAR_E_STATE},
    {"FinishNullWriter", [](Objects &) { return ringstar_writer_finish(nullptr); }, RINGSTAR_E_ARGUMENT},
    {"FinishTwice", [](Objects &o) { return ringstar_writer_finish(o.done); }, RINGSTAR_E_STATE},
    {"FreeNullWriter", [](Objects &) { return ringstar_writer_free(nullptr), 0; }, RINGSTAR_OK},
    // Readers.
    {"ReaderCreateNullOut", [](Objects &o) { return ringstar_reader_create(nullptr, 0, Taken::sink, &o.t); },
     RINGSTAR_E_ARGUMENT},
    {"ReaderCreateNullSink",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_create(&r, 0, nullptr, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderUnknownFlag4",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_create(&r, 4, Taken::sink, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderKnownAndUnknownFlags",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const unsigned flags = RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT | 0x100u;
       const int s = ringstar_reader_create(&r, flags, Taken::sink, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderTopFlag",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_create(&r, 0x80000000u, Taken::sink, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderBothFlags",
     [](Objects &o) {
       ringstar_reader *r = nullptr;
       const int s = ringstar_reader_create(&r, RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT, Taken::sink, &o.t);
       ringstar_reader_free(r);
       return s;
     },
     RINGSTAR_OK},
    {"ReaderStaticNullOut",
     [](Objects &o) {
       return ringstar_reader_init_static(nullptr, o.storage.p, ringstar_reader_size(), 0, Taken::sink, &o.t);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderStaticNullStorage",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_init_static(&r, nullptr, ringstar_reader_size(), 0, Taken::sink, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderStaticNullSink",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_init_static(&r, o.storage.p, ringstar_reader_size(), 0, nullptr, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderStaticUnknownFlag",
     [](Objects &o) {
       auto *r = o.junk<ringstar_reader>();
       const int s = ringstar_reader_init_static(&r, o.storage.p, ringstar_reader_size(), 8, Taken::sink, &o.t);
       return cleared(s, r);
     },
     RINGSTAR_E_ARGUMENT},
    {"ReaderFeedNullReader", [](Objects &) { return ringstar_reader_feed(nullptr, "a", 1); }, RINGSTAR_E_ARGUMENT},
    {"ReaderFeedNullText", [](Objects &o) { return ringstar_reader_feed(o.reader, nullptr, 1); }, RINGSTAR_E_ARGUMENT},
    {"ReaderFeedAfterFinish", [](Objects &o) { return ringstar_reader_feed(o.read_done, "a", 1); }, RINGSTAR_E_STATE},
    {"ReaderFinishNullReader", [](Objects &) { return ringstar_reader_finish(nullptr); }, RINGSTAR_E_ARGUMENT},
    {"ReaderFinishTwice", [](Objects &o) { return ringstar_reader_finish(o.read_done); }, RINGSTAR_E_STATE},
    {"ReaderStateNullReader", [](Objects &o) { return ringstar_reader_state(nullptr, &o.state); }, RINGSTAR_E_ARGUMENT},
    {"ReaderStateNullOut", [](Objects &o) { return ringstar_reader_state(o.read_done, nullptr); }, RINGSTAR_E_ARGUMENT},
    {"ReaderStateBeforeEnd", [](Objects &o) { return ringstar_reader_state(o.reader, &o.state); }, RINGSTAR_E_STATE},
    {"ReaderFaultNullReader",
     [](Objects &o) { return ringstar_reader_fault(nullptr, &o.line, &o.column) == nullptr ? RINGSTAR_OK : left_set; },
     RINGSTAR_OK},
    {"ReaderFaultNoneKnown",
     [](Objects &o) {
       return ringstar_reader_fault(o.read_done, &o.line, &o.column) == nullptr ? RINGSTAR_OK : left_set;
     },
     RINGSTAR_OK},
    {"FreeNullReader", [](Objects &) { return ringstar_reader_free(nullptr), 0; }, RINGSTAR_OK},
};

class ApiArguments : public testing::TestWithParam<ArgCase> {};

// Each case, on objects of its own: the status it must give; and a call
// refused leaves nothing changed (only a failing sink ends a run), so the
// fresh and the started writer and the fresh reader still work.
TEST_P(ApiArguments, StatusNeverACrash) {
  Objects o;
  ASSERT_NE(o.fresh, nullptr);
  ASSERT_NE(o.reader, nullptr);
  const int got = GetParam().call(o);
  EXPECT_EQ(got, GetParam().want) << (got == left_set ? "the out pointer was left set" : ringstar_status_name(got));
  o.t.bytes.clear();
  ASSERT_EQ(ringstar_writer_feed(o.fresh, "ok", 2), RINGSTAR_OK) << "the refused call changed the writer";
  ASSERT_EQ(ringstar_writer_finish(o.fresh), RINGSTAR_OK) << "the refused call changed the writer";
  const std::string text = o.t.bytes;
  EXPECT_EQ(ringstar_writer_feed(o.started, "k", 1), RINGSTAR_OK) << "the refused call changed the started writer";
  EXPECT_EQ(ringstar_writer_finish(o.started), RINGSTAR_OK) << "the refused call changed the started writer";
  o.t.bytes.clear();
  EXPECT_EQ(ringstar_reader_feed(o.reader, text.data(), text.size()), RINGSTAR_OK)
      << "the refused call changed the reader";
  EXPECT_EQ(ringstar_reader_finish(o.reader), RINGSTAR_OK) << "the refused call changed the reader";
  EXPECT_EQ(o.t.bytes, "ok");
}

INSTANTIATE_TEST_SUITE_P(Table, ApiArguments, testing::ValuesIn(arg_cases),
                         [](const auto &tp) { return std::string(tp.param.name); });

// Every status has a phrase of its own; an unknown one has a phrase too.
TEST(ApiStatus, EveryCodeHasADistinctName) {
  std::set<std::string> names;
  for (int s = RINGSTAR_OK; s <= RINGSTAR_E_PROGRAM; ++s) {
    const char *n = ringstar_status_name(s);
    ASSERT_NE(n, nullptr) << s;
    EXPECT_NE(*n, '\0') << s;
    EXPECT_TRUE(names.insert(n).second) << s << " shares its name: " << n;
  }
  for (int s : {-1, RINGSTAR_E_PROGRAM + 1, 1000, INT_MIN, INT_MAX}) {
    const char *n = ringstar_status_name(s);
    ASSERT_NE(n, nullptr) << s;
    EXPECT_NE(*n, '\0') << s;
    EXPECT_EQ(names.count(n), 0u) << s << " is named as a known status: " << n;
  }
}

// The linked library, the header and the project carry one version.
TEST(ApiVersion, LibraryHeaderAndProjectAgree) {
  EXPECT_EQ(ringstar_version_number(), static_cast<unsigned>(RINGSTAR_VERSION_NUMBER));
  const std::string header = std::to_string(RINGSTAR_VERSION_MAJOR) + "." + std::to_string(RINGSTAR_VERSION_MINOR) +
                             "." + std::to_string(RINGSTAR_VERSION_PATCH);
  ASSERT_NE(ringstar_version_string(), nullptr);
  EXPECT_EQ(ringstar_version_string(), header);
  EXPECT_EQ(header, RINGSTAR_PROJECT_VERSION);
}

// The seed is the wrapping sum of the low 32 bits of the first argc
// addresses; the strings are never read, so addresses that cannot be read
// do.
TEST(ApiSeed, SumOfArgumentAddressesWithoutReadingThem) {
  auto at = [](std::uintptr_t a) { return reinterpret_cast<char *>(a); };
  char *const argv[] = {at(1), at(0xFFFFFFF0u), at(0x20), at(0x1234)};
  EXPECT_EQ(ringstar_seed_from_args(0, nullptr), 0u);
  EXPECT_EQ(ringstar_seed_from_args(1, argv), 1u);
  EXPECT_EQ(ringstar_seed_from_args(2, argv), 0xFFFFFFF1u);
  EXPECT_EQ(ringstar_seed_from_args(3, argv), 0x11u) << "the sum wraps at 2^32";
  if (sizeof(std::uintptr_t) > 4) {
    char *const high[] = {at(static_cast<std::uintptr_t>(0x7F0000000005ull)), at(7)};
    EXPECT_EQ(ringstar_seed_from_args(2, high), 12u) << "only the low 32 bits count";
  }
}

}  // namespace
