// The state search's threads: a round of jobs shared by whoever is there to take them.
#include "decode/picture_crew.h"

#include <algorithm>
#include <utility>

#include <sched.h>

namespace ringstar::decode {

std::thread start_thread(std::function<void()> f) { return std::thread(std::move(f)); }

int cpus() {
  static const int n = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
  }();
  return n;
}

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

Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread &th : threads_) th.join();
}

void Crew::take() {
  for (std::size_t i; (i = next_++) < n_;) {
    try {
      (*job_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!error_) error_ = std::current_exception();
    }
    if (++done_ == n_) {
      std::lock_guard<std::mutex> lock(mu_);
      idle_.notify_all();
    }
  }
}

void Crew::serve() {
  long seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_, ++busy_;
    lock.unlock();
    take();
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

// A new round waits for every helper to have left the last one, so that
// none takes a job of this round for the last round's.
void Crew::each(std::size_t n, const std::function<void(std::size_t)> &job) {
  if (n == 0) return;
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    job_ = &job, n_ = n, error_ = nullptr;
    done_ = 0, next_ = 0;
    ++round_;
  }
  if (!threads_.empty()) wake_.notify_all();
  take();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [&] { return done_ == n_; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace ringstar::decode
