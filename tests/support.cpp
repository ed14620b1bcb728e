// Helpers shared by the tests: running commands, C compilers, the picture's rows.
#include "support.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace rtest {

namespace {
// Commands run through the system shell, with stdin, stdout and stderr redirected to files in a
// new temporary directory that are read back once the command ends. Program lookup, compiling and
// running the built program go through that one path. The other helpers build text to compare the
// emitted program with, split output into rows, and find carving threads by name under /proc.
void spit(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}
}  // namespace

// The child must have ended: a status that is not a normal exit is read as a signal, so signal 9
// gives 137.
int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string &s) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ringstar-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so tmpl then holds the path of the created directory.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

Run shell(const std::string &cmd, const std::string &input) {
  const std::string dir = temp_dir();
  spit(dir + "/in", input);
  // The parentheses make the redirections cover all of cmd, even a list or pipeline.
  const std::string full = "( " + cmd + " ) <" + dir + "/in >" + dir + "/out 2>" + dir + "/err";
  const int raw = std::system(full.c_str());
  Run r;
  if (raw != -1 && (WIFEXITED(raw) || WIFSIGNALED(raw))) r.status = exit_status(raw);
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  std::system(("rm -rf " + quote(dir)).c_str());
  return r;
}

std::optional<std::string> which(const std::string &name) {
  Run r = shell("command -v " + quote(name));
  if (r.status != 0 || r.out.empty()) return std::nullopt;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::vector<std::string> c_compilers() {
  std::vector<std::string> found;
  for (const char *name : {"gcc", "clang", "tcc"})
    if (which(name)) found.push_back(name);
  return found;
}

std::optional<std::string> compile_and_run(const std::string &compiler, const std::string &source,
                                           const std::string &flags) {
  const std::string dir = temp_dir();
  spit(dir + "/prog.c", source);
  const Run built = shell(compiler + " " + flags + " -o " + dir + "/prog " + dir + "/prog.c");
  std::optional<std::string> result;
  if (built.status != 0) {
    // ADD_FAILURE does not return, so the directory is still removed below.
    ADD_FAILURE() << compiler << " failed (" << built.status << "): " << built.err.substr(0, 2000);
  } else {
    Run ran = shell(dir + "/prog");
    if (ran.status != 0)
      ADD_FAILURE() << "program built by " << compiler << " exited " << ran.status;
    else
      result = std::move(ran.out);
  }
  std::system(("rm -rf " + quote(dir)).c_str());
  return result;
}

std::vector<std::string> rows(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last row without a line feed still counts, and a final line feed adds no empty row: "a\nb"
    // and "a\nb\n" both give two.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

const std::string head =
    "#include<stdio.h>typedef int O;void o(O _){putchar(_);}O main(){O*_[512],"
    "**p=_,**d,b,q;for(b=0;b++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;";

// The cast adds one star per link walked, so the result is an O** again: ('p', 2, false) gives
// o((d=**(O****)p)-p);
std::string statement(char from, int v, bool backward) {
  const char to = from == 'p' ? 'd' : 'p';
  const std::string walk = std::string(1, to) + "=" + std::string(v, '*') + "(O**" + std::string(v, '*') + ")" + from;
  if (backward) return std::string("o(") + from + "-(" + walk + "));";
  return "o((" + walk + ")-" + from + ");";
}

std::string random_bytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char &c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::set<long> carver_ids() {
  std::set<long> ids;
  DIR *d = ::opendir("/proc/self/task");
  if (d == nullptr) return ids;
  while (const dirent *e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    // A thread that ends during the scan leaves no name to read and is skipped.
    if (std::getline(comm, name) && name == "ringstar-carve") ids.insert(std::strtol(e->d_name, nullptr, 10));
  }
  ::closedir(d);
  return ids;
}

int carvers_running() {
  // carver_ids returns an empty set both without /proc and without carvers, so this probe tells -1
  // from 0.
  if (DIR *d = ::opendir("/proc/self/task")) ::closedir(d);
  else return -1;
  return static_cast<int>(carver_ids().size());
}

}  // namespace rtest
