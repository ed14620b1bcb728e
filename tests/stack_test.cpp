// Library calls on a thread with a 16 KB stack: writers on every instruction set, readers with and without the picture check.
#include <pthread.h>

#include <ringstar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/handles.h"
#include "layout/carve/carve.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STACK_SANITIZED 1
#endif
#endif

namespace {

namespace carve = ringstar::carve;

// The stack a library call keeps within. The thread's TLS and the C
// library's own record of it come out of the same bytes, so the calls get
// less than this.
constexpr std::size_t small_stack = 16 * 1024;

// Why these runs cannot hold a call to the bound, or empty when they can.
std::string unfit() {
#if defined(STACK_SANITIZED)
  return "a sanitizer's redzones and shadow frames grow every frame past the bound";
#elif !defined(__OPTIMIZE__)
  return "an unoptimised build's frames are larger; the bound is the optimised library's";
#else
  const long least = PTHREAD_STACK_MIN;
  if (least > static_cast<long>(small_stack)) return "threads here need at least " + std::to_string(least) + " bytes of stack";
  return "";
#endif
}

// Runs f on a new thread with a small_stack-byte stack and waits for it. A
// call that needs more runs into the guard page below the stack and the
// test process dies of it. Nothing in f may use GoogleTest's macros, whose
// messages need more stack than the calls they check.
void on_small_stack(const std::function<void()> &f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, small_stack), 0);
  pthread_t thread;
  const auto body = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&f)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A sink that appends to a string reserved beforehand, so that it needs
// no allocation (and little stack) on the small thread.
int append(void *user, const char *data, std::size_t size) {
  static_cast<std::string *>(user)->append(data, size);
  return 0;
}

// A writer's run: every status it returned, and its program text.
struct Written {
  int create = -1, isa = 0, threads = -1, feed = -1, finish = -1;
  std::string text;
};

// Writes message as the program of seed, in pieces of 4,000 bytes, on isa
// (the best one when isa is null) with the given thread count.
void write(Written &out, std::uint32_t seed, std::string_view message, const carve::Isa *isa, int threads) {
  ringstar_writer *w = nullptr;
  out.create = ringstar_writer_create(&w, seed, append, &out.text);
  if (out.create != RINGSTAR_OK) return;
  out.isa = isa == nullptr || ringstar::api::use_isa(w, *isa);
  out.threads = ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, threads);
  out.feed = RINGSTAR_OK;
  for (std::size_t at = 0; at < message.size() && out.feed == RINGSTAR_OK; at += 4000)
    out.feed = ringstar_writer_feed(w, message.data() + at, std::min<std::size_t>(4000, message.size() - at));
  out.finish = ringstar_writer_finish(w);
  ringstar_writer_free(w);
}

// A reader's run over a program text fed in pieces of 64 KB.
struct Read {
  int create = -1, feed = -1, finish = -1;
  std::string message;
};

void read(Read &out, unsigned flags, std::string_view text) {
  ringstar_reader *r = nullptr;
  out.create = ringstar_reader_create(&r, flags, append, &out.message);
  if (out.create != RINGSTAR_OK) return;
  out.feed = RINGSTAR_OK;
  for (std::size_t at = 0; at < text.size() && out.feed == RINGSTAR_OK; at += 65536)
    out.feed = ringstar_reader_feed(r, text.data() + at, std::min<std::size_t>(65536, text.size() - at));
  out.finish = ringstar_reader_finish(r);
  ringstar_reader_free(r);
}

// 20 KB of message: some 20 MB of program and 14,000 stars, past the
// input after which a writer given threads starts its carvers.
const std::uint32_t seed = 0x9E3779B9u;
const std::string &message() {
  static const std::string m = rtest::random_bytes(30, 20000);
  return m;
}

// Each instruction set the band carver has here, with one thread, with as
// many as the CPUs give (the default) and with carvers beside the writer's
// thread, writes the program of a run on the caller's own thread. The first run also builds the carver's tables on
// the small stack, as a process's first writer does.
TEST(SmallStack, WritersOnEveryInstructionSet) {
  if (const std::string why = unfit(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    carve::Isa isa;
    int threads;
  };
  std::vector<Case> cases;
  for (int n = 0; n < static_cast<int>(std::size(carve::isa_names)); ++n)
    if (carve::supported(static_cast<carve::Isa>(n)))
      for (int threads : {1, 0, 3}) cases.push_back({static_cast<carve::Isa>(n), threads});
  std::vector<Written> runs(cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c) {
    runs[c].text.reserve(32u << 20);
    on_small_stack([&] { write(runs[c], seed, message(), &cases[c].isa, cases[c].threads); });
  }
  Written want;
  write(want, seed, message(), nullptr, 1);
  ASSERT_EQ(want.finish, RINGSTAR_OK);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Written &got = runs[c];
    SCOPED_TRACE(testing::Message() << carve::isa_names[static_cast<int>(cases[c].isa)] << ", " << cases[c].threads
                                    << " threads");
    EXPECT_EQ(got.create, RINGSTAR_OK);
    EXPECT_TRUE(got.isa);
    EXPECT_EQ(got.threads, RINGSTAR_OK);
    EXPECT_EQ(got.feed, RINGSTAR_OK);
    EXPECT_EQ(got.finish, RINGSTAR_OK);
    EXPECT_TRUE(got.text == want.text) << got.text.size() << " bytes of text, " << want.text.size() << " wanted";
  }
}

// Readers, layout-free, strict and with the picture check, read a short
// recorded program first (the picture check's first program builds the
// carver's tables on the small stack) and then a long one.
TEST(SmallStack, Readers) {
  if (const std::string why = unfit(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char *name;
    unsigned flags;
  } kinds[] = {{"picture", RINGSTAR_READ_PICTURE}, {"layout-free", 0}, {"strict", RINGSTAR_READ_STRICT}};
  const auto expect_read = [&](const char *name, const std::string &text, const std::string &message) {
    for (const auto &kind : kinds) {
      SCOPED_TRACE(testing::Message() << kind.name << " reader, " << name);
      Read got;
      got.message.reserve(message.size());
      on_small_stack([&] { read(got, kind.flags, text); });
      EXPECT_EQ(got.create, RINGSTAR_OK);
      EXPECT_EQ(got.feed, RINGSTAR_OK);
      EXPECT_EQ(got.finish, RINGSTAR_OK);
      EXPECT_TRUE(got.message == message) << got.message.size() << " bytes, " << message.size() << " wanted";
    }
  };
  expect_read("seed-0-hi.c", rtest::slurp(std::string(RINGSTAR_TEST_DATA) + "/seed-0-hi.c"), "Hi\n");
  Written long_run;
  write(long_run, seed, message(), nullptr, 1);
  ASSERT_EQ(long_run.finish, RINGSTAR_OK);
  expect_read("20 KB of random bytes", long_run.text, message());
}

}  // namespace
