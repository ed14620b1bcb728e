// The output's size: a pipe only ever grown, and only when it is a pipe; the filter's drains set from the pipe it writes into; a limit set from inside a drain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/handles.h"
#include "generator/generator.h"
#include "io/output.h"
#include "programs/pipe_size.h"
#include "programs/filter.h"
#include "support.h"

namespace {

#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
int pipe_size(int fd) { return ::fcntl(fd, F_GETPIPE_SZ); }

// A pipe is grown to the size asked, never shrunk; anything else is left
// alone and reads as 0.
TEST(PipeSize, GrowsPipesOnlyAndNeverShrinks) {
  const struct {
    const char *name;
    int before;  // the pipe's size first set to this; 0 leaves the system's
    int asked;
    int after;  // 0: whatever the system's size is
  } cases[] = {
      {"Default", 0, 1 << 18, 1 << 18},
      {"AlreadyLarger", 1 << 19, 1 << 17, 1 << 19},
      {"AsLarge", 1 << 18, 1 << 18, 1 << 18},
      {"Smaller", 0, 4096, 0},
  };
  for (const auto &c : cases) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    if (c.before > 0) {
      ASSERT_EQ(::fcntl(p[1], F_SETPIPE_SZ, c.before), c.before) << c.name;
    }
    const int system = pipe_size(p[1]);
    const int want = c.after > 0 ? c.after : system;
    EXPECT_EQ(ringstar::io::grow_pipe(p[1], c.asked), want) << c.name;
    EXPECT_EQ(pipe_size(p[0]), want) << c.name;
    ::close(p[0]), ::close(p[1]);
  }
  const std::string dir = rtest::temp_dir(), file = dir + "/out";
  const int f = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_TRUE(f >= 0 && null >= 0);
  EXPECT_EQ(ringstar::io::grow_pipe(f, 1 << 20), 0) << "a file";
  EXPECT_EQ(ringstar::io::grow_pipe(null, 1 << 20), 0) << "a character device";
  EXPECT_EQ(ringstar::io::grow_pipe(-1, 1 << 20), 0) << "a closed descriptor";
  ::close(f), ::close(null);
  std::remove(file.c_str());
  ::rmdir(dir.c_str());
}

// The filter into a pipe, read by a thread: the program and the size the
// pipe has at the end.
struct Filtered {
  int status = -1;
  int pipe = 0;  // the pipe's size at the end
  std::string text;
};

Filtered filter_into_pipe(std::uint32_t seed, const std::string &msg, int pipe_before) {
  Filtered got;
  int p[2];
  const std::string dir = rtest::temp_dir(), in_file = dir + "/in";
  if (std::FILE *f = std::fopen(in_file.c_str(), "wb")) {
    std::fwrite(msg.data(), 1, msg.size(), f);
    std::fclose(f);
  }
  const int in = ::open(in_file.c_str(), O_RDONLY);
  if (in < 0 || ::pipe(p) != 0) return got;
  if (pipe_before > 0) ::fcntl(p[1], F_SETPIPE_SZ, pipe_before);
  std::thread reader([&] {
    std::vector<char> buf(1 << 21);
    for (ssize_t n; (n = ::read(p[0], buf.data(), buf.size())) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got.text.append(buf.data(), static_cast<std::size_t>(n));
    }
  });
  got.status = ringstar::programs::filter(seed, in, p[1]);
  got.pipe = pipe_size(p[1]);
  ::close(p[1]);
  reader.join();
  ::close(p[0]), ::close(in);
  std::remove(in_file.c_str());
  ::rmdir(dir.c_str());
  return got;
}

// A program longer than a pipe's default grows the pipe it goes into to
// 1 MB; a short one, or a pipe already larger, is left as it was; the
// program is the same either way.
TEST(PipeSize, FilterGrowsItsOutputPipeForLongProgramsOnly) {
  const struct {
    const char *name;
    std::size_t message;
    int before;
    int after;  // 0: the system's default, untouched
  } cases[] = {
      {"Short", 20, 0, 0},
      {"Long", 3000, 0, 1 << 20},
      {"LongIntoLarger", 3000, 1 << 21, 1 << 21},
  };
  int system_default;
  {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    system_default = pipe_size(p[0]);
    ::close(p[0]), ::close(p[1]);
  }
  for (const auto &c : cases) {
    const std::string msg = rtest::random_bytes(31, c.message);
    const Filtered got = filter_into_pipe(5, msg, c.before);
    EXPECT_EQ(got.status, 0) << c.name;
    if (c.before > (1 << 20) && got.pipe < c.before) continue;  // the system would not make it that large
    EXPECT_EQ(got.pipe, c.after > 0 ? c.after : system_default) << c.name;
    EXPECT_TRUE(got.text == ringstar::program(5, msg)) << c.name << ": the program differs";
  }
}
#endif

// A sink that raises the limit during its first drain, as the filter's
// does: that drain is all the bytes it was handed, nothing is handed twice
// or out of order, and the drains after it reach the new limit.
TEST(OutputLimit, RaisedFromInsideADrain) {
  namespace out = ringstar::out;
  struct Seen {
    out::Output *o;
    std::vector<std::size_t> drains;
    std::string text;
  };
  static Seen seen;
  seen = {};
  const std::unique_ptr<out::Output> o(new out::Output);
  seen.o = o.get();
  out::to(*o, [](void *, const char *p, std::size_t n) {
    if (seen.drains.empty()) out::set_limit(*seen.o, out::capacity);
    seen.drains.push_back(n);
    seen.text.append(p, n);
    return 0;
  }, nullptr);
  std::string want;
  for (std::size_t n = 0; n < 3 * out::capacity; ++n) {
    const char c = static_cast<char>('a' + n % 23);
    want += c;
    out::put(*o, c);
  }
  out::drain(*o);
  ASSERT_GE(seen.drains.size(), 3u);
  EXPECT_EQ(seen.drains[0], out::piece);
  EXPECT_EQ(seen.drains[1], out::capacity);
  EXPECT_TRUE(seen.text == want) << "bytes lost, repeated or out of order";
}

}  // namespace
