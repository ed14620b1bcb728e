// The picture check's thread beside the decoder: pieces copied or borrowed, worked on in order, waited for.
#include "decode/picture/beside.h"

#include <cstring>
#include <utility>

#include "layout/quiet_thread.h"

namespace ringstar::decode {

Beside::Beside(Work work) : work_(std::move(work)), thread_(quiet_thread("ringstar-check", [this] { serve(); })) {}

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
  if (n == 0) return;
  Piece piece{p, n, n <= copy_max, {}};
  if (piece.copied) {
    {
      std::unique_lock<std::mutex> g(mu_);
      done_.wait(g, [&] { return copied_ < copies; });
      ++copied_;  // the room is taken now: only this thread hands over
      if (!spare_.empty()) piece.copy = std::move(spare_.back()), spare_.pop_back();
    }
    if (piece.copy.size() < n) piece.copy.resize(n);  // grown only: a copy's storage may be larger than its piece
    std::memcpy(piece.copy.data(), p, n);
    piece.p = piece.copy.data();
  }
  {
    const std::lock_guard<std::mutex> g(mu_);
    queue_.push_back(std::move(piece));
  }
  more_.notify_one();
}

void Beside::release() noexcept {
  std::unique_lock<std::mutex> g(mu_);
  done_.wait(g, [&] { return queue_.size() == copied_; });
}

void Beside::settle() noexcept {
  std::unique_lock<std::mutex> g(mu_);
  done_.wait(g, [&] { return queue_.empty(); });
}

void Beside::wait() {
  settle();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

// Once the work has thrown, the pieces after are let go undone.
void Beside::serve() {
  std::unique_lock<std::mutex> g(mu_);
  for (;;) {
    more_.wait(g, [&] { return !queue_.empty() || stop_; });
    if (queue_.empty()) return;
    const Piece &piece = queue_.front();  // stays put: the caller only adds at the back
    const bool failed = thrown_ != nullptr;
    g.unlock();
    std::exception_ptr e;
    if (!failed) {
      try {
        work_(piece.p, piece.n);
      } catch (...) {
        e = std::current_exception();
      }
    }
    g.lock();
    if (e) thrown_ = e;
    if (queue_.front().copied) spare_.push_back(std::move(queue_.front().copy)), --copied_;
    queue_.pop_front();
    done_.notify_all();
  }
}

}  // namespace ringstar::decode
