// The count of forks that tells a writer or reader it was made in another process.
#include <atomic>

#include "api/handles.h"

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#endif

namespace {

std::atomic<unsigned> generation{0};

#if !defined(__EMSCRIPTEN__)
void forked() { generation.fetch_add(1, std::memory_order_relaxed); }
#endif

}  // namespace

namespace ringstar::api {

// The handler is registered by the first call, which comes before the
// first writer or reader is made: every fork after it counts in the child.
unsigned forks() {
#if !defined(__EMSCRIPTEN__)
  [[maybe_unused]] static const int registered = pthread_atfork(nullptr, nullptr, forked);
#endif
  return generation.load(std::memory_order_relaxed);
}

}  // namespace ringstar::api
