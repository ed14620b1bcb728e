// Stars carved ahead: the random source run ahead of the canvas, a queue of placed stars, and the threads that compute their masks.
#include "layout/ahead.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>
#endif

#include "layout/carve/tables.h"
#include "layout/layout.h"
#include "layout/quiet_thread.h"

// A star's cells depend only on its shape; where it goes depends only on
// the random source. So the writer's thread draws ahead on a copy of the
// random source, queues the stars it places, and carving threads compute
// their masks; at each row advance the writer writes the masks of the star
// placed there, strictly in star order, since a later star's holes
// overwrite an earlier star's reopened centre cells. The canvas gets the
// same cells at the same advances as with the writer alone.

namespace ringstar {

namespace {

using ahead::Job;
using ahead::Pool;
using ahead::queue_len;

constexpr std::uint64_t first_depth = 256;  // stars drawn ahead at the start
constexpr int writer_spins = 1000;  // relax loops the writer spins for a star before it sleeps
constexpr std::uint64_t carver_claim = 8;  // stars a carver takes at once, sparing the shared count
constexpr int carver_spins = 200;  // the same for a carver waiting for stars
// Unclaimed stars a carver leaves behind it before it wakes another: a
// refill wakes one carver, which wakes the next while there is work for
// two, so a short refill costs one wake-up and a long one keeps all busy.
constexpr std::uint64_t wake_backlog = 16 * carver_claim;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Asks for the cache line at p, to be written: fetched from the writer's
// cache while the star is carved, it is this core's by the time it is.
inline void claim_line(const void *p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char *>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

inline std::uint32_t ready_mark(std::uint64_t n) { return static_cast<std::uint32_t>(n + 1); }

// Sleeping on a bell while it holds seen, and waking its sleepers: C++20's
// wait and notify, a futex on Linux. A WebAssembly build with threads
// uses Atomics.wait and notify through emscripten's futex calls instead,
// since its C++ library polls, sleeping up to 8 ms at a time.
#if defined(__EMSCRIPTEN_PTHREADS__)
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
inline void sleep_on(std::atomic<std::uint32_t> &bell, std::uint32_t seen) {
  while (bell.load() == seen) emscripten_futex_wait(&bell, seen, INFINITY);
}
inline void wake(std::atomic<std::uint32_t> &bell, bool all) { emscripten_futex_wake(&bell, all ? INT_MAX : 1); }
#else
inline void sleep_on(std::atomic<std::uint32_t> &bell, std::uint32_t seen) { bell.wait(seen); }
inline void wake(std::atomic<std::uint32_t> &bell, bool all) {
  if (all) bell.notify_all();
  else bell.notify_one();
}
#endif

// Rings a bell: one sleeper on it wakes, or all.
inline void ring(std::atomic<std::uint32_t> &bell, bool all = false) {
  bell.fetch_add(1);
  wake(bell, all);
}

// The masks are built on the stack, then copied into lines already claimed.
void compute(Pool &pool, Job &j) {
  for (std::size_t b = 0; b < sizeof j.masks + 16; b += 64) claim_line(reinterpret_cast<const char *>(&j.masks) + b);
  carve::Masks m;
  j.fast = carve::star_masks(pool.isa, star_of(j.s), m);
  j.masks = m;
}

// Claims up to want of the first jobs below made that no one has taken:
// jobs n to n + count - 1. False when every one is taken. Either way the
// value it read of taken comes back in seen: a claim is a read-modify-
// write, so it sees the writer's wait bit if it was set before, and the
// writer sees the stars carved before the claim if not.
bool claim(Pool &pool, std::uint64_t made, std::uint64_t want, std::uint64_t &n, std::uint64_t &count,
           std::uint64_t &seen) {
  seen = pool.taken.load(std::memory_order_relaxed);
  while ((n = seen & ~ahead::writer_waits) < made) {
    count = std::min(want, made - n);
    if (pool.taken.compare_exchange_weak(seen, seen + count, std::memory_order_acq_rel)) return true;
  }
  return false;
}

// True once a job is queued and unclaimed, or the carvers are to stop.
bool work_or_stop(const Pool &pool) {
  return (pool.taken.load() & ~ahead::writer_waits) < pool.made.load() || pool.stop.load();
}

// A carver's loop for one run. The stop is looked at before every star,
// so that a run that ends or fails keeps its carvers no longer than one
// star each.
void carve_run(Pool &pool) {
  while (!pool.stop.load(std::memory_order_relaxed)) {
    // Consecutive stars, in order: the writer's next star comes first.
    const std::uint64_t made = pool.made.load(std::memory_order_acquire);
    std::uint64_t n, count, seen;
    const bool got = claim(pool, made, carver_claim, n, count, seen);
    if (!got) {
      // Read-modify-write all the same, so that the stars carved before
      // are seen by a writer that sets its bit after this, or the bit by
      // this carver.
      seen = pool.taken.fetch_or(0, std::memory_order_acq_rel);
    }
    if (seen & ahead::writer_waits) ring(pool.done);
    if (got) {
      // Once, until the one it wakes is up: every claim till then would
      // ring again for nothing.
      if (made - n - count >= wake_backlog && pool.asleep.load(std::memory_order_relaxed) > 0 &&
          !pool.passed.exchange(true, std::memory_order_relaxed))
        ring(pool.more);
      for (std::uint64_t c = 0; c < count && !pool.stop.load(std::memory_order_relaxed); ++c) {
        Job &j = pool.jobs[(n + c) % queue_len];
        if (c + 1 < count) __builtin_prefetch(&pool.jobs[(n + c + 1) % queue_len].s);
        compute(pool, j);
        j.ready.store(ready_mark(n + c), std::memory_order_release);
      }
      continue;
    }
    int spin = 0;
    while (spin < carver_spins && !work_or_stop(pool)) relax(), ++spin;
    if (spin < carver_spins) continue;
    // Counted as asleep before the last look, so that a writer queueing
    // stars after it sees the count and rings; the bell read before that
    // look tells a ring since from none.
    const std::uint32_t bell = pool.more.load();
    pool.asleep.fetch_add(1);
    if (!work_or_stop(pool)) sleep_on(pool.more, bell);
    pool.asleep.fetch_sub(1);
    pool.passed.store(false, std::memory_order_relaxed);
  }
}

// A carver: runs, parked between them. The bell is read before the carver
// counts itself parked, so that a run started after the writer has seen
// that count rings a bell it has not heard yet.
void carve_ahead(Pool *pp) {
  Pool &pool = *pp;
  for (;;) {
    carve_run(pool);
    const std::uint32_t bell = pool.gen.load();
    if (pool.quit.load()) return;
    pool.parked.fetch_add(1);
    ring(pool.idle);
    sleep_on(pool.gen, bell);
    if (pool.quit.load()) return;
  }
}

// Draws ahead until the queue holds depth stars, once it is down to half
// of that. The depth grows with the run up to the whole queue: deep, the
// carvers sleep less often; shallow, a short run ends with fewer stars
// carved for nothing.
void refill(Pool &pool) {
  std::uint64_t m = pool.queued;
  const std::uint64_t depth = std::min(queue_len, first_depth + pool.used / 8);
  if (m - pool.used > depth / 2) return;
  Stars look = pool.look;
  std::uint64_t looked = pool.looked;
  for (; m - pool.used < depth; ++m) {
    Job &j = pool.jobs[m % queue_len];
    do ++looked;
    while (!draw_step(look));
    j.s = look;
    j.at = looked;
  }
  pool.look = look;
  pool.looked = looked;
  pool.queued = m;
  pool.made.store(m);
  if (pool.asleep.load() > 0) ring(pool.more);  // one: it wakes the next while there is work for two
}

// Job u, the next in star order, with its masks in. While a carver works
// on it the writer carves the next job no one has taken, if any, rather
// than wait.
const Job &wait_for(Pool &pool, std::uint64_t u) {
  Job &j = pool.jobs[u % queue_len];
  const std::uint32_t mark = ready_mark(u);
  for (int spin = 0; j.ready.load(std::memory_order_acquire) != mark;) {
    if (std::uint64_t n, count, seen; claim(pool, pool.queued, 1, n, count, seen)) {
      Job &mine = pool.jobs[n % queue_len];
      compute(pool, mine);
      mine.ready.store(ready_mark(n), std::memory_order_relaxed);
      continue;
    }
    if (++spin < writer_spins) {
      relax();
      continue;
    }
    // The carver that has it, held up, rings once it is done: its next
    // claim sees the bit.
    spin = 0;
    const std::uint32_t bell = pool.done.load();
    pool.taken.fetch_or(ahead::writer_waits, std::memory_order_acq_rel);
    if (j.ready.load(std::memory_order_acquire) != mark) sleep_on(pool.done, bell);
    pool.taken.fetch_and(~ahead::writer_waits, std::memory_order_relaxed);
  }
  return j;
}

}  // namespace

ahead::Pool::Pool() {}

namespace {

// What a run starts from: the random source where the writer has it, and
// the first stars drawn ahead.
void begin(Layout &L, Pool &pool) {
  pool.isa = L.isa;
  pool.look = pool.last = L.stars;
  refill(pool);
  pool.next_at = pool.jobs[0].at;
}

// The run state of a pool whose carvers are parked, as a new pool holds
// it. They read nothing of it while parked, and what is set here is seen
// by each once it hears the bell that starts the run.
void clear(Pool &pool) {
  for (Job &j : pool.jobs) j.ready.store(0, std::memory_order_relaxed);
  pool.made.store(0, std::memory_order_relaxed);
  pool.taken.store(0, std::memory_order_relaxed);
  pool.passed.store(false, std::memory_order_relaxed);
  pool.stop.store(false, std::memory_order_relaxed);
  pool.parked.store(0, std::memory_order_relaxed);
  pool.looked = pool.advanced = pool.next_at = pool.queued = pool.used = pool.last_at = 0;
}

}  // namespace

void input_read(Layout &L, std::size_t input) {
  if (input >= carving_input) start_carving(L);
}

void start_carving(Layout &L) {
  Carving &cv = L.carving;
  if (cv.on || cv.declined || L.carve != nullptr) return;
  const int threads = cv.wanted > 0 ? cv.wanted : std::min(usable_cpus(), max_threads_taken);
  if (threads < 2 || cv.room == nullptr) {
    cv.declined = true;  // the CPUs are counted once a run: a run may be fed a byte at a time
    end_carving(L);  // a crew parked by an earlier run has no use now
    return;
  }
  carve::tables();  // built once here rather than raced for by the carvers
  if (cv.pool != nullptr && static_cast<int>(cv.pool->carvers.size()) + 1 != threads) end_carving(L);
  if (cv.pool != nullptr) {  // the parked crew carves this run
    clear(*cv.pool);
    begin(L, *cv.pool);
    cv.on = true;
    ring(cv.pool->gen, true);
    return;
  }
  Pool &pool = *(cv.pool = new (cv.room) Pool);
  begin(L, pool);
  // A carver that cannot start leaves its stars to the others, or to the
  // writer: std::thread reports that only by throwing.
  try {
    pool.carvers.reserve(static_cast<std::size_t>(threads - 1));
    for (int c = 1; c < threads; ++c) pool.carvers.push_back(quiet_thread("ringstar-carve", [&pool] { carve_ahead(&pool); }));
  } catch (const std::exception &) {
  }
  cv.on = true;
}

void stop_carving(Layout &L) {
  Carving &cv = L.carving;
  if (!cv.on) return;
  cv.on = false;
  Pool &pool = *cv.pool;
  pool.stop.store(true);
  ring(pool.more, true);
  // Once every carver is parked none reads the pool until the next run.
  const int crew = static_cast<int>(pool.carvers.size());
  for (;;) {
    const std::uint32_t bell = pool.idle.load();
    if (pool.parked.load() == crew) break;
    sleep_on(pool.idle, bell);
  }
  // None of the advances after the last star places one: replayed, they
  // give the random source its state as the writer alone leaves it.
  L.stars = pool.last;
  for (std::uint64_t a = pool.last_at; a < pool.advanced; ++a) draw_step(L.stars);
}

void end_carving(Layout &L) {
  Carving &cv = L.carving;
  stop_carving(L);
  if (cv.pool == nullptr) return;
  Pool &pool = *cv.pool;
  pool.quit.store(true);
  ring(pool.gen, true);
  for (std::thread &c : pool.carvers) c.join();
  pool.~Pool();
  cv.pool = nullptr;
}

void ahead::star_step(Layout &L) {
  Pool &pool = *L.carving.pool;
  const std::uint64_t u = pool.used;
  const Job &j = wait_for(pool, u);
  const int t = L.canvas.t;
  if (j.fast) carve::write_masks(L.canvas, j.masks, t);
  else carve_literal(L.canvas, star_of(j.s), t);
  open_centre(L.canvas, j.s.I, t);
  pool.last = j.s;
  pool.last_at = pool.advanced;
  pool.used = u + 1;
  refill(pool);
  const Job &next = pool.jobs[pool.used % queue_len];
  pool.next_at = next.at;
  // Its masks and flags come from another core's cache, mostly carved
  // long since: asked for now, without waiting, they are in this one by
  // the advance that writes them, some sixteen rows on.
  for (std::size_t b = 0; b < sizeof next.masks + 16; b += 64)
    __builtin_prefetch(reinterpret_cast<const char *>(&next.masks) + b);
}

}  // namespace ringstar
