// Streaming: memory stays flat however long the input, and large messages round-trip.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cheap_message.h"
#include "support.h"

namespace {

struct Peak {
  int status = -1;
  long kilobytes = 0;  // peak resident size of the ringstar process
};

// Runs ringstar with its output to /dev/null and feeds it size bytes of a
// cheap message through a pipe, generated as it goes.
Peak stream(std::size_t size) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(pipe_fds[0], 0);
    ::dup2(null, 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execl(RINGSTAR_BIN, RINGSTAR_BIN, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  std::signal(SIGPIPE, SIG_IGN);  // a ringstar that dies must fail the test, not kill it
  rtest::CheapMessage gen;
  std::string chunk;
  bool open = true;
  for (std::size_t sent = 0; open && sent < size;) {
    chunk.clear();
    gen.append(chunk, std::min<std::size_t>(size - sent, 1 << 16));
    for (std::size_t at = 0; at < chunk.size();) {
      const ssize_t done = ::write(pipe_fds[1], chunk.data() + at, chunk.size() - at);
      if (done < 0) {
        open = false;
        break;
      }
      at += static_cast<std::size_t>(done);
    }
    sent += chunk.size();
  }
  ::close(pipe_fds[1]);
  Peak peak;
  int raw = 0;
  rusage usage{};
  if (::wait4(pid, &raw, 0, &usage) == pid) {
    peak.status = rtest::exit_status(raw);
    peak.kilobytes = usage.ru_maxrss;
  }
  return peak;
}

std::size_t stream_bytes() {
  const char *env = std::getenv("RINGSTAR_STREAM_BYTES");
  return env != nullptr ? std::strtoull(env, nullptr, 0) : std::size_t{4} << 20;
}

TEST(Stream, PeakMemoryDoesNotGrowWithInput) {
  // The baseline must be long enough for every worker to have taken a block
  // and every buffer to be in use (about 16 KB of message on 2 to 4 CPUs);
  // a 1 KB run ends before that and sits 0.9 MB lower on 2 CPUs. Under
  // ThreadSanitizer the runtime's own memory also grows over the first
  // few hundred kilobytes of message (2.5 MB more at 512 KB than at 64 KB,
  // then flat to 4 MB), so there the baseline starts past that.
#if defined(__SANITIZE_THREAD__)
  const std::size_t base = std::size_t{1} << 20;
#else
  const std::size_t base = std::size_t{64} << 10;
#endif
  const Peak small = stream(base);
  const Peak large = stream(stream_bytes());
  ASSERT_EQ(small.status, 0);
  ASSERT_EQ(large.status, 0);
  // Both runs touch the same fixed buffers; a megabyte of slack covers
  // page-level noise, while anything kept per byte of input would exceed it.
  EXPECT_LE(large.kilobytes, small.kilobytes + 1024)
      << base << " bytes " << small.kilobytes << " KB, " << stream_bytes() << " bytes " << large.kilobytes << " KB";
  RecordProperty("small_kb", std::to_string(small.kilobytes));
  RecordProperty("large_kb", std::to_string(large.kilobytes));
}

TEST(Stream, LargeRandomMessageRoundTripsThroughTcc) {
  if (!rtest::which("tcc")) GTEST_SKIP() << "tcc not installed";
  const std::string dir = rtest::temp_dir();
  const std::string message = rtest::random_bytes(2024, 128 << 10);
  std::ofstream(dir + "/msg", std::ios::binary) << message;
  const std::string q = rtest::quote(dir);
  const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_BIN) + " <" + q + "/msg >" + q + "/prog.c");
  EXPECT_EQ(made.status, 0) << made.err;
  const rtest::Run built = rtest::shell("tcc -o " + q + "/prog " + q + "/prog.c");
  EXPECT_EQ(built.status, 0) << built.err.substr(0, 2000);
  const rtest::Run ran = rtest::shell(q + "/prog");
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(ran.out == message) << "printed " << ran.out.size() << " bytes of " << message.size();
  rtest::shell("rm -rf " + q);
}

}  // namespace
