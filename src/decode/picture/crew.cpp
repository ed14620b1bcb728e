// The state search's threads: a round of jobs shared by whoever is there to take them.
#include "decode/picture/crew.h"

#include "layout/ahead.h"
#include "layout/quiet_thread.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <sys/resource.h>

namespace ringstar::decode {

std::thread start_thread(std::function<void()> f) { return quiet_thread("ringstar-search", std::move(f)); }

// A thread's stack comes out of the address space: under a limit on it
// (ulimit -v) the threads may take a quarter of it, the stack of each
// as large as the stack limit makes it, or 8 MB.
int thread_room() {
  rlimit as{}, stack{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return std::numeric_limits<int>::max();
  const double each = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? static_cast<double>(stack.rlim_cur) : 8 << 20;
  return static_cast<int>(std::min(static_cast<double>(as.rlim_cur) / 4 / std::max(each, 65536.0), 1e6));
}

// The CPUs the writer's carvers count too: the affinity mask within the
// control group's quota.
int cpus() { return usable_cpus(); }

// A thread that fails to start ends the starting: the search goes on with
// the threads it has, the caller's at least.
Crew::Crew(int helpers, const ThreadStarter &start) {
  for (int t = 0; t < helpers; ++t) {
    try {
      std::thread th = start([this] { serve(); });
      if (!th.joinable()) break;
      threads_.push_back(std::move(th));
    } catch (...) {
      break;
    }
  }
}

Crew::~Crew() { stop(); }

// A job that fails is left for the calling thread to run again, once the
// round is over; a helper that failed, short of memory or other means,
// stops taking any.
bool Crew::take(bool caller) {
  for (std::size_t i; (i = next_++) < n_;) {
    bool failed = false;
    try {
      (*job_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      redo_.push_back(i);
      failed = true;
    }
    if (++done_ == n_) {
      std::lock_guard<std::mutex> lock(mu_);
      idle_.notify_all();
    }
    if (failed && !caller) return false;
  }
  return true;
}

void Crew::serve() {
  long seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (bool well = true; well;) {
    wake_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_, ++busy_;
    lock.unlock();
    well = take(false);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

// A new round waits for every helper to have left the last one, so that
// none takes a job of this round for the last round's.
// The jobs that failed run again on the calling thread; should one fail
// there too, the helpers go, leaving their memory to the calling thread,
// and it runs once more, and what it throws then is thrown on.
void Crew::each(std::size_t n, const std::function<void(std::size_t)> &job) {
  if (n == 0) return;
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    redo_.clear();
    redo_.reserve(n);  // so that a job that fails need not allocate
    job_ = &job, n_ = n;
    done_ = 0, next_ = 0;
    ++round_;
  }
  if (!threads_.empty()) wake_.notify_all();
  take(true);
  std::vector<std::size_t> redo;
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [&] { return done_ == n_; });
    job_ = nullptr;
    redo.swap(redo_);
  }
  for (const std::size_t i : redo) {
    try {
      job(i);
    } catch (...) {
      if (threads_.empty()) throw;
      stop();
      job(i);
    }
  }
}

void Crew::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread &th : threads_) th.join();
  threads_.clear();
}

}  // namespace ringstar::decode
