// The run: seed, head, one statement per input byte, filler and trailer.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "generator/generator.h"
#include "generator/emitted.h"
#include "io/output.h"
#include "io/retry.h"
#include "layout/ahead.h"
#include "layout/layout.h"

namespace ringstar {

namespace {
// True when the six cells from the output position on are all open, so
// that "return" will land in one row.
bool room_for_return() {
  const Canvas &cv = canvas;
  for (int c = cv.m; c < cv.m + 6; ++c)
    if (cv.o[cv.h * columns + c] != open_cell) return false;
  return true;
}

int fail(const char *what, int err) {
  std::fprintf(stderr, "ringstar: %s error: %s\n", what, std::strerror(err));
  return 1;
}
}  // namespace

void start(std::uint32_t seed) {
  canvas = Canvas{};
  stars = Stars{};
  encoder = Encoder{};
  stars.d = seed;
}

void finish() {
  while (!room_for_return()) W(emitted::filler);
  W(emitted::trailer);
}

std::string program(std::uint32_t seed, std::string_view msg) {
  std::string text;
  out::to_string(&text);
  start(seed);
  const CarvingScope carving;
  input_read(msg.size());
  head();
  for (unsigned char b : msg) encode(b);
  finish();
  out::drain();
  out::to_string(nullptr);  // nothing may write into text once it is returned
  return text;
}

int run(std::uint32_t seed, int in_fd, int out_fd) {
  out::to_fd(out_fd);
  start(seed);
  const CarvingScope carving;  // no carving thread outlives the run, however it ends
  head();
  static unsigned char in[1 << 16];
  std::size_t total = 0;  // input bytes read
  for (;;) {
    const ssize_t got = io::read_some(in_fd, in, sizeof in);
    if (got < 0) {
      const int err = errno;
      out::drain();  // what was read so far still goes out, then the error
      return fail("read", err);
    }
    if (got == 0) break;
    input_read(total += static_cast<std::size_t>(got));
    if (ahead::on) out::set_limit(out::capacity / 2);
    // Checked after every byte: one byte is at most about a thousand
    // characters, so a failed write stops the run at once instead of after
    // the rest of a large read, or never while the input is endless.
    for (ssize_t j = 0; j < got; ++j) {
      encode(in[j]);
      if (out::error() != 0) return fail("write", out::error());
    }
  }
  finish();
  out::drain();
  if (out::error() != 0) return fail("write", out::error());
  return 0;
}

}  // namespace ringstar
