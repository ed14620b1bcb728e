// ringstar into ringstar-decode in one pipeline at scale: the bytes come back, in flat memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support.h"

namespace {

struct Piped {
  int filter_status = -1, decoder_status = -1;
  long decoder_kilobytes = 0;  // peak resident size of ringstar-decode
  double seconds = 0;
};

// ringstar <in | ringstar-decode >out, the two processes started here so
// that the decoder's own peak memory can be read.
Piped pipeline(const std::string &in, const std::string &out) {
  const auto began = std::chrono::steady_clock::now();
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t filter = ::fork();
  if (filter == 0) {
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(fds[1], 1);
    ::close(fds[0]), ::close(fds[1]);
    ::execl(RINGSTAR_BIN, RINGSTAR_BIN, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const pid_t decoder = ::fork();
  if (decoder == 0) {
    ::dup2(fds[0], 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::close(fds[0]), ::close(fds[1]);
    ::execl(RINGSTAR_DECODE_BIN, RINGSTAR_DECODE_BIN, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]), ::close(fds[1]);
  Piped p;
  int raw = 0;
  rusage usage{};
  if (::wait4(decoder, &raw, 0, &usage) == decoder) {
    p.decoder_status = rtest::exit_status(raw);
    p.decoder_kilobytes = usage.ru_maxrss;
  }
  if (::waitpid(filter, &raw, 0) == filter) p.filter_status = rtest::exit_status(raw);
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return p;
}

// A megabyte of random message by default, about a gigabyte of program.
std::size_t message_bytes() {
  const char *env = std::getenv("RINGSTAR_STREAM_BYTES");
  return env != nullptr ? std::strtoull(env, nullptr, 0) : std::size_t{1} << 20;
}

TEST(DecodeStream, MessageComesBackInFlatMemory) {
  const std::string dir = rtest::temp_dir();
  auto run = [&](std::size_t size) {
    const std::string msg = rtest::random_bytes(static_cast<std::uint32_t>(size), size);
    rtest::shell("cat >" + rtest::quote(dir + "/in"), msg);
    const Piped p = pipeline(dir + "/in", dir + "/out");
    EXPECT_EQ(p.filter_status, 0);
    EXPECT_EQ(p.decoder_status, 0);
    EXPECT_TRUE(rtest::slurp(dir + "/out") == msg) << size << " bytes did not come back";
    return p;
  };
  const Piped small = run(1 << 10);
  const Piped large = run(message_bytes());
  // The decoder keeps one row and two fixed buffers. The slack covers
  // page-level noise and a sanitizer runtime's own records, which grow by
  // up to about 2 MB over a long run under ThreadSanitizer; a byte kept
  // per row would be some 13 MB more.
  EXPECT_LE(large.decoder_kilobytes, small.decoder_kilobytes + 4096);
  std::printf("%zu bytes of message through the pipeline in %.2f s, decoder peak %ld KB\n", message_bytes(),
              large.seconds, large.decoder_kilobytes);
  rtest::shell("rm -rf " + rtest::quote(dir));
}

}  // namespace
