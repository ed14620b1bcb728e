// The decoder's output buffer on the shared write loop.
#include "programs/buffered_fd.h"

#include <cstring>

#include "programs/retry.h"

namespace ringstar::programs {

void BufferedFd::put(const char *p, std::size_t n) {
  while (n > 0) {
    const std::size_t take = n < capacity - len_ ? n : capacity - len_;
    std::memcpy(buf_ + len_, p, take);
    len_ += take, p += take, n -= take;
    if (len_ == capacity) flush();
  }
}

void BufferedFd::flush() {
  if (error_ == 0 && len_ > 0) error_ = io::write_all(fd_, buf_, len_);
  len_ = 0;
}

}  // namespace ringstar::programs
