// Buffered output of the printed cells, to a file descriptor or a string.
#pragma once

#include <cstddef>
#include <string>

namespace ringstar::out {

inline constexpr std::size_t capacity = 1 << 16;
extern char buf[capacity];
extern std::size_t len;
extern std::size_t limit;  // bytes handed over per drain, at most capacity

// Sets the bytes handed over per drain (1 to capacity), draining first if
// more are buffered. A pipe takes a write of its whole buffer without
// blocking only once its reader has emptied it: a writer that fills the
// output no faster than one CPU can stays with the pipe's 64 KB, one fed
// by carving threads keeps ahead of its reader better with halves of it.
void set_limit(std::size_t size);

// Hands the buffered bytes to the current target and empties the buffer.
void drain();

inline void put(char c) {
  buf[len++] = c;
  if (len >= limit) drain();
}

// Room for size more bytes at buf + len, draining first unless one more
// byte still fits after them (put relies on len < limit); the caller
// writes them and adds their number to len.
inline char *room(std::size_t size) {
  if (limit - len <= size) drain();
  return buf + len;
}

// Chooses where drained bytes go; both forget an earlier write error and
// set the limit back to capacity.
// to_string(nullptr) discards whatever is written afterwards.
void to_fd(int fd);
void to_string(std::string *s);

// The errno of the first failed write since the target was chosen, else 0.
// After a failure further output is discarded.
int error();

}  // namespace ringstar::out
