// The retry rule for reads and writes on descriptors, and the read and write loops built on it.
#include "programs/retry.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ringstar::io {

bool retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd pfd = {fd, events, 0};
  while (::poll(&pfd, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;  // ready, or an error the next call will report
}

ssize_t read_some(int fd, void *buf, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buf, size);
    if (got >= 0 || !retry(fd, POLLIN)) return got;
  }
}

int write_all(int fd, const char *p, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, p, size);
    if (done < 0) {
      if (retry(fd, POLLOUT)) continue;
      return errno;
    }
    p += done;
    size -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace ringstar::io
