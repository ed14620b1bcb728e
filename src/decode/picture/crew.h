// The state search's threads: started once per search, capped, the caller working too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ringstar::decode {

// Starts a thread running f, as the std::thread constructor does, and
// throws (std::system_error) when it cannot. The search takes its threads
// from one of these, so that a test can make their start fail.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread start_thread(std::function<void()> f);  // a named thread that takes no signals

// Threads the process may run on, from its affinity mask.
int cpus();
// Threads the process may start without their stacks taking more than a
// quarter of its address space, when that is limited.
int thread_room();

// A search's threads. Up to helpers threads are started at once and wait
// for work; one that cannot start is left out, and what it would have done
// falls to the others and to the calling thread, which always works too.
// Nothing the starter throws leaves the constructor, and nothing a job
// throws on a helper ends the process.
class Crew {
 public:
  Crew(int helpers, const ThreadStarter &start);
  ~Crew();
  Crew(const Crew &) = delete;
  Crew &operator=(const Crew &) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }  // threads at work, the caller's included
  // Runs job(i) for every i in [0, n) on the crew and the calling thread,
  // and returns when all are done. A job that throws runs again on the
  // calling thread, so a job must start afresh each time it runs; should
  // it throw there too, the helpers are let go and it runs once more, and
  // what it throws then is thrown on.
  void each(std::size_t n, const std::function<void(std::size_t)> &job);

 private:
  void serve();  // a helper's loop
  void stop();  // ends the helpers
  bool take(bool caller);  // runs jobs of the round until none is left; false when one failed on a helper

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable wake_, idle_;
  const std::function<void(std::size_t)> *job_ = nullptr;  // the round's job
  std::size_t n_ = 0;  // the round's jobs
  std::atomic<std::size_t> next_{0}, done_{0};  // jobs taken, jobs finished
  long round_ = 0;  // rounds begun
  int busy_ = 0;  // helpers inside a round
  bool stop_ = false;
  std::vector<std::size_t> redo_;  // jobs of the round that failed
};

}  // namespace ringstar::decode
