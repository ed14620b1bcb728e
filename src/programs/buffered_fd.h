// The decoder's own output buffer: message bytes to a descriptor through the retrying write loop.
#pragma once

#include <cstddef>

namespace ringstar::programs {

// Keeps bytes until it is full or flushed; after a failed write it keeps
// the errno and drops what comes after.
class BufferedFd {
 public:
  explicit BufferedFd(int fd) : fd_(fd) {}
  void put(const char *p, std::size_t n);
  void flush();
  int error() const { return error_; }  // errno of the failed write, else 0

 private:
  static constexpr std::size_t capacity = 1 << 16;
  int fd_;
  int error_ = 0;
  std::size_t len_ = 0;
  char buf_[capacity];
};

}  // namespace ringstar::programs
