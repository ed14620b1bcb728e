// A thread that takes one piece of program text at a time beside the caller, so that a piece is compared while the decoder reads it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace ringstar::decode {

// Runs work(p, n) on a thread of its own for each piece handed over, one
// piece at a time: hand returns at once, and the caller's bytes must stay
// as they are until settle or wait has returned.
class Beside {
 public:
  using Work = std::function<void(const char *, std::size_t)>;
  // Starts the thread; throws std::system_error when it cannot.
  explicit Beside(Work work);
  ~Beside();  // settles, then ends the thread
  Beside(const Beside &) = delete;
  Beside &operator=(const Beside &) = delete;

  // Hands over the next piece, once the last is done.
  void hand(const char *p, std::size_t n);
  // Returns once the piece handed over is done; never throws, so that it
  // may run as the caller's bytes go out of scope.
  void settle() noexcept;
  // The same, and throws on what the work threw, if anything.
  void wait();

 private:
  void serve();

  Work work_;
  std::mutex mu_;
  std::condition_variable more_, done_;
  const char *p_ = nullptr;  // the piece at hand
  std::size_t n_ = 0;
  bool busy_ = false;  // a piece is handed over and not yet done
  bool stop_ = false;
  std::exception_ptr thrown_;  // what the work threw
  std::thread thread_;  // last, so that it starts once the rest is set
};

}  // namespace ringstar::decode
