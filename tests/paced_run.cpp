// Runs a filter on pipes fed and drained at a set pace, optionally non-blocking or paused.
#include "paced_run.h"

#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>

namespace rtest {

namespace {
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

pid_t spawn(const std::vector<std::string> &argv, int in, int out, int err) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Writes up to budget more bytes of input, closing the pipe after the last.
void feed(int &fd, const std::string &input, std::size_t &sent, std::size_t budget) {
  while (budget > 0 && sent < input.size()) {
    const ssize_t n = ::write(fd, input.data() + sent, std::min(budget, input.size() - sent));
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      sent = input.size();  // the child has gone; its status will say why
      break;
    }
    sent += static_cast<std::size_t>(n);
    budget -= static_cast<std::size_t>(n);
  }
  if (sent == input.size()) {
    ::close(fd);
    fd = -1;
  }
}

// Reads up to budget bytes of output, closing the pipe at its end.
void drain(int &fd, std::string &out, std::size_t budget) {
  static char chunk[1 << 16];
  while (budget > 0) {
    const ssize_t n = ::read(fd, chunk, std::min(budget, sizeof chunk));
    if (n < 0) return;  // nothing there yet
    if (n == 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    out.append(chunk, static_cast<std::size_t>(n));
    budget -= static_cast<std::size_t>(n);
  }
}

// Stops the child, waits until it is stopped (or gone), and continues it.
// The wait is bounded: a stop the kernel never reports (it was seen once
// under ThreadSanitizer) must not hang the test, only shorten the pause.
void pulse(pid_t pid) {
  ::kill(pid, SIGSTOP);
  for (int ms = 0; ms < 1000; ++ms) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT | WNOHANG) == 0 &&
        info.si_pid == pid)
      break;
    ::usleep(1000);
  }
  ::kill(pid, SIGCONT);
}

void wait_pipes(int in, int out) {
  pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
  ::poll(fds, in >= 0 ? 2 : 1, 100);
}

std::string slurp_fd(int fd) {
  std::string s;
  char chunk[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) s.append(chunk, static_cast<std::size_t>(n));
  return s;
}
}  // namespace

Outcome paced_run(const std::vector<std::string> &argv, const std::string &input, const Pace &pace, int limit_s) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that dies must fail the test, not kill it
  int in[2], out[2];
  Outcome r;
  std::FILE *err = std::tmpfile();
  if (err == nullptr || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return r;
  // The flag belongs to the open file description, which the child shares.
  if (pace.nonblock_in) set_nonblocking(in[0]);
  if (pace.nonblock_out) set_nonblocking(out[1]);
  const pid_t pid = spawn(argv, in[0], out[1], ::fileno(err));
  ::close(in[0]);
  ::close(out[1]);
  int to = in[1], from = out[0];
  set_nonblocking(to);
  set_nonblocking(from);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  const std::size_t in_budget = pace.in_chunk > 0 ? pace.in_chunk : SIZE_MAX;
  const std::size_t out_budget = pace.out_chunk > 0 ? pace.out_chunk : SIZE_MAX;
  std::size_t sent = 0;
  bool hung = false;
  for (long step = 1; from >= 0; ++step) {
    if (to >= 0) feed(to, input, sent, in_budget);
    drain(from, r.out, out_budget);
    if (pace.stop_every > 0 && step % pace.stop_every == 0) pulse(pid);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      hung = true;
      break;
    }
    if (pace.step_us > 0)
      ::usleep(static_cast<useconds_t>(pace.step_us));
    else
      wait_pipes(to, from);
  }
  if (to >= 0) ::close(to);
  if (from >= 0) ::close(from);

  int raw = 0;
  if (::waitpid(pid, &raw, 0) == pid && !hung)
    r.status = exit_status(raw);
  r.err = slurp_fd(::fileno(err));
  std::fclose(err);
  return r;
}

}  // namespace rtest
