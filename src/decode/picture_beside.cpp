// The picture check's thread beside the decoder: one piece at a time, handed over and waited for.
#include "decode/picture_beside.h"

#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace ringstar::decode {

Beside::Beside(Work work) : work_(std::move(work)), thread_([this] { serve(); }) {
#if defined(__linux__)
  pthread_setname_np(thread_.native_handle(), "ringstar-check");  // as top -H and /proc show it
#endif
}

Beside::~Beside() {
  settle();
  {
    const std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
  }
  more_.notify_one();
  thread_.join();
}

void Beside::hand(const char *p, std::size_t n) {
  wait();
  {
    const std::lock_guard<std::mutex> g(mu_);
    p_ = p, n_ = n, busy_ = true;
  }
  more_.notify_one();
}

void Beside::settle() noexcept {
  std::unique_lock<std::mutex> g(mu_);
  done_.wait(g, [&] { return !busy_; });
}

void Beside::wait() {
  settle();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void Beside::serve() {
  std::unique_lock<std::mutex> g(mu_);
  for (;;) {
    more_.wait(g, [&] { return busy_ || stop_; });
    if (!busy_) return;
    g.unlock();
    std::exception_ptr e;
    try {
      work_(p_, n_);
    } catch (...) {
      e = std::current_exception();
    }
    g.lock();
    thrown_ = e, busy_ = false;
    done_.notify_one();
  }
}

}  // namespace ringstar::decode
