// Reads and writes on descriptors with one retry rule: signals and non-blocking descriptors are waited out.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace ringstar::io {

// After a read or write on fd failed with errno: true when it is to be
// tried again, because a signal interrupted it or because fd is
// non-blocking and was not ready, in which case this waits until it is
// ready for events (POLLIN, POLLOUT). False, with errno set, for an error.
bool retry(int fd, short events);

// Reads up to size bytes from fd, retrying as above: the number read, 0 at
// the end of input, or -1 with errno set.
ssize_t read_some(int fd, void *buf, std::size_t size);

// Writes all size bytes to fd, retrying as above and after short writes:
// 0, or the errno of the write that failed.
int write_all(int fd, const char *p, std::size_t size);

}  // namespace ringstar::io
