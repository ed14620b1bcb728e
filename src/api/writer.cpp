// The C API's writer: a run made, fed, finished, reset and freed, its errors as status codes.
#include <cstdint>
#include <new>

#define RINGSTAR_STATIC_LINKING_ONLY
#include "api/handles.h"

using ringstar::api::pool_at;
using ringstar::api::writer_alone;
using ringstar::api::writer_threaded;

// The sizes known at compile time cover a writer, and on x86-64 with
// GNU's standard library, where they were measured, stay within a few
// percent of it.
static_assert(writer_threaded <= RINGSTAR_WRITER_STATIC_SIZE && writer_alone <= RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD);
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(writer_threaded > RINGSTAR_WRITER_STATIC_SIZE / 100 * 96 &&
              writer_alone > RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD / 100 * 94);
#endif
static_assert(ringstar::max_threads_wanted == RINGSTAR_THREADS_MAX);

namespace {

// A call the writer cannot take now and that changes nothing: one from
// within its own sink, or one in a process that did not make it.
bool refused(const ringstar_writer *w) { return w->busy || w->forks != ringstar::api::forks(); }

// Calls f on a writer that may still be used; a failure stays its status.
template <class F>
int guarded(ringstar_writer *w, F f) {
  if (w == nullptr) return RINGSTAR_E_ARGUMENT;
  if (refused(w)) return RINGSTAR_E_STATE;
  if (w->status != RINGSTAR_OK) return w->status;
  if (w->finished) return RINGSTAR_E_STATE;
  w->busy = true;
  try {
    w->status = f();
  } catch (...) {  // what the run throws is a failed allocation
    w->status = RINGSTAR_E_MEMORY;
  }
  if (w->status != RINGSTAR_OK) ringstar::stop_carving(w->run);
  w->busy = false;
  return w->status;
}

// A writer in the storage at p, of size bytes: one that carves alone when
// they hold no room for the carving queue.
int made(ringstar_writer **writer, void *p, std::size_t size, bool owned, uint32_t seed, ringstar_sink sink,
         void *user) {
  ringstar_writer *w = new (p) ringstar_writer;
  w->owned = owned;
  if (size >= writer_threaded) w->run.carving.room = static_cast<unsigned char *>(p) + pool_at;
  else w->run.carving.wanted = 1;
  ringstar::start(w->run, seed, sink, user);
  *writer = w;
  return RINGSTAR_OK;
}

}  // namespace

namespace ringstar::api {

// Refused once the run has begun, so the instruction set cannot change under a run at work; a null
// writer gives false too.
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

size_t ringstar_writer_size(void) { return writer_threaded; }

size_t ringstar_writer_estimate_size(int threads) {
  if (threads < 0 || threads > RINGSTAR_THREADS_MAX) return 0;
  return threads == 1 ? writer_alone : writer_threaded;
}

int ringstar_writer_create(ringstar_writer **writer, uint32_t seed, ringstar_sink sink, void *user) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  *writer = nullptr;
  if (sink == nullptr) return RINGSTAR_E_ARGUMENT;
  void *p = ::operator new(writer_threaded, std::align_val_t{RINGSTAR_ALIGNMENT}, std::nothrow);
  if (p == nullptr) return RINGSTAR_E_MEMORY;
  return made(writer, p, writer_threaded, true, seed, sink, user);
}

int ringstar_writer_init_static(ringstar_writer **writer, void *storage, size_t size, uint32_t seed,
                                ringstar_sink sink, void *user) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  *writer = nullptr;
  if (storage == nullptr || sink == nullptr) return RINGSTAR_E_ARGUMENT;
  static_assert(alignof(ringstar_writer) <= RINGSTAR_ALIGNMENT && alignof(ringstar::ahead::Pool) <= RINGSTAR_ALIGNMENT,
                "the storage's alignment covers a writer and its queue");
  if (size < writer_alone || reinterpret_cast<std::uintptr_t>(storage) % RINGSTAR_ALIGNMENT != 0)
    return RINGSTAR_E_MEMORY;
  return made(writer, storage, size, false, seed, sink, user);
}

int ringstar_writer_option_bounds(int option, int *lowest, int *highest) {
  switch (option) {
    case RINGSTAR_WRITER_THREADS:
      if (lowest != nullptr) *lowest = 0;
      if (highest != nullptr) *highest = RINGSTAR_THREADS_MAX;
      return RINGSTAR_OK;
  }
  return RINGSTAR_E_ARGUMENT;
}

// A refused option leaves the writer as it was: only a failure of the run
// itself stays its status.
int ringstar_writer_set(ringstar_writer *writer, int option, int value) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  if (refused(writer)) return RINGSTAR_E_STATE;
  if (writer->status != RINGSTAR_OK) return writer->status;
  if (writer->finished || writer->run.begun) return RINGSTAR_E_STATE;
  int lowest = 0, highest = 0;
  if (ringstar_writer_option_bounds(option, &lowest, &highest) != RINGSTAR_OK) return RINGSTAR_E_ARGUMENT;
  if (value < lowest || value > highest) return RINGSTAR_E_RANGE;
  if (value != 1 && writer->run.carving.room == nullptr) return RINGSTAR_E_MEMORY;  // no room for the queue
  writer->run.carving.wanted = value;  // the one option
  return RINGSTAR_OK;
}

int ringstar_writer_get(const ringstar_writer *writer, int option, int *value) {
  if (writer == nullptr || value == nullptr) return RINGSTAR_E_ARGUMENT;
  switch (option) {
    case RINGSTAR_WRITER_THREADS: *value = writer->run.carving.wanted; return RINGSTAR_OK;
  }
  return RINGSTAR_E_ARGUMENT;
}

// A null message with bytes to take is refused and changes nothing; no
// bytes at all change nothing either, so they are not the first byte.
int ringstar_writer_feed(ringstar_writer *writer, const void *message, size_t size) {
  if (writer != nullptr && message == nullptr && size > 0) return RINGSTAR_E_ARGUMENT;
  return guarded(writer, [&]() -> int {
    if (size == 0) return RINGSTAR_OK;
    const bool ok = ringstar::feed(writer->run, static_cast<const unsigned char *>(message), size);
    return ok ? RINGSTAR_OK : RINGSTAR_E_SINK;
  });
}

int ringstar_writer_flush(ringstar_writer *writer) {
  return guarded(writer, [&]() -> int {
    // The outcome is read from the output's failed flag, not from the call itself.
    ringstar::out::drain(writer->run.out);
    return writer->run.out.failed ? RINGSTAR_E_SINK : RINGSTAR_OK;
  });
}

int ringstar_writer_finish(ringstar_writer *writer) {
  return guarded(writer, [&]() -> int {
    writer->finished = true;
    return ringstar::finish(writer->run) ? RINGSTAR_OK : RINGSTAR_E_SINK;
  });
}

// A fresh run for seed in the same writer, whatever became of the last:
// the storage, the sink and the options stay.
int ringstar_writer_reset(ringstar_writer *writer, uint32_t seed) {
  if (writer == nullptr) return RINGSTAR_E_ARGUMENT;
  if (refused(writer)) return RINGSTAR_E_STATE;
  writer->busy = true;
  ringstar::start(writer->run, seed, writer->run.out.sink, writer->run.out.user);
  writer->status = RINGSTAR_OK;
  writer->finished = false;
  writer->busy = false;
  return RINGSTAR_OK;
}

// From within its own sink the writer is not freed; in a process that did
// not make it, a writer whose carving threads ran in its maker is left as
// it is, since ending them would wait for threads that are not there.
void ringstar_writer_free(ringstar_writer *writer) {
  if (writer == nullptr || writer->busy) return;
  if (writer->forks != ringstar::api::forks() && writer->run.carving.pool != nullptr) return;
  const bool owned = writer->owned;
  writer->~ringstar_writer();  // ends the carving threads
  if (owned) ::operator delete(writer, std::align_val_t{RINGSTAR_ALIGNMENT});
}

}  // extern "C"
