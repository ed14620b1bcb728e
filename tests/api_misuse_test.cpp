// The C API refusing misuse: calls from within a sink, refused arguments, a zero-length feed, handles after fork.
#include <ringstar.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>

#include "api_support.h"
#include "difference.h"
#include "support.h"

namespace {

using apitest::Taken;

// A sink that makes one call on its own writer or reader at its n-th
// call, keeps what that call returned, and takes the bytes as Taken does.
struct Reentering {
  Taken t;
  std::size_t on = 1;  // the sink call that calls back
  std::function<int()> inner;  // the call made from within the sink
  int got = -1;  // what it returned; -1 before it was made
  void *handle = nullptr;

  static int sink(void *user, const char *data, std::size_t size) {
    auto &r = *static_cast<Reentering *>(user);
    if (r.t.calls + 1 == r.on) r.got = r.inner();
    return Taken::sink(&r.t, data, size);
  }
};

struct InnerCall {
  const char *name;
  std::function<int(void *)> call;
  int want;  // what the refused call returns
};

// The calls a writer's sink makes on its own writer, each refused.
ringstar_writer *writer_of(void *h) { return static_cast<ringstar_writer *>(h); }
const InnerCall writer_calls[] = {
    {"feed", [](void *h) { return ringstar_writer_feed(writer_of(h), "zz", 2); }, RINGSTAR_E_STATE},
    {"empty_feed", [](void *h) { return ringstar_writer_feed(writer_of(h), "", 0); }, RINGSTAR_E_STATE},
    {"flush", [](void *h) { return ringstar_writer_flush(writer_of(h)); }, RINGSTAR_E_STATE},
    {"finish", [](void *h) { return ringstar_writer_finish(writer_of(h)); }, RINGSTAR_E_STATE},
    {"set", [](void *h) { return ringstar_writer_set(writer_of(h), RINGSTAR_WRITER_THREADS, 1); }, RINGSTAR_E_STATE},
    {"reset", [](void *h) { return ringstar_writer_reset(writer_of(h), 5); }, RINGSTAR_E_STATE},
    {"free", [](void *h) { return ringstar_writer_free(writer_of(h)), RINGSTAR_E_STATE; }, RINGSTAR_E_STATE},
};
// Each inner call a test of its own, so that they run side by side.
class WriterCallFromItsOwnSink : public testing::TestWithParam<int> {};

// A writer whose sink calls back into it, on its first call or on a later
// one, on one thread or several: the inner call is refused with
// RINGSTAR_E_STATE (free is ignored) and the outer run hands over the
// program it hands over without it, byte for byte.
TEST_P(WriterCallFromItsOwnSink, IsRefusedAndTheProgramWhole) {
  const std::uint32_t seed = 0xAB12u;
  const std::string msg = rtest::random_bytes(31, 40000);
  const std::string alone = apitest::program(seed, msg, 1);
  const InnerCall &c = writer_calls[GetParam()];
  for (const auto &[threads, on] : {std::pair{1, 1}, {4, 1}, {1, 9}, {4, 20}}) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, sink call " << on);
    Reentering r;
    r.on = static_cast<std::size_t>(on);
    ringstar_writer *wr = nullptr;
    ASSERT_EQ(ringstar_writer_create(&wr, seed, Reentering::sink, &r), RINGSTAR_OK);
    r.handle = wr;
    r.inner = [&] { return c.call(r.handle); };
    ASSERT_EQ(ringstar_writer_set(wr, RINGSTAR_WRITER_THREADS, threads), RINGSTAR_OK);
    int st = apitest::feed_pieces(
        [&](std::string_view p) { return apitest::call(r.t, [&] { return ringstar_writer_feed(wr, p.data(), p.size()); }); },
        msg, {4096});
    EXPECT_EQ(st, RINGSTAR_OK);
    st = apitest::call(r.t, [&] { return ringstar_writer_finish(wr); });
    EXPECT_EQ(st, RINGSTAR_OK);
    ringstar_writer_free(wr);
    EXPECT_EQ(r.got, c.want) << "the inner call was not made, or not refused";
    EXPECT_EQ(r.t.broken, "");
    EXPECT_TRUE(r.t.bytes == alone) << rtest::difference(r.t.bytes, alone);
  }
}
INSTANTIATE_TEST_SUITE_P(ApiMisuse, WriterCallFromItsOwnSink, testing::Range(0, static_cast<int>(std::size(writer_calls))),
                         [](const testing::TestParamInfo<int> &i) { return std::string(writer_calls[i.param].name); });

// The same for a reader: its sink's calls back are refused, and the
// message comes out whole.
TEST(ApiMisuse, ReaderCallFromItsOwnSinkIsRefusedAndTheMessageWhole) {
  const std::string msg = rtest::random_bytes(32, 3000);
  const std::string text = apitest::program(0x77u, msg);
  auto rd = [](void *h) { return static_cast<ringstar_reader *>(h); };
  const InnerCall calls[] = {
      {"feed", [&](void *h) { return ringstar_reader_feed(rd(h), text.data(), 100); }, RINGSTAR_E_STATE},
      {"finish", [&](void *h) { return ringstar_reader_finish(rd(h)); }, RINGSTAR_E_STATE},
      {"reset", [&](void *h) { return ringstar_reader_reset(rd(h), 0); }, RINGSTAR_E_STATE},
      {"free", [&](void *h) { return ringstar_reader_free(rd(h)), RINGSTAR_E_STATE; }, RINGSTAR_E_STATE},
  };
  for (const InnerCall &c : calls)
    for (const unsigned flags : {0u, RINGSTAR_READ_STRICT, RINGSTAR_READ_PICTURE})
      for (const std::size_t on : {1, 5}) {
        SCOPED_TRACE(testing::Message() << c.name << ", flags " << flags << ", sink call " << on);
        Reentering r;
        r.on = on;
        r.t.most = SIZE_MAX;
        ringstar_reader *reader = nullptr;
        ASSERT_EQ(ringstar_reader_create(&reader, flags, Reentering::sink, &r), RINGSTAR_OK);
        r.handle = reader;
        r.inner = [&] { return c.call(r.handle); };
        EXPECT_EQ(apitest::feed_pieces(
                      [&](std::string_view p) {
                        return apitest::call(r.t, [&] { return ringstar_reader_feed(reader, p.data(), p.size()); });
                      },
                      text, {4000}),
                  RINGSTAR_OK);
        EXPECT_EQ(apitest::call(r.t, [&] { return ringstar_reader_finish(reader); }), RINGSTAR_OK);
        ringstar_reader_free(reader);
        EXPECT_EQ(r.got, c.want);
        EXPECT_EQ(r.t.broken, "");
        EXPECT_TRUE(r.t.bytes == msg) << rtest::difference(r.t.bytes, msg);
      }
}

// Calls that are refused, or that take nothing, leave the run exactly as
// it was: a null message, an unknown option, a value out of range, and
// zero bytes, which are no first byte (the option may still be set). The
// program is the one a run without them hands over.
TEST(ApiMisuse, RefusedArgumentsAndEmptyFeedsLeaveTheRunAsItWas) {
  const std::uint32_t seed = 0x51u;
  const std::string msg = rtest::random_bytes(33, 20000);
  const std::string alone = apitest::program(seed, msg, 1);
  apitest::Writer wr(seed);
  ASSERT_NE(wr.w, nullptr);
  struct Refused {
    const char *name;
    std::function<int()> call;
    int want;
  };
  const Refused before[] = {
      {"empty feed", [&] { return ringstar_writer_feed(wr.w, "", 0); }, RINGSTAR_OK},
      {"null empty feed", [&] { return ringstar_writer_feed(wr.w, nullptr, 0); }, RINGSTAR_OK},
      {"null feed", [&] { return ringstar_writer_feed(wr.w, nullptr, 5); }, RINGSTAR_E_ARGUMENT},
      {"unknown option", [&] { return ringstar_writer_set(wr.w, 99, 1); }, RINGSTAR_E_ARGUMENT},
      {"threads out of range", [&] { return ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, -1); }, RINGSTAR_E_RANGE},
      {"threads after empty feeds", [&] { return ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, 1); }, RINGSTAR_OK},
  };
  for (const Refused &c : before) EXPECT_EQ(apitest::call(wr.out, c.call), c.want) << c.name;
  EXPECT_EQ(wr.out.calls, 0u) << "the head went out before the first byte";
  int threads = -1;
  EXPECT_EQ(ringstar_writer_get(wr.w, RINGSTAR_WRITER_THREADS, &threads), RINGSTAR_OK);
  EXPECT_EQ(threads, 1);
  ASSERT_EQ(wr.feed(msg.substr(0, 10000)), RINGSTAR_OK);
  const Refused after[] = {
      {"null feed", [&] { return ringstar_writer_feed(wr.w, nullptr, 5); }, RINGSTAR_E_ARGUMENT},
      {"empty feed", [&] { return ringstar_writer_feed(wr.w, "", 0); }, RINGSTAR_OK},
      {"unknown option", [&] { return ringstar_writer_set(wr.w, 0, 1); }, RINGSTAR_E_STATE},
      {"threads after the first byte", [&] { return ringstar_writer_set(wr.w, RINGSTAR_WRITER_THREADS, 2); },
       RINGSTAR_E_STATE},
  };
  for (const Refused &c : after) EXPECT_EQ(apitest::call(wr.out, c.call), c.want) << c.name;
  ASSERT_EQ(wr.feed(msg.substr(10000)), RINGSTAR_OK);
  ASSERT_EQ(wr.finish(), RINGSTAR_OK);
  EXPECT_TRUE(wr.out.bytes == alone) << rtest::difference(wr.out.bytes, alone);

  apitest::Reader rd(RINGSTAR_READ_STRICT);
  ASSERT_NE(rd.r, nullptr);
  ASSERT_EQ(rd.feed(alone.substr(0, 5000)), RINGSTAR_OK);
  EXPECT_EQ(apitest::call(rd.out, [&] { return ringstar_reader_feed(rd.r, nullptr, 5); }), RINGSTAR_E_ARGUMENT);
  EXPECT_EQ(apitest::call(rd.out, [&] { return ringstar_reader_feed(rd.r, "", 0); }), RINGSTAR_OK);
  ASSERT_EQ(rd.feed(alone.substr(5000)), RINGSTAR_OK);
  EXPECT_EQ(rd.finish(), RINGSTAR_OK);
  EXPECT_TRUE(rd.out.bytes == msg);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif
#else
constexpr bool thread_sanitizer = false;
#endif

// What a child process reports back through its exit status: 0 when every
// check held, else the number of the first that failed.
int in_child(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a hang ends the child with SIGALRM, not the test run
    _exit(body());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A writer or reader made before a fork, its threads running, is refused
// in the child at once, every call and free too (no crash, no hang), and
// goes on in the parent; the child's own new writers and readers work.
TEST(ApiMisuse, HandlesOfTheParentAreRefusedInAForkedChild) {
  const std::uint32_t seed = 0xF0Fu;
  const std::string msg = rtest::random_bytes(34, 60000);
  const std::string alone = apitest::program(seed, msg, 1);
  const std::string small = rtest::random_bytes(35, 2000), small_text = apitest::program(seed, small, 1);
  for (const int threads : {4, 1}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    apitest::Writer wr(seed, threads);
    ASSERT_EQ(wr.feed(msg.substr(0, 40000)), RINGSTAR_OK);  // the carving threads run
    apitest::Reader rd(RINGSTAR_READ_PICTURE);
    ASSERT_EQ(rd.feed(alone.substr(0, alone.size() / 2)), RINGSTAR_OK);
    const std::size_t wcalls = wr.out.calls, rcalls = rd.out.calls;
    const int child = in_child([&] {
      wr.out.inside = rd.out.inside = true;
      if (ringstar_writer_feed(wr.w, "z", 1) != RINGSTAR_E_STATE) return 1;
      if (ringstar_writer_flush(wr.w) != RINGSTAR_E_STATE) return 2;
      if (ringstar_writer_finish(wr.w) != RINGSTAR_E_STATE) return 3;
      if (ringstar_writer_reset(wr.w, 1) != RINGSTAR_E_STATE) return 4;
      if (ringstar_reader_feed(rd.r, alone.data(), 10) != RINGSTAR_E_STATE) return 5;
      if (ringstar_reader_finish(rd.r) != RINGSTAR_E_STATE) return 6;
      if (wr.out.calls != wcalls || rd.out.calls != rcalls) return 7;
      ringstar_writer_free(wr.w);
      ringstar_reader_free(rd.r);
      for (int t : {1, 0}) {  // the child's own, with threads of their own
        apitest::Writer mine(seed, t);
        if (mine.feed(small) != RINGSTAR_OK || mine.finish() != RINGSTAR_OK || mine.out.bytes != small_text)
          return 8;
      }
      // ThreadSanitizer cannot start threads in the child of a process
      // with threads: there the child's reader checks no picture.
      const apitest::Read back = apitest::read(small_text, thread_sanitizer ? RINGSTAR_READ_STRICT : RINGSTAR_READ_PICTURE);
      if (back.finished != RINGSTAR_OK || back.message != small) return 9;
      return 0;
    });
    EXPECT_EQ(child, 0) << "check that failed in the child, or 1000 + its signal";
    ASSERT_EQ(wr.feed(msg.substr(40000)), RINGSTAR_OK);
    ASSERT_EQ(wr.finish(), RINGSTAR_OK);
    EXPECT_TRUE(wr.out.bytes == alone) << rtest::difference(wr.out.bytes, alone);
    ASSERT_EQ(rd.feed(alone.substr(alone.size() / 2)), RINGSTAR_OK);
    EXPECT_EQ(rd.finish(), RINGSTAR_OK);
    EXPECT_TRUE(rd.out.bytes == msg);
  }
}

}  // namespace
