// A read error after some input: what was made from it goes out first, then one error line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "generator/generator.h"
#include "io/output.h"
#include "difference.h"
#include "support.h"

namespace {

// What the run has made by the time the input fails: head and statements,
// no filler or trailer.
std::string made_before_error(std::uint32_t seed, const std::string &message) {
  rtest::Writing wr;
  wr.start(seed);
  ringstar::head(wr.R);
  for (unsigned char b : message) ringstar::encode(wr.R, b);
  return wr.drained();
}

// A pty master holding message, whose slave side is already closed: reads
// return the message, then fail with EIO. -1 where there is no pty.
int failing_input(const std::string &message) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) return -1;
  ::cfmakeraw(&raw);  // the bytes pass untouched
  if (::tcsetattr(slave, TCSANOW, &raw) != 0 ||
      ::write(slave, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
    return -1;
  ::close(slave);
  return master;
}

struct Case {
  const char *name;
  std::size_t size;  // bytes of input before the error
};

// Under the output buffer's size everything is still buffered when the
// read fails; past it, some has gone out and the rest is buffered.
const Case cases[] = {{"WithinOneBuffer", 40}, {"ManyBuffers", 2000}};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ReadError : public testing::TestWithParam<Case> {};

TEST_P(ReadError, OutputThenOneLine) {
  const std::uint32_t seed = 77;
  const std::string message = rtest::random_bytes(10, GetParam().size);
  const int in = failing_input(message);
  if (in < 0) GTEST_SKIP() << "no pseudo-terminal to read from";
  // stdout and stderr share one file, so the file shows their order.
  std::FILE *both = std::tmpfile();
  ASSERT_NE(both, nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(::fileno(both), 1);
    ::dup2(::fileno(both), 2);
    ::execl(RINGSTAR_SEEDED_BIN, RINGSTAR_SEEDED_BIN, std::to_string(seed).c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(in);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  std::string got;
  std::rewind(both);
  for (int c; (c = std::fgetc(both)) != EOF;) got += static_cast<char>(c);
  std::fclose(both);

  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "wait status " << raw;
  const std::string line = "ringstar: read error: Input/output error\n";
  EXPECT_EQ(rtest::difference(got, made_before_error(seed, message) + line), "")
      << "ends with: " << got.substr(got.size() < 60 ? 0 : got.size() - 60);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &tp) { return std::string(tp.param.name); });

}  // namespace
