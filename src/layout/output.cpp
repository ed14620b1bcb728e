// Buffered output: the writer loop for descriptors, the string target, the retry of a read or write.
#include "layout/output.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ringstar::out {

char buf[capacity];
std::size_t len = 0;

namespace {
int fd_ = 1;
std::string *str_ = nullptr;
int error_ = 0;

void write_all(const char *p, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd_, p, size);
    if (done < 0) {
      if (retry(fd_, POLLOUT)) continue;
      error_ = errno;
      return;
    }
    p += done;
    size -= static_cast<std::size_t>(done);
  }
}
}  // namespace

void drain() {
  if (error_ == 0) {
    if (str_ != nullptr)
      str_->append(buf, len);
    else if (fd_ >= 0)
      write_all(buf, len);
  }
  len = 0;
}

void to_fd(int fd) {
  fd_ = fd;
  str_ = nullptr;
  error_ = 0;
  len = 0;
}

void to_string(std::string *s) {
  str_ = s;
  if (s == nullptr) fd_ = -1;
  error_ = 0;
  len = 0;
}

int error() { return error_; }

bool retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd pfd = {fd, events, 0};
  while (::poll(&pfd, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;  // readable, writable, or an error the next call will report
}

}  // namespace ringstar::out
