// ringstar-decode on the command line: options, files, faults after output, failed reads and writes, compilers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include "cheap_message.h"
#include "generator/generator.h"
#include "support.h"

namespace {

const std::string message = "Hi there!\n";
const std::string program = ringstar::program(0x5EEDu, message);

// A program cut before the trailer's last '}': both bytes of the message
// come out before the fault is found at the end.
std::string cut_short() {
  const std::string p = ringstar::program(0x5EEDu, "ab");
  return p.substr(0, p.size() - 2);
}

// The same program with "return" misspelt: the fault falls inside the one
// read of the file, after both bytes.
std::string misspelt() {
  std::string p = ringstar::program(0x5EEDu, "ab");
  return p.replace(p.rfind("return"), 6, "retxrn");
}

// The program with its trailing blanks trimmed and CR LF line ends, as
// editors and mail leave it: sound only layout-free.
std::string trimmed_crlf(const std::string &p) {
  std::string t;
  for (std::size_t at = 0; at < p.size();) {
    const std::size_t end = std::min(p.find('\n', at), p.size());
    const std::string line = p.substr(at, end - at);
    t += line.substr(0, line.find_last_not_of(' ') + 1);
    if (end < p.size()) t += "\r\n";
    at = end + 1;
  }
  return t;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A scratch directory holding prog.c (the program above), -prog.c (the
// same), cut.c (cut_short), bad.c (misspelt), edited.c (prog.c trimmed,
// with CR LF) and, once a case asks for it, big.c (a message long enough
// to fill the output buffer several times: 300 MB of program, whose
// writing took most of every other case's time under the sanitizers).
struct Scratch {
  std::string dir = rtest::temp_dir();
  bool big = false;  // big.c written
  Scratch() {
    write("prog.c", program);
    write("-prog.c", program);
    write("cut.c", cut_short());
    write("bad.c", misspelt());
    write("edited.c", trimmed_crlf(program));
  }
  void need_big() {
    if (!big) write("big.c", ringstar::program(1, rtest::cheap_message(300000))), big = true;
  }
  ~Scratch() { rtest::shell("rm -rf " + rtest::quote(dir)); }
  void write(const std::string &name, const std::string &data) {
    rtest::shell("cat >" + rtest::quote(dir + "/" + name), data);
  }
};
Scratch *scratch;

struct Case {
  const char *name;
  // @D@ is ringstar-decode, @P@ the same with a stand-in picture check,
  // @R@ ringstar, @DIR@ the scratch directory.
  std::string cmd;
  std::string input;
  int status;
  std::string out;  // stdout; a '*' in it stands for any text
  std::string err;  // stderr, the same
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::string usage_tail = "Try 'ringstar-decode --help'.\n";
const std::string row_end = "expected a line feed ending the row\n";  // the CR of a CR LF, read strictly

const Case cases[] = {
    {"Help", "@D@ --help", "", 0, "Usage: ringstar-decode [OPTION]... [FILE]\n*", ""},
    {"Version", "@D@ --version", "", 0, "ringstar-decode " RINGSTAR_VERSION "\n", ""},
    {"UnknownOption", "@D@ --frobnicate", "", 2, "", "ringstar-decode: unknown option '--frobnicate'\n" + usage_tail},
    {"OptionAfterDoubleDashIsFile", "@D@ -- --strict", "", 1, "", "ringstar-decode: --strict: No such file or directory\n"},
    {"TwoFiles", "@D@ @DIR@/prog.c @DIR@/prog.c", "", 2, "",
     "ringstar-decode: one FILE at most: '@DIR@/prog.c' is another\n" + usage_tail},
    {"StandardInput", "@D@", program, 0, message, ""},
    {"DashIsStandardInput", "@D@ - <@DIR@/prog.c", "", 0, message, ""},
    {"File", "@D@ @DIR@/prog.c", "", 0, message, ""},
    {"DoubleDashEndsOptions", "cd @DIR@ && @D@ -- -prog.c", "", 0, message, ""},
    {"Pipeline", "@R@ | @D@", message, 0, message, ""},
    // Option forms: short ones alone or together, long ones, and the first
    // of --help and --version ends the command line.
    {"ShortTogether", "@D@ -pV @DIR@/prog.c", "", 0, "ringstar-decode " RINGSTAR_VERSION "\n", ""},
    {"HelpBeforeVersion", "@D@ -hV", "", 0, "Usage: ringstar-decode [OPTION]... [FILE]\n*", ""},
    {"UnknownShort", "@D@ -x @DIR@/prog.c", "", 2, "", "ringstar-decode: unknown option '-x'\n" + usage_tail},
    {"UnknownShortAmongKnown", "@D@ -pxV", "", 2, "", "ringstar-decode: unknown option '-x'\n" + usage_tail},
    {"LongNameShortened", "@D@ --pic @DIR@/prog.c", "", 2, "", "ringstar-decode: unknown option '--pic'\n" + usage_tail},
    {"Strict", "@D@ --strict @DIR@/prog.c", "", 0, message, ""},
    {"VerboseAlone", "@D@ -v @DIR@/prog.c", "", 0, message, ""},
    // Quiet on success; the state found only when asked.
    {"Picture", "@D@ --picture @DIR@/prog.c", "", 0, message, ""},
    {"PictureVerbose", "@D@ -pv @DIR@/prog.c", "", 0, message,
     "ringstar-decode: every cell is as ringstar draws it from random state 0x* (the state after its first draw)\n"},
    // Layout-free by default; --strict byte for byte, and -p implies it.
    {"EditedLayoutFree", "@D@ @DIR@/edited.c", "", 0, message, ""},
    {"EditedStrict", "@D@ --strict @DIR@/edited.c", "", 1, "", "ringstar-decode: 1:80: " + row_end},
    {"EditedStrictFromInput", "@D@ --strict - <@DIR@/edited.c", "", 1, "", "ringstar-decode: 1:80: " + row_end},
    // The picture check puts back the line ends and the trimmed blanks,
    // and says so when asked.
    {"EditedPictureIsPutBack", "@P@ -p @DIR@/edited.c", "", 0, message, ""},
    {"EditedPictureVerbose", "@P@ -pv @DIR@/edited.c", "", 0, message,
     "ringstar-decode: * cells: the cells missing at their ends read as blank\n"
     "ringstar-decode: every cell is as ringstar draws it; the picture has no star, so every random state draws it\n"},
    // The picture check's verdicts, from a stand-in (@P@) told what to find.
    {"PictureState", "RINGSTAR_FAKE_PICTURE=state:0x1234567 @P@ --verbose -p @DIR@/prog.c", "", 0, message,
     "ringstar-decode: every cell is as ringstar draws it from random state 0x01234567 (the state after its first "
     "draw)\n"},
    {"PictureStateQuiet", "RINGSTAR_FAKE_PICTURE=state:0x1234567 @P@ -p @DIR@/prog.c", "", 0, message, ""},
    {"PictureWithoutStar", "@P@ -p -v @DIR@/prog.c", "", 0, message,
     "ringstar-decode: every cell is as ringstar draws it; the picture has no star, so every random state draws "
     "it\n"},
    {"PictureNotAsked", "RINGSTAR_FAKE_PICTURE='fail:2:1:cell differs' @P@ @DIR@/prog.c", "", 0, message, ""},
    // Failing early stops the run: the last row, and what it ends, is not read.
    {"PictureFails", "RINGSTAR_FAKE_PICTURE='fail:5:7:blank where ringstar has text' @P@ -p @DIR@/prog.c", "", 1,
     "Hi there!*", "ringstar-decode: 5:7: blank where ringstar has text\n"},
    {"PictureFailsAtEnd", "RINGSTAR_FAKE_PICTURE='end:9:3:no state draws these holes' @P@ -p @DIR@/prog.c", "", 1,
     message, "ringstar-decode: 9:3: no state draws these holes\n"},
    // Both fail: the first place in the text is named.
    {"PictureFailsFirst", "RINGSTAR_FAKE_PICTURE='fail:2:1:cell differs' @P@ -p @DIR@/cut.c", "", 1, "a*",
     "ringstar-decode: 2:1: cell differs\n"},
    {"TextFailsFirst", "RINGSTAR_FAKE_PICTURE='end:3:1:cell differs' @P@ -p @DIR@/cut.c", "", 1, "ab",
     "ringstar-decode: *: unexpected end of input: expected '}' in the trailer\n"},
    {"DamagedAfterOutput", "@D@ @DIR@/cut.c", "", 1, "ab",
     "ringstar-decode: *: unexpected end of input: expected '}' in the trailer\n"},
    {"DamagedAfterOutputStrict", "@D@ --strict @DIR@/cut.c", "", 1, "ab",
     "ringstar-decode: *: unexpected end of input: expected '}' in the trailer\n"},
    {"DamagedInOneRead", "@D@ @DIR@/bad.c", "", 1, "ab", "ringstar-decode: *: expected 'u' in the trailer\n"},
    {"DamagedInOneReadStrict", "@D@ --strict @DIR@/bad.c", "", 1, "ab", "ringstar-decode: *: expected 'u' in the trailer\n"},
    {"MissingFile", "@D@ @DIR@/none", "", 1, "", "ringstar-decode: @DIR@/none: No such file or directory\n"},
    {"FileIsDirectory", "@D@ @DIR@", "", 1, "", "ringstar-decode: @DIR@: read error: Is a directory\n"},
    {"StdinClosed", "@D@ <&-", "", 1, "", "ringstar-decode: read error: Bad file descriptor\n"},
    {"FullDevice", "@D@ @DIR@/prog.c >/dev/full", "", 1, "", "ringstar-decode: write error: No space left on device\n"},
    {"FullDeviceLongInput", "@D@ @DIR@/big.c >/dev/full", "", 1, "",
     "ringstar-decode: write error: No space left on device\n"},
    {"StdoutClosed", "@D@ @DIR@/prog.c >&-", "", 1, "", "ringstar-decode: write error: Bad file descriptor\n"},
    {"HelpToFullDevice", "@D@ --help >/dev/full", "", 1, "", "ringstar-decode: write error: No space left on device\n"},
    // The reader goes away: killed by SIGPIPE like any filter, silently.
    {"ReaderGone", "{ @D@ @DIR@/big.c; echo \"status $?\" >&3; } 3>&2 | head -c 10 >/dev/null", "", 0, "",
     "status 141\n"},
};

// want is the text, or with one '*' in it, what the text starts and ends with.
void expect_text(const std::string &got, const std::string &want, const char *what) {
  const std::size_t star = want.find('*');
  if (star == std::string::npos) {
    EXPECT_EQ(got, want) << what;
    return;
  }
  const std::string head = want.substr(0, star), tail = want.substr(star + 1);
  EXPECT_TRUE(got.size() >= head.size() + tail.size() && got.compare(0, head.size(), head) == 0 &&
              got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
      << what << ": " << got;
}

class DecodeCli : public testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() { scratch = new Scratch; }
  static void TearDownTestSuite() { delete scratch; }
};

TEST_P(DecodeCli, StatusOutputAndStderr) {
  const Case &c = GetParam();
  std::signal(SIGPIPE, SIG_DFL);  // children inherit an ignored SIGPIPE; the table expects the default
  auto fill = [&](std::string s) {
    s = replace_all(s, "@D@", rtest::quote(RINGSTAR_DECODE_BIN));
    s = replace_all(s, "@P@", rtest::quote(RINGSTAR_FAKE_PICTURE_BIN));
    s = replace_all(s, "@R@", rtest::quote(RINGSTAR_BIN));
    return replace_all(s, "@DIR@", scratch->dir);
  };
  const std::string cmd = fill(c.cmd);
  if (cmd.find("/big.c") != std::string::npos) scratch->need_big();
  const rtest::Run r = rtest::shell("timeout -k 5 60 sh -c " + rtest::quote(cmd), c.input);
  EXPECT_EQ(r.status, c.status) << cmd;
  expect_text(r.out, fill(c.out), "stdout");
  expect_text(r.err, fill(c.err), "stderr");
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeCli, testing::ValuesIn(cases),
                         [](const auto &tp) { return std::string(tp.param.name); });

// A non-blocking pipe on standard input that is often empty: the decoder
// waits for it instead of failing.
TEST(DecodePipes, NonBlockingStdinIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  const std::string dir = rtest::temp_dir(), out = dir + "/out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fds[1]);
    ::execl(RINGSTAR_DECODE_BIN, RINGSTAR_DECODE_BIN, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  for (std::size_t at = 0; at < program.size(); at += 997) {
    const std::string piece = program.substr(at, 997);
    ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(fds[1]);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  EXPECT_EQ(rtest::slurp(out), message);
  rtest::shell("rm -rf " + rtest::quote(dir));
}

// The first half of a program written and the input kept open: the
// message of its statements comes out while the decoder waits for more,
// not held back in the output buffer until the input ends.
TEST(DecodePipes, MessageComesOutWhileInputStaysOpen) {
  const std::string msg = rtest::random_bytes(5, 600);
  const std::string text = ringstar::program(0x5EEDu, msg);
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0), ::dup2(out[1], 1), ::dup2(::open("/dev/null", O_WRONLY), 2);
    ::execl(RINGSTAR_DECODE_BIN, RINGSTAR_DECODE_BIN, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]), ::close(out[1]);
  std::signal(SIGPIPE, SIG_IGN);
  const std::size_t half = text.size() / 2;
  ASSERT_EQ(::write(in[1], text.data(), half), static_cast<ssize_t>(half));
  // A statement is at most 1040 characters and its holes, so all but the
  // last few bytes of the first half's message must come out.
  const std::size_t due = msg.size() / 2 - 5;
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < due && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd = {out[0], POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_GE(got.size(), due) << "with half the program in and the input open";
  EXPECT_EQ(got, msg.substr(0, got.size()));
  ::close(in[1]);  // the rest never comes: the decoder names the cut and exits 1
  char rest[4096];
  while (::read(out[0], rest, sizeof rest) > 0) {
  }
  ::close(out[0]);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
}

// What a compiled program prints is what the decoder reads from its text.
TEST(DecodeCompilers, AgreeWithTheDecoder) {
  const std::vector<std::string> compilers = rtest::c_compilers();
  if (compilers.empty()) GTEST_SKIP() << "no C compiler installed";
  for (const std::string &msg : {rtest::random_bytes(3, 100), std::string("\0\xff\n\0", 4) + "text"}) {
    const std::string source = ringstar::program(77, msg);
    const rtest::Run decoded = rtest::shell(rtest::quote(RINGSTAR_DECODE_BIN), source);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    for (const std::string &cc : compilers) {
      const auto printed = rtest::compile_and_run(cc, source, "-w");
      ASSERT_TRUE(printed.has_value()) << cc;
      EXPECT_TRUE(*printed == decoded.out) << cc << " printed " << printed->size() << " bytes, the decoder "
                                           << decoded.out.size();
    }
  }
}

}  // namespace
