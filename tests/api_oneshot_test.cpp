// The C API's reset, one-shot calls with their bounds, option getters and bounds, static sizes and the alignment recipe.
#define RINGSTAR_STATIC_LINKING_ONLY
#include <ringstar.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "api_support.h"
#include "difference.h"
#include "support.h"

namespace {

using apitest::Taken;

// A writer reset to a seed hands over the program a writer just made for
// that seed hands over, whatever its last run came to: finished, cut off
// with its carving threads running, or ended by a failing sink; in storage
// of its own or the library's; its thread option kept.
TEST(ApiReset, WriterStartsAfreshForTheNewSeed) {
  const std::string first = rtest::random_bytes(40, 30000), second = rtest::random_bytes(41, 25000);
  const std::uint32_t seed = 0x1357u, next = 0x2468u;
  const std::string want = apitest::program(next, second, 1);
  std::vector<unsigned char> raw(RINGSTAR_WRITER_STATIC_SIZE + RINGSTAR_ALIGNMENT - 1);
  struct Case {
    const char *name;
    int threads;
    std::size_t fed;  // bytes of the first message fed before the reset
    bool finish;
    std::size_t fail_on;  // the sink call that fails in the first run; 0 none
    bool own_storage;
  };
  const Case cases[] = {
      {"finished", 1, 30000, true, 0, false},   {"finished, threads", 4, 30000, true, 0, false},
      {"cut off, threads", 4, 30000, false, 0, false}, {"before any byte", 0, 0, false, 0, true},
      {"failed sink", 1, 30000, false, 3, true}, {"failed sink, threads", 4, 30000, true, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    apitest::Writer wr(seed, c.threads, c.fail_on, c.own_storage ? RINGSTAR_ALIGN_UP(raw.data()) : nullptr,
                       RINGSTAR_WRITER_STATIC_SIZE);
    ASSERT_NE(wr.w, nullptr);
    wr.feed(std::string_view(first).substr(0, c.fed));
    if (c.finish) wr.finish();
    ASSERT_EQ(ringstar_writer_reset(wr.w, next), RINGSTAR_OK);
    int threads = -1;
    EXPECT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &threads), RINGSTAR_OK);
    EXPECT_EQ(threads, c.threads);
    wr.out = Taken{};
    EXPECT_EQ(apitest::feed_pieces([&](std::string_view p) { return wr.feed(p); }, second, {7000, 1}), RINGSTAR_OK);
    EXPECT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_EQ(wr.out.broken, "");
    EXPECT_TRUE(wr.out.bytes == want) << rtest::difference(wr.out.bytes, want);
  }
}

// A reset writer keeps its carving threads, as it keeps its storage: they
// wait, parked, from the end of a run, finished or cut off, and carve the
// next; a thread count set between runs that differs makes a new crew, and
// one thread ends them. Freed, the writer leaves none.
TEST(ApiReset, WriterKeepsItsCarvingThreads) {
  if (rtest::carvers_running() != 0) GTEST_SKIP() << "carving threads cannot be counted here";
  const std::string msg = rtest::random_bytes(43, 20000);
  const std::uint32_t seed = 0x7531u;
  const std::string want = apitest::program(seed, msg, 1);
  apitest::Writer wr(seed, 3);
  ASSERT_NE(wr.w, nullptr);
  ASSERT_EQ(wr.feed(msg), RINGSTAR_OK);
  const std::set<long> crew = rtest::carver_ids();
  ASSERT_EQ(crew.size(), 2u) << "no carvers ran";
  ASSERT_EQ(wr.finish(), RINGSTAR_OK);
  EXPECT_EQ(rtest::carver_ids(), crew) << "finish ended the carvers";
  // Runs after a finish and after a cut-off run, each with the same crew.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "after a run cut off" : "after a finished run");
    if (cut) {
      ASSERT_EQ(ringstar_writer_reset(wr.w, seed + 1), RINGSTAR_OK);
      ASSERT_EQ(wr.feed(std::string_view(msg).substr(0, 18000)), RINGSTAR_OK);
    }
    ASSERT_EQ(ringstar_writer_reset(wr.w, seed), RINGSTAR_OK);
    wr.out = Taken{};
    ASSERT_EQ(wr.feed(msg), RINGSTAR_OK);
    EXPECT_EQ(rtest::carver_ids(), crew);
    ASSERT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_TRUE(wr.out.bytes == want) << rtest::difference(wr.out.bytes, want);
  }
  // Another count: a crew of that size; one thread: none.
  for (const auto &[threads, carvers] : {std::pair{4, 3u}, {1, 0u}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ASSERT_EQ(ringstar_writer_reset(wr.w, seed), RINGSTAR_OK);
    ASSERT_EQ(ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, threads), RINGSTAR_OK);
    wr.out = Taken{};
    ASSERT_EQ(wr.feed(msg), RINGSTAR_OK);
    EXPECT_EQ(rtest::carver_ids().size(), carvers);
    ASSERT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_TRUE(wr.out.bytes == want) << rtest::difference(wr.out.bytes, want);
  }
  ASSERT_EQ(ringstar_writer_reset(wr.w, seed), RINGSTAR_OK);
  ASSERT_EQ(ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, 3), RINGSTAR_OK);
  ASSERT_EQ(wr.feed(msg), RINGSTAR_OK);
  ringstar_writer_free(wr.w);
  wr.w = nullptr;
  EXPECT_EQ(rtest::carvers_running(), 0) << "carving threads left after free";
}

// A reader reset to new flags reads the next program as a reader just made
// with them: the last reading's fault, end and state are gone.
TEST(ApiReset, ReaderStartsAfreshWithTheNewFlags) {
  const std::string msg = rtest::random_bytes(42, 3000), text = apitest::program(0x99u, msg);
  std::string damaged = text;
  damaged[text.size() / 2] = '#';
  struct Case {
    const char *name;
    unsigned before, after;
    std::string first;  // what the reader read before the reset
    bool finish;
  };
  const Case cases[] = {
      {"after a fault", 0, RINGSTAR_READ_STRICT, damaged, true},
      {"half way", RINGSTAR_READ_PICTURE, 0, text.substr(0, text.size() / 2), false},
      {"after a picture", RINGSTAR_READ_PICTURE, RINGSTAR_READ_PICTURE, text, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    apitest::Reader rd(c.before);
    ASSERT_NE(rd.r, nullptr);
    rd.feed(c.first);
    if (c.finish) rd.finish();
    EXPECT_EQ(ringstar_reader_reset(rd.r, 8), RINGSTAR_E_ARGUMENT) << "an unknown flag";
    ASSERT_EQ(ringstar_reader_reset(rd.r, c.after), RINGSTAR_OK);
    EXPECT_EQ(ringstar_reader_fault(rd.r, nullptr, nullptr), nullptr);
    std::uint32_t state = 0;
    EXPECT_EQ(ringstar_reader_state(rd.r, &state), RINGSTAR_E_STATE);
    rd.out = Taken{};
    rd.out.most = SIZE_MAX;
    EXPECT_EQ(rd.feed(text), RINGSTAR_OK);
    EXPECT_EQ(rd.finish(), RINGSTAR_OK);
    EXPECT_TRUE(rd.out.bytes == msg);
    const apitest::Read fresh = apitest::read(text, c.after);
    EXPECT_EQ(ringstar_reader_state(rd.r, &state), (c.after & RINGSTAR_READ_PICTURE) ? RINGSTAR_OK : RINGSTAR_E_STATE);
    // A fault after the reset is the one a fresh reader names.
    ASSERT_EQ(ringstar_reader_reset(rd.r, c.after), RINGSTAR_OK);
    EXPECT_EQ(rd.feed(damaged), RINGSTAR_E_PROGRAM);
    const apitest::Read want = apitest::read(damaged, c.after);
    unsigned long long line = 0;
    unsigned column = 0;
    const char *what = ringstar_reader_fault(rd.r, &line, &column);
    ASSERT_NE(what, nullptr);
    EXPECT_EQ(what, want.fault);
    EXPECT_EQ(line, want.line);
    EXPECT_EQ(column, want.column);
    EXPECT_EQ(fresh.finished, RINGSTAR_OK);
  }
}

// ringstar_write gives the writer's program whole when it fits: in exactly
// its size, not in one byte less (nothing written then), and always in the
// bound, for the longest statements (byte 0) and for any bytes.
TEST(ApiOneShot, WriteFitsItsBoundAndNotOneByteLess) {
  struct Case {
    std::uint32_t seed;
    std::string msg;
  };
  const Case cases[] = {{0, ""},
                        {7, std::string(1, '\0')},
                        {0xFFFFFFFFu, std::string(3000, '\0')},
                        {0x51u, std::string(20, '\0')},
                        {3, rtest::random_bytes(43, 5000)},
                        {0xC0DEu, std::string(1, '\xFF')}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.msg.size() << " bytes");
    const std::string want = apitest::program(c.seed, c.msg);
    const std::size_t bound = ringstar_write_bound(c.msg.size());
    ASSERT_GE(bound, want.size());
    std::vector<char> dst(bound, '\x5A');
    std::size_t written = 1;
    EXPECT_EQ(ringstar_write(dst.data(), dst.size(), &written, c.seed, c.msg.data(), c.msg.size()), RINGSTAR_OK);
    EXPECT_EQ(written, want.size());
    EXPECT_TRUE(std::string(dst.data(), written) == want);
    EXPECT_EQ(ringstar_write(dst.data(), want.size(), &written, c.seed, c.msg.data(), c.msg.size()), RINGSTAR_OK);
    EXPECT_EQ(written, want.size());
    written = 1;
    EXPECT_EQ(ringstar_write(dst.data(), want.size() - 1, &written, c.seed, c.msg.data(), c.msg.size()),
              RINGSTAR_E_MEMORY);
    EXPECT_EQ(written, 0u);
  }
  std::size_t written = 1;
  EXPECT_EQ(ringstar_write(nullptr, 0, &written, 1, "a", 1), RINGSTAR_E_MEMORY);
  EXPECT_EQ(ringstar_write(nullptr, 10, &written, 1, "a", 1), RINGSTAR_E_ARGUMENT);
  char one[1];
  EXPECT_EQ(ringstar_write(one, 1, &written, 1, nullptr, 1), RINGSTAR_E_ARGUMENT);
  EXPECT_EQ(ringstar_write(one, 1, nullptr, 1, "a", 1), RINGSTAR_E_ARGUMENT);
}

// The write bound grows with the message and saturates where no size_t
// holds it; the read bound is the number of shortest statements, 18 bytes,
// that fit.
TEST(ApiOneShot, BoundsAtTheirEdges) {
  EXPECT_LT(ringstar_write_bound(0), ringstar_write_bound(1));
  EXPECT_LT(ringstar_write_bound(1000), ringstar_write_bound(1001));
  EXPECT_EQ(ringstar_write_bound(SIZE_MAX), SIZE_MAX);
  EXPECT_EQ(ringstar_write_bound(SIZE_MAX / 2), SIZE_MAX);
  for (std::size_t n = SIZE_MAX / 40960 - 2; n != SIZE_MAX / 40960 + 3; ++n)
    EXPECT_GE(ringstar_write_bound(n), ringstar_write_bound(n - 1)) << n << ": wrapped around";
  const std::pair<std::size_t, std::size_t> reads[] = {{0, 0}, {17, 0}, {18, 1}, {35, 1}, {36, 2}, {SIZE_MAX, SIZE_MAX / 18}};
  for (const auto &[text, most] : reads) EXPECT_EQ(ringstar_read_bound(text), most) << text;
}

// The text as the layout-free reader takes it at its shortest: the head
// with its spaces and the include line's line feed, and nothing else
// between tokens.
std::string without_layout(const std::string &text) {
  const std::size_t body = text.find("=(O*)p;") + 7;
  std::string out = "#include<stdio.h>\ntypedef int O;void o(O _){putchar(_);}O main(){O*_[512],**p=_,**d,b,q;for(b=0;b++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;";
  for (std::size_t k = body; k < text.size(); ++k)
    if (text[k] != ' ' && text[k] != '\n') out += text[k];
  return out + '\n';
}

// ringstar_read gives the message whole when it fits, in exactly its size
// but not one byte less, and always within the bound of the text's size,
// the layout taken out as far as the reader allows; a fault keeps the
// bytes before it.
TEST(ApiOneShot, ReadFitsItsBoundAndNotOneByteLess) {
  for (const std::string &msg : {std::string("a"), rtest::random_bytes(44, 4000), std::string(50, '\x01')}) {
    SCOPED_TRACE(testing::Message() << msg.size() << " bytes");
    const std::string text = apitest::program(0x4242u, msg);
    const std::string tight = without_layout(text);
    ASSERT_EQ(apitest::read(tight).message, msg);
    for (const auto &[t, flags] : {std::pair{&text, RINGSTAR_READ_PICTURE}, {&tight, 0u}}) {
      const std::size_t bound = ringstar_read_bound(t->size());
      ASSERT_GE(bound, msg.size());
      std::vector<char> dst(bound + 1);
      std::size_t written = 0;
      EXPECT_EQ(ringstar_read(dst.data(), msg.size(), &written, flags, t->data(), t->size()), RINGSTAR_OK);
      EXPECT_EQ(written, msg.size());
      EXPECT_TRUE(std::string(dst.data(), written) == msg);
      written = 1;
      EXPECT_EQ(ringstar_read(dst.data(), msg.size() - 1, &written, flags, t->data(), t->size()), RINGSTAR_E_MEMORY);
      EXPECT_EQ(written, 0u);
    }
  }
  const std::string msg = rtest::random_bytes(45, 2000), text = apitest::program(5, msg);
  std::string damaged = text;
  damaged[text.size() / 2] = '#';
  const apitest::Read want = apitest::read(damaged);
  std::vector<char> dst(ringstar_read_bound(damaged.size()));
  std::size_t written = 0;
  EXPECT_EQ(ringstar_read(dst.data(), dst.size(), &written, 0, damaged.data(), damaged.size()), RINGSTAR_E_PROGRAM);
  EXPECT_EQ(std::string(dst.data(), written), want.message);
  EXPECT_EQ(ringstar_read(dst.data(), dst.size(), &written, 4, text.data(), text.size()), RINGSTAR_E_ARGUMENT);
}

// Every option's bounds, what it takes and refuses at their edges, and its
// value read back; unknown options refused by all three calls.
TEST(ApiOptions, BoundsGetAndSetAgree) {
  int lowest = -1, highest = -1;
  ASSERT_EQ(ringstar_writer_option_bounds(RINGSTAR_WRITER_THREADS, &lowest, &highest), RINGSTAR_OK);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, RINGSTAR_THREADS_MAX);
  EXPECT_EQ(ringstar_writer_option_bounds(RINGSTAR_WRITER_THREADS, nullptr, nullptr), RINGSTAR_OK);
  struct Case {
    int value, want;
  };
  for (const Case c : {Case{lowest, RINGSTAR_OK}, {highest, RINGSTAR_OK}, {lowest - 1, RINGSTAR_E_RANGE},
                       {highest + 1, RINGSTAR_E_RANGE}, {INT_MIN, RINGSTAR_E_RANGE}, {3, RINGSTAR_OK}}) {
    apitest::Writer wr(1);
    int before = -1, after = -1;
    ASSERT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &before), RINGSTAR_OK);
    EXPECT_EQ(before, 0) << "the default";
    EXPECT_EQ(ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, c.value), c.want) << c.value;
    ASSERT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &after), RINGSTAR_OK);
    EXPECT_EQ(after, c.want == RINGSTAR_OK ? c.value : before) << c.value;
  }
  apitest::Writer wr(1);
  int value = 0;
  for (int option : {0, 2, -1, INT_MAX}) {
    EXPECT_EQ(ringstar_writer_option_bounds(option, &lowest, &highest), RINGSTAR_E_ARGUMENT) << option;
    EXPECT_EQ(ringstar_writer_get(wr.w, option, &value), RINGSTAR_E_ARGUMENT) << option;
    EXPECT_EQ(ringstar_writer_set(wr.w, option, 1), RINGSTAR_E_ARGUMENT) << option;
  }
  EXPECT_EQ(ringstar_writer_get(nullptr, RINGSTAR_WRITER_THREADS, &value), RINGSTAR_E_ARGUMENT);
  EXPECT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, nullptr), RINGSTAR_E_ARGUMENT);

  // The reader's thread count: the writer's bounds, taken before the first
  // byte of text (an empty piece is none), kept by a reset.
  ASSERT_EQ(ringstar_reader_option_bounds(RINGSTAR_READER_THREADS, &lowest, &highest), RINGSTAR_OK);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, RINGSTAR_THREADS_MAX);
  for (const unsigned flags : {0u, RINGSTAR_READ_PICTURE}) {
    apitest::Reader rd(flags);
    for (const Case c : {Case{highest + 1, RINGSTAR_E_RANGE}, {-1, RINGSTAR_E_RANGE}, {highest, RINGSTAR_OK}, {2, RINGSTAR_OK}}) {
      EXPECT_EQ(ringstar_reader_set(rd.r, RINGSTAR_READER_THREADS, c.value), c.want) << c.value;
    }
    EXPECT_EQ(ringstar_reader_set(rd.r, 0, 1), RINGSTAR_E_ARGUMENT);
    EXPECT_EQ(rd.feed(""), RINGSTAR_OK);
    EXPECT_EQ(ringstar_reader_set(rd.r, RINGSTAR_READER_THREADS, 3), RINGSTAR_OK);
    EXPECT_EQ(rd.feed("#"), RINGSTAR_OK);
    EXPECT_EQ(ringstar_reader_set(rd.r, RINGSTAR_READER_THREADS, 1), RINGSTAR_E_STATE);
    ASSERT_EQ(ringstar_reader_reset(rd.r, flags), RINGSTAR_OK);
    ASSERT_EQ(ringstar_reader_get(rd.r, RINGSTAR_READER_THREADS, &value), RINGSTAR_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ringstar_reader_set(rd.r, RINGSTAR_READER_THREADS, 1), RINGSTAR_OK);
  }
  EXPECT_EQ(ringstar_reader_get(nullptr, RINGSTAR_READER_THREADS, &value), RINGSTAR_E_ARGUMENT);
  EXPECT_EQ(ringstar_reader_option_bounds(2, nullptr, nullptr), RINGSTAR_E_ARGUMENT);
}

// The storage a writer needs follows its thread option: one carving alone
// needs no room for the queue. In storage of that size, or anything short
// of the whole, a writer carves alone, refuses other thread counts and
// hands over the same program.
TEST(ApiStatic, SizeFollowsTheThreads) {
  const std::size_t alone = ringstar_writer_estimate_size(1), whole = ringstar_writer_size();
  EXPECT_LT(alone, whole / 2);  // the queue is most of the rest, beside the 256 KB output buffer
  for (int threads : {0, 2, RINGSTAR_THREADS_MAX}) EXPECT_EQ(ringstar_writer_estimate_size(threads), whole) << threads;
  for (int threads : {-1, RINGSTAR_THREADS_MAX + 1, INT_MIN}) EXPECT_EQ(ringstar_writer_estimate_size(threads), 0u);
  const std::string msg = rtest::random_bytes(46, 40000);
  const std::string want = apitest::program(0x3C3Cu, msg, 1);
  std::vector<unsigned char> raw(whole + RINGSTAR_ALIGNMENT - 1);
  for (const std::size_t size : {alone, whole - 1, whole}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    apitest::Writer wr(0x3C3Cu, -1, 0, RINGSTAR_ALIGN_UP(raw.data()), size);
    ASSERT_NE(wr.w, nullptr);
    int threads = -1;
    ASSERT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &threads), RINGSTAR_OK);
    EXPECT_EQ(threads, size == whole ? 0 : 1);
    for (int t : {0, 4}) EXPECT_EQ(ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, t), size == whole ? RINGSTAR_OK : RINGSTAR_E_MEMORY);
    ASSERT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &threads), RINGSTAR_OK);
    EXPECT_EQ(threads, size == whole ? 4 : 1);
    EXPECT_EQ(apitest::feed_pieces([&](std::string_view p) { return wr.feed(p); }, msg, {20000}), RINGSTAR_OK);
    EXPECT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_TRUE(wr.out.bytes == want) << rtest::difference(wr.out.bytes, want);
  }
}

}  // namespace
