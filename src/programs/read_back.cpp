// One reading: the read loop, the reader in static storage, the message out after every read, and the error line.
#define RINGSTAR_STATIC_LINKING_ONLY
#include "programs/read_back.h"

#include <ringstar.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>


#include "programs/buffered_fd.h"
#include "programs/pipe_size.h"
#include "programs/retry.h"

namespace ringstar::programs {

namespace {

int fail_io(const char *name, const char *what, int err) {
  if (name != nullptr) std::fprintf(stderr, "ringstar-decode: %s: %s error: %s\n", name, what, std::strerror(err));
  else std::fprintf(stderr, "ringstar-decode: %s error: %s\n", what, std::strerror(err));
  return 1;
}

// The reader's status as the error line.
int failed(const ringstar_reader *r, int status, const BufferedFd &out) {
  if (status == RINGSTAR_E_SINK) return fail_io(nullptr, "write", out.error());
  unsigned long long line = 0;
  unsigned column = 0;
  if (const char *what = ringstar_reader_fault(r, &line, &column); status == RINGSTAR_E_PROGRAM && what != nullptr)
    std::fprintf(stderr, "ringstar-decode: %llu:%u: %s\n", line, column, what);
  else
    std::fprintf(stderr, "ringstar-decode: %s\n", ringstar_status_name(status));
  return 1;
}

// The message into the output buffer; a failed write is kept there and
// ends the reading.
int to_sink(void *user, const char *p, std::size_t n) {
  BufferedFd &out = *static_cast<BufferedFd *>(user);
  out.put(p, n);
  return out.error();
}

// What the picture check puts back in a program that has travelled, as
// --verbose tells it: carriage returns before line feeds, rows that came
// with fewer than 79 cells and were not the last.
struct Travelled {
  long long crlf = 0, short_rows = 0;
  long long cells = 0;  // of the row at hand, a carriage return before its line feed left out
  bool cr = false, pending = false;  // a short row complete, counted once more text comes
  void take(const char *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pending) ++short_rows, pending = false;
      if (p[i] == '\n') {
        crlf += cr;
        pending = cells - cr < 79;  // a carriage return is a cell unless a line feed follows it
        cells = 0, cr = false;
      } else {
        ++cells;
        cr = p[i] == '\r';
      }
    }
  }
};

alignas(64) unsigned char storage[RINGSTAR_READER_STATIC_SIZE];  // the reader, in static storage
char in[1 << 18];  // a few pipe buffers' worth per read

}  // namespace

int read_back(int in_fd, const char *name, int out_fd, unsigned flags, bool verbose) {
  BufferedFd out(out_fd);
  Travelled travelled;
  ringstar_reader *r;
  int status = ringstar_reader_init_static(&r, storage, sizeof storage, flags, to_sink, &out);
  if (status != RINGSTAR_OK) return failed(nullptr, status, out);
  // A pipe of 1 MB instead of 64 KB lets the writer run ahead while the
  // reader decodes: through a pipe, 10 to 20 percent less time. Anything
  // else, a larger pipe, or a pipe the system will not grow, is read as it is.
  io::grow_pipe(in_fd, 1 << 20);
  for (;;) {
    const ssize_t got = io::read_some(in_fd, in, sizeof in);
    if (got < 0) {
      const int err = errno;
      out.flush();  // the message read so far still goes out, then the error
      ringstar_reader_free(r);
      return out.error() != 0 ? fail_io(nullptr, "write", out.error()) : fail_io(name, "read", err);
    }
    if (got == 0) break;
    if (verbose) travelled.take(in, static_cast<std::size_t>(got));
    status = ringstar_reader_feed(r, in, static_cast<std::size_t>(got));
    // Out before the next read, which may wait: a program of a thousand
    // characters a byte would otherwise hold its message back for
    // megabytes of input while the input stays open.
    out.flush();
    if (out.error() != 0) status = RINGSTAR_E_SINK;
    if (status != RINGSTAR_OK) break;
  }
  if (status == RINGSTAR_OK) {
    status = ringstar_reader_finish(r);
    out.flush();
    if (out.error() != 0) status = RINGSTAR_E_SINK;
  }
  if (status != RINGSTAR_OK) {
    const int code = failed(r, status, out);
    ringstar_reader_free(r);
    return code;
  }
  if (verbose) {
    if (travelled.crlf > 0)
      std::fprintf(stderr, "ringstar-decode: %lld line ends were a carriage return and a line feed: read as line feeds\n", travelled.crlf);
    if (travelled.short_rows > 0)
      std::fprintf(stderr, "ringstar-decode: %lld rows came with fewer than 79 cells: the cells missing at their ends read as blank\n", travelled.short_rows);
    if (std::uint32_t state; ringstar_reader_state(r, &state) == RINGSTAR_OK)
      std::fprintf(stderr, "ringstar-decode: every cell is as ringstar draws it from random state 0x%08x"
                   " (the state after its first draw)\n", static_cast<unsigned>(state));
    else
      std::fprintf(stderr, "ringstar-decode: every cell is as ringstar draws it; the picture has no star,"
                   " so every random state draws it\n");
  }
  ringstar_reader_free(r);
  return 0;
}

}  // namespace ringstar::programs
