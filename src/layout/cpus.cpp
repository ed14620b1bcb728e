// The CPUs a process may use: its affinity mask, within its control group's CPU quota.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "layout/ahead.h"

namespace ringstar {

// Takes the smallest quota found from the process's own group up to the root, since a parent's
// limit also binds its children; 0 means no limit was read.
int quota_cpus(const char *self_cgroup, const char *root) {
  std::FILE *f = std::fopen(self_cgroup, "re");
  if (f == nullptr) return 0;
  char line[4096];
  std::string path;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "0::", 3) == 0) {
      path = line + 3;
      while (!path.empty() && path.back() == '\n') path.pop_back();
    }
  std::fclose(f);
  if (path.empty() || path[0] != '/') return 0;
  int least = 0;
  for (;;) {
    // For "/a/b" the loop reads the limits of /a/b, /a and then the root, whose path is left out
    // to avoid a double slash.
    const std::string file = root + (path == "/" ? std::string() : path) + "/cpu.max";
    if (std::FILE *q = std::fopen(file.c_str(), "re")) {
      long long quota = 0, period = 0;
      // A group without a limit has the word "max" as its quota, which fails the number scan, so
      // that level is skipped.
      if (std::fscanf(q, "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0) {
        // Rounds up: 150000 over 100000 is 1.5, so 2 CPUs.
        const int n = static_cast<int>(std::max(1.0, std::ceil(static_cast<double>(quota) / static_cast<double>(period))));
        least = least == 0 ? n : std::min(least, n);
      }
      std::fclose(q);
    }
    if (path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return least;
}

int usable_cpus() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 1;  // a WebAssembly module built without threads can start none
#elif defined(__EMSCRIPTEN__) && defined(RINGSTAR_WASM_THREADS)
  // The browser's count, within the calling thread and the module's pool
  // of workers, as a thread cannot start past the pool; no files to read.
  return std::min(RINGSTAR_WASM_THREADS, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
#endif
  int n = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
  if (n <= 0) n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int q = quota_cpus("/proc/self/cgroup", "/sys/fs/cgroup");
  return q > 0 ? std::min(n, q) : n;
}

}  // namespace ringstar
