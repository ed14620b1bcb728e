// Buffered output of the printed cells, handed to a sink a drain at a time.
#pragma once

#include <cstddef>
#include <string>

namespace ringstar::out {

// Bytes the buffer holds: four times a pipe's default 64 KB, so that a
// program written into a pipe costs a quarter of the writes and of the
// reader's wake-ups, which weigh most on the writer's thread when carving
// threads keep it busy.
inline constexpr std::size_t capacity = 1 << 18;
// Bytes handed over per drain until set otherwise: the pieces the
// library's sinks are promised.
inline constexpr std::size_t piece = 1 << 16;

// Where drained bytes go: 0 once all n are taken, anything else for a
// failure. A null sink discards them.
using Sink = int (*)(void *user, const char *p, std::size_t n);

// One run's output buffer. The bytes themselves are left unset until
// written, so a buffer in static or fresh storage touches no page early.
struct Output {
  std::size_t len = 0;  // bytes in buf
  std::size_t limit = piece;  // bytes handed over per drain, at most capacity
  Sink sink = nullptr;
  void *user = nullptr;  // the sink's first argument
  bool failed = false;  // the sink refused a drain: later bytes are dropped
  char buf[capacity];
};

// Chooses where drained bytes go, empties the buffer, forgets a failure
// and sets the limit back to piece.
void to(Output &o, Sink sink, void *user);

// Hands the buffered bytes to the sink and empties the buffer.
void drain(Output &o);

// Sets the bytes handed over per drain (1 to capacity), draining first if
// more are buffered. A sink may raise it during a drain (never lower it):
// the drain it has is all it gets of those bytes, and the new limit holds
// from the next one.
void set_limit(Output &o, std::size_t size);

inline void put(Output &o, char c) {
  o.buf[o.len++] = c;
  if (o.len >= o.limit) drain(o);
}

// Room for size more bytes at buf + len, draining first unless one more
// byte still fits after them (put relies on len < limit); the caller
// writes them and adds their number to len.
inline char *room(Output &o, std::size_t size) {
  if (o.limit - o.len <= size) drain(o);
  return o.buf + o.len;
}

// A sink that appends to the std::string at user.
int append_to_string(void *user, const char *p, std::size_t n);

}  // namespace ringstar::out
