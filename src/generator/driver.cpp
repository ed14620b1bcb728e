// The run: seed, head, one statement per input byte, filler and trailer.
#include <memory>

#include "generator/emitted.h"
#include "generator/generator.h"

namespace ringstar {

namespace {
// True when the six cells from the output position on are all open, so
// that "return" will land in one row.
bool room_for_return(const Canvas &cv) {
  for (int c = cv.m; c < cv.m + 6; ++c)
    if (cv.o[cv.h * columns + c] != open_cell) return false;
  return true;
}
}  // namespace

void start(RunState &R, std::uint32_t seed, out::Sink sink, void *user) {
  stop_carving(R);
  R.carving.declined = false;
  R.canvas = Canvas{};
  R.stars = Stars{};
  R.encoder = Encoder{};
  R.stars.d = seed;
  R.input = 0;
  R.begun = false;
  out::to(R.out, sink, user);
}

bool feed(RunState &R, const unsigned char *p, std::size_t n) {
  head(R);
  if (R.out.failed) return false;
  input_read(R, R.input + n);
  for (std::size_t j = 0; j < n; ++j) {
    encode(R, p[j]);
    ++R.input;
    if (R.out.failed) return false;
  }
  return true;
}

bool finish(RunState &R) {
  head(R);
  if (!R.out.failed) {
    while (!room_for_return(R.canvas)) W(R, emitted::filler);
    W(R, emitted::trailer);
    out::drain(R.out);
  }
  stop_carving(R);
  return !R.out.failed;
}

std::string program(std::uint32_t seed, std::string_view msg, int threads) {
  std::string text;
  const std::unique_ptr<Run> R(new Run);  // not Run(): that would zero its buffers first
  R->carving.wanted = threads;
  start(*R, seed, out::append_to_string, &text);
  feed(*R, reinterpret_cast<const unsigned char *>(msg.data()), msg.size());
  finish(*R);
  return text;
}

}  // namespace ringstar
