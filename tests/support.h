// Helpers shared by the tests: running commands, C compilers, the picture's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <memory>

#include "generator/generator.h"
#include "layout/layout.h"

namespace rtest {

// Result of a command run through the shell.
struct Run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // bytes written to stdout
  std::string err;  // bytes written to stderr
};

// A child's wait status as a shell reports it: the exit status, or 128 +
// the signal that ended it.
int exit_status(int raw);

// The bytes of a file, empty when it cannot be read.
std::string slurp(const std::string &path);

// Runs cmd with sh -c, feeding input on stdin.
Run shell(const std::string &cmd, const std::string &input = "");

// Single-quotes s for the shell.
std::string quote(const std::string &s);

// A fresh directory below the system's temporary directory.
std::string temp_dir();

// Absolute path of a program on PATH, if there is one.
std::optional<std::string> which(const std::string &name);

// The C compilers on this machine among gcc, clang and tcc.
std::vector<std::string> c_compilers();

// Compiles C source with the compiler and flags, runs the program and
// returns its stdout; on a failed compile or run, fails the current test
// and returns nothing.
std::optional<std::string> compile_and_run(const std::string &compiler, const std::string &source,
                                           const std::string &flags = "");

// The printed rows of the picture, line feeds removed. The last row is the
// one the trailer's line feed ends.
std::vector<std::string> rows(const std::string &text);

// The text of one byte statement: walking v links from pointer `from` into
// the other pointer, printed as from - other when backward, else other - from.
std::string statement(char from, int v, bool backward);

// The successor of ring element e, as the emitted head links the ring.
inline int succ(int e) { return (e * 9 + 9) % 512; }

// A writer run in memory: what it prints collects in text.
struct Writing {
  std::unique_ptr<ringstar::Run> run{new ringstar::Run};  // not Run(), which zeroes its buffers first
  ringstar::Run &R = *run;
  std::string text;

  // A fresh run for seed, text emptied; the options stay.
  void start(std::uint32_t seed) {
    text.clear();
    ringstar::start(R, seed, ringstar::out::append_to_string, &text);
  }
  // The text so far, the buffered bytes included.
  const std::string &drained() {
    ringstar::out::drain(R.out);
    return text;
  }
};

// Carving threads of this process, by the name they give themselves in
// /proc (a sanitizer's runtime starts threads of its own when it
// pleases); -1 where there is no /proc.
int carvers_running();
// Their thread ids, as /proc/self/task names them; empty where there is no /proc.
std::set<long> carver_ids();

// The emitted program's fixed head.
extern const std::string head;

// Bytes from a small deterministic generator, for repeatable random messages.
std::string random_bytes(std::uint32_t seed, std::size_t size);

}  // namespace rtest
