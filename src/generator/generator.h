// One writer run and the emitted program's text: head, byte statements, filler and trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/output.h"
#include "layout/layout.h"

namespace ringstar {

// The encoder's state between statements. A fresh Encoder starts a program.
struct Encoder {
  int p = 0;  // ring index the current pointer variable points at
  int q = 0;  // ring index chosen for the byte being encoded
  int v = 0;  // dereferences in the statement being written
  int y = 'p';  // letter of the current pointer variable: 'p' or 'd'
};

// Everything one writer run changes: its layout, with the output, and
// its encoder. A fresh RunState is the state before the seed; it carves
// alone until its carving is given room for the queue.
struct RunState : Layout {
  Encoder encoder;
  std::size_t input = 0;  // message bytes encoded
  bool begun = false;  // the head is written
};

// A run with room of its own for the carving threads' queue.
struct Run : RunState {
  alignas(ahead::Pool) unsigned char pool_room[sizeof(ahead::Pool)];

  Run() { carving.room = pool_room; }  // leaves the room unset
  ~Run() { end_carving(*this); }  // before the room goes
};

// A fresh canvas, random source, encoder and output, the random state
// seeded, the output going to sink; the options (threads, carver) stay.
void start(RunState &R, std::uint32_t seed, out::Sink sink, void *user);
// Writes the fixed head that builds the pointer ring, once.
void head(RunState &R);
// Finds the walk that prints byte b and writes its statement.
void encode(RunState &R, int b);
// Writes the statements of n message bytes, after the head; false, at the
// byte where it happened, once the sink has failed. One byte is at most
// about a thousand characters, so a failure stops the run at once.
bool feed(RunState &R, const unsigned char *p, std::size_t n);
// Writes "{;}" until "return" fits in one row, then the trailer, hands
// over the rest and ends the carving threads; false when the sink failed.
bool finish(RunState &R);

// The whole emitted program for msg under seed, built in memory, with
// threads as the run's thread option.
std::string program(std::uint32_t seed, std::string_view msg, int threads = 0);

}  // namespace ringstar
