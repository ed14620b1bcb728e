// The filter's run: the read loop, the writer in static storage, the program out through the write loop, and the error line.
#define RINGSTAR_STATIC_LINKING_ONLY
#include "programs/filter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/handles.h"
#include "io/output.h"
#include "programs/pipe_size.h"
#include "programs/retry.h"

namespace ringstar::programs {

namespace {

// The pipe an output pipe is grown to once the program outgrows the
// default 64 KB of a pipe: four drains of the whole output buffer in
// flight, so that the writer seldom waits for its reader and the reader,
// woken less often, takes more per read.
constexpr int out_pipe = 1 << 20;

// The writer's sink: its drains go to the descriptor, and a failed write
// keeps its errno for the error line.
struct Out {
  int fd;
  int err;
  ringstar_writer *w;
  bool sized;  // the pipe's size has been seen to
};

int to_fd(void *user, const char *p, std::size_t n) {
  Out &o = *static_cast<Out *>(user);
  // A drain at the limit (the last may be shorter) says the program is
  // long: only then is a pipe grown, so that short programs leave the
  // user's pipes within their limit (past it, the system makes new pipes
  // small). Drains of the whole buffer follow where they cannot outrun
  // the pipe: a pipe of 1 MB, or anything that is not a pipe. Into a pipe
  // that stays small, a write larger than it would wait for the reader
  // again and again while the run could go on.
  if (!o.sized && n >= out::piece / 2) {
    o.sized = true;
    const int holds = io::grow_pipe(o.fd, out_pipe);
    if (holds == 0 || holds >= out_pipe) api::use_whole_buffer(o.w);
  }
  o.err = io::write_all(o.fd, p, n);
  return o.err;
}

int fail(const char *what, int err) {
  std::fprintf(stderr, "ringstar: %s error: %s\n", what, std::strerror(err));
  return 1;
}

// The library's status as the error line: a write error names the errno.
int failed(int status, const Out &o) {
  if (status == RINGSTAR_E_SINK) return fail("write", o.err);
  std::fprintf(stderr, "ringstar: %s\n", ringstar_status_name(status));
  return 1;
}

alignas(64) unsigned char storage[RINGSTAR_WRITER_STATIC_SIZE];  // the run, in zeroed static storage
unsigned char in[1 << 16];

}  // namespace

int filter(std::uint32_t seed, int in_fd, int out_fd, void (*setup)(ringstar_writer *)) {
  Out o{out_fd, 0, nullptr, false};
  ringstar_writer *w;
  int status = ringstar_writer_init_static(&w, storage, sizeof storage, seed, to_fd, &o);
  if (status != RINGSTAR_OK) return failed(status, o);
  o.w = w;
  if (setup != nullptr) setup(w);
  for (;;) {
    const ssize_t got = io::read_some(in_fd, in, sizeof in);
    if (got < 0) {
      const int err = errno;
      // What was written so far still goes out, then the error.
      status = ringstar_writer_flush(w);
      ringstar_writer_free(w);
      return status == RINGSTAR_OK ? fail("read", err) : failed(status, o);
    }
    if (got == 0) break;
    if ((status = ringstar_writer_feed(w, in, static_cast<std::size_t>(got))) != RINGSTAR_OK) break;
  }
  if (status == RINGSTAR_OK) status = ringstar_writer_finish(w);
  ringstar_writer_free(w);
  return status == RINGSTAR_OK ? 0 : failed(status, o);
}

}  // namespace ringstar::programs
