// What the C API's writer and reader handles hold: one run each, its status, and who owns its storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ringstar.h>

#include "decode/decoder.h"
#include "decode/picture.h"
#include "generator/generator.h"

struct ringstar_writer {
  ringstar::Run run;  // its output holds the sink
  int status = RINGSTAR_OK;  // the first error; every later call returns it
  bool finished = false;
  bool owned = false;  // allocated by the library, freed by it

  ringstar_writer() {}  // leaves the run's cells and buffers unset
};

struct ringstar_reader {
  ringstar::decode::Decoder dec{false};  // layout-free unless the flags say strict
  std::unique_ptr<ringstar::decode::PictureCheck> pic;  // with RINGSTAR_READ_PICTURE
  ringstar_sink sink = nullptr;
  void *user = nullptr;
  int status = RINGSTAR_OK;  // the first error; every later call returns it
  bool finished = false;
  bool owned = false;
  bool faulted = false;  // a fault is known: at, what
  ringstar::decode::Place at;
  std::string what;
  bool state_known = false;  // the picture's random state, after a sound finish
  std::uint32_t state = 0;
};

namespace ringstar::api {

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
