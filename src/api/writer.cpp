// The C API's writer: a run made, fed, finished and freed, its errors as status codes.
#include <cstdint>
#include <new>

#define RINGSTAR_STATIC_LINKING_ONLY
#include "api/handles.h"

static_assert(sizeof(ringstar_writer) <= RINGSTAR_WRITER_STATIC_SIZE, "the static size covers a writer");
static_assert(ringstar::max_threads_wanted == RINGSTAR_THREADS_MAX);

namespace {

// Calls f on a writer that may still be used; a failure stays its status.
template <class F>
int guarded(ringstar_writer *w, F f) {
  if (w == nullptr) return RINGSTAR_E_ARGUMENT;
  if (w->status != RINGSTAR_OK) return w->status;
  if (w->finished) return RINGSTAR_E_STATE;
  try {
    w->status = f();
  } catch (...) {  // what the run throws is a failed allocation
    w->status = RINGSTAR_E_MEMORY;
  }
  if (w->status != RINGSTAR_OK) ringstar::stop_carving(w->run);
  return w->status;
}

}  // namespace

namespace ringstar::api {

bool use_isa(ringstar_writer *w, carve::Isa isa) {
  if (w == nullptr || w->run.begun || !carve::supported(isa)) return false;
  w->run.isa = isa;
  return true;
}

void use_reference_carver(ringstar_writer *w) {
  if (w != nullptr && !w->run.begun) w->run.carve = carve_literal;
}

void use_whole_buffer(ringstar_writer *w) {
  if (w != nullptr) out::set_limit(w->run.out, out::capacity);
}

}  // namespace ringstar::api

extern "C" {

size_t ringstar_writer_size(void) { return sizeof(ringstar_writer); }

int ringstar_writer_create(ringstar_writer **writer, uint32_t seed, ringstar_sink sink, void *user) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  *writer = nullptr;
  if (sink == nullptr) return RINGSTAR_E_ARGUMENT;
  ringstar_writer *w = new (std::nothrow) ringstar_writer;
  if (w == nullptr) return RINGSTAR_E_MEMORY;
  w->owned = true;
  ringstar::start(w->run, seed, sink, user);
  *writer = w;
  return RINGSTAR_OK;
}

int ringstar_writer_init_static(ringstar_writer **writer, void *storage, size_t size, uint32_t seed,
                                ringstar_sink sink, void *user) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  *writer = nullptr;
  if (storage == nullptr || sink == nullptr) return RINGSTAR_E_ARGUMENT;
  static_assert(alignof(ringstar_writer) <= 64, "the storage's alignment covers a writer");
  if (size < sizeof(ringstar_writer) || reinterpret_cast<std::uintptr_t>(storage) % 64 != 0)
    return RINGSTAR_E_MEMORY;
  ringstar_writer *w = new (storage) ringstar_writer;
  ringstar::start(w->run, seed, sink, user);
  *writer = w;
  return RINGSTAR_OK;
}

// A refused option leaves the writer as it was: only a failure of the run
// itself stays its status.
int ringstar_writer_set(ringstar_writer *writer, int option, int value) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  if (writer->status != RINGSTAR_OK) return writer->status;
  if (writer->finished || writer->run.begun) return RINGSTAR_E_STATE;
  switch (option) {
    case RINGSTAR_WRITER_THREADS:
      if (value < 0 || value > RINGSTAR_THREADS_MAX) return RINGSTAR_E_RANGE;
      writer->run.carving.wanted = value;
      return RINGSTAR_OK;
  }
  return RINGSTAR_E_ARGUMENT;
}

int ringstar_writer_feed(ringstar_writer *writer, const void *message, size_t size) {
  if (writer != nullptr && message == nullptr && size > 0) return RINGSTAR_E_ARGUMENT;
  return guarded(writer, [&]() -> int {
    const bool ok = ringstar::feed(writer->run, static_cast<const unsigned char *>(message), size);
    return ok ? RINGSTAR_OK : RINGSTAR_E_SINK;
  });
}

int ringstar_writer_flush(ringstar_writer *writer) {
  return guarded(writer, [&]() -> int {
    ringstar::out::drain(writer->run.out);
    return writer->run.out.failed ? RINGSTAR_E_SINK : RINGSTAR_OK;
  });
}

int ringstar_writer_finish(ringstar_writer *writer) {
  const int status = guarded(writer, [&]() -> int { return ringstar::finish(writer->run) ? RINGSTAR_OK : RINGSTAR_E_SINK; });
  if (writer != nullptr) writer->finished = true;
  return status;
}

void ringstar_writer_free(ringstar_writer *writer) {
  if (writer == nullptr) return;
  if (writer->owned) delete writer;  // ends the carving threads
  else writer->~ringstar_writer();
}

}  // extern "C"
