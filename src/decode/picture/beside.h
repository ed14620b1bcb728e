// A thread that takes pieces of program text beside the caller, so that the rows are compared while the decoder reads on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ringstar::decode {

// Runs work(p, n) on a thread of its own for each piece handed over, in
// order. A piece of up to copy_max bytes is copied, so that the caller
// may go on at once and read the next while this one is worked on; a
// larger one is worked on where it lies, and the caller's bytes must stay
// as they are until release has returned.
class Beside {
 public:
  using Work = std::function<void(const char *, std::size_t)>;
  static constexpr std::size_t copy_max = std::size_t{1} << 20;  // bytes copied per piece, at most
  static constexpr std::size_t copies = 2;  // copied pieces waiting or worked on, at most

  // Starts the thread; throws std::system_error when it cannot.
  explicit Beside(Work work);
  ~Beside();  // settles, then ends the thread
  Beside(const Beside &) = delete;
  Beside &operator=(const Beside &) = delete;

  // Hands over the next piece, once there is room for it.
  void hand(const char *p, std::size_t n);
  // Returns once no piece that lies in the caller's bytes is left.
  void release() noexcept;
  // Returns once every piece handed over is done. Neither throws, so
  // that they may run as the caller's bytes go out of scope.
  void settle() noexcept;
  // The same, and throws on what the work threw, if anything.
  void wait();

 private:
  struct Piece {
    const char *p;
    std::size_t n;
    bool copied;
    std::vector<char> copy;  // the bytes, when copied
  };
  void serve();

  Work work_;
  std::mutex mu_;
  std::condition_variable more_, done_;
  std::deque<Piece> queue_;  // pieces not done yet, the first being worked on
  std::vector<std::vector<char>> spare_;  // copies' storage, done with
  std::size_t copied_ = 0;  // pieces in the queue that are copies
  bool stop_ = false;
  std::exception_ptr thrown_;  // what the work threw
  std::thread thread_;  // last, so that it starts once the rest is set
};

}  // namespace ringstar::decode
