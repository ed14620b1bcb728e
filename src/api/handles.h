// What the C API's writer and reader handles hold: one run each, its status, and who owns its storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ringstar.h>

#include "decode/decoder.h"
#include "decode/picture/picture.h"
#include "decode/picture/rows.h"
#include "generator/generator.h"

namespace ringstar::api {

// Forks this process has been made by: 0 in the process that loaded the
// library, one more in every child of a fork. A writer or reader made in
// another process has threads and locks that are not there.
unsigned forks();

}  // namespace ringstar::api

// A writer's storage: the handle, then, when threads may carve, room for
// their queue (ringstar::api::pool_at on).
struct ringstar_writer {
  ringstar::RunState run;  // its output holds the sink
  int status = RINGSTAR_OK;  // the first error; every later call returns it
  bool finished = false;
  bool owned = false;  // allocated by the library, freed by it
  bool busy = false;  // one of its calls runs: a call from its sink is refused
  unsigned forks = ringstar::api::forks();  // the process it was made in

  ringstar_writer() {}  // leaves the run's cells and buffers unset
};

struct ringstar_reader {
  ringstar::decode::Decoder dec{false};  // layout-free unless the flags say strict
  std::unique_ptr<ringstar::decode::PictureCheck> pic;  // with RINGSTAR_READ_PICTURE
  std::unique_ptr<ringstar::decode::Rows> rows;  // with it too: CRLF and trimmed rows put back
  ringstar_sink sink = nullptr;
  void *user = nullptr;
  int status = RINGSTAR_OK;  // the first error; every later call returns it
  bool finished = false;
  bool owned = false;
  bool busy = false;  // one of its calls runs: a call from its sink is refused
  unsigned forks = ringstar::api::forks();  // the process it was made in
  int threads = 0;  // the picture check's, as the writer's option
  bool begun = false;  // text has been fed, or the end
  std::size_t held_len = 0;  // message bytes held back for the sink
  char held[256];
  bool faulted = false;  // a fault is known: at, what
  ringstar::decode::Place at;
  std::string what;
  bool state_known = false;  // the picture's random state, after a sound finish
  std::uint32_t state = 0;
};

namespace ringstar::api {

// Where a writer's storage has the carving queue's room, and the sizes of
// a writer that carves alone and of one that may use threads.
inline constexpr std::size_t pool_at =
    (sizeof(ringstar_writer) + alignof(ahead::Pool) - 1) / alignof(ahead::Pool) * alignof(ahead::Pool);
inline constexpr std::size_t writer_alone = sizeof(ringstar_writer);
inline constexpr std::size_t writer_threaded = pool_at + sizeof(ahead::Pool);

// The instruction set and carver a writer's run uses, for the test
// programs that check each of them on whole runs; before the first byte.
// False when isa is not supported here.
bool use_isa(ringstar_writer *w, carve::Isa isa);
void use_reference_carver(ringstar_writer *w);
// Drains of the whole output buffer rather than the sinks' pieces, for the
// filter, whose sink writes into a descriptor: fewer, larger writes. The
// sink may call it during a drain; it holds from the next one.
void use_whole_buffer(ringstar_writer *w);

}  // namespace ringstar::api
