// Buffered output: to a descriptor through the retrying write loop, or to a string.
#include "io/output.h"

#include "io/retry.h"

namespace ringstar::out {

char buf[capacity];
std::size_t len = 0;
std::size_t limit = capacity;

namespace {
int fd_ = 1;
std::string *str_ = nullptr;
int error_ = 0;
}  // namespace

void drain() {
  if (error_ == 0) {
    if (str_ != nullptr)
      str_->append(buf, len);
    else if (fd_ >= 0)
      error_ = io::write_all(fd_, buf, len);
  }
  len = 0;
}

void set_limit(std::size_t size) {
  limit = size;
  if (len >= limit) drain();
}

void to_fd(int fd) {
  fd_ = fd;
  str_ = nullptr;
  error_ = 0;
  len = 0;
  limit = capacity;
}

void to_string(std::string *s) {
  str_ = s;
  if (s == nullptr) fd_ = -1;
  error_ = 0;
  len = 0;
  limit = capacity;
}

int error() { return error_; }

}  // namespace ringstar::out
