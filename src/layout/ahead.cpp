// Stars carved ahead: the random source run ahead of the canvas, a queue of placed stars, and the threads that compute their masks.
#include "layout/ahead.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/carve/tables.h"
#include "layout/star_math.h"
#include "layout/stars.h"

// A star's cells depend only on its parameters; where it goes depends only
// on the random source. So the writer's thread draws ahead on a copy of the
// random source, queues the stars it places, and carving threads compute
// their masks; at each row advance the writer writes the masks of the star
// placed there, strictly in star order, since a later star's holes
// overwrite an earlier star's reopened centre cells. The canvas gets the
// same cells at the same advances as with the writer alone.

namespace ringstar {

bool ahead::on = false;

namespace {

constexpr std::uint64_t queue_len = 1024;  // stars drawn ahead at most
constexpr std::uint64_t first_depth = 256;  // stars drawn ahead at the start
constexpr int max_threads = 3;  // the writer and two carvers: more would wait on the writer
constexpr int writer_spins = 1000;  // relax loops the writer spins for a star before it sleeps
constexpr std::chrono::microseconds writer_nap{200};  // longest sleep of the writer before it looks again
constexpr std::uint64_t carver_claim = 4;  // stars a carver takes at once, sparing the shared count
constexpr int carver_spins = 200;  // the same for a carver waiting for stars

// One placed star. The writer fills the first cache line and the carver
// the others, so neither's writes evict the lines the other reads.
// All zero to start with, so the queue lies in zeroed storage.
struct alignas(64) Job {
  Stars s{0, 0, 0, 0, 0, 0, 0};  // the random source as the star step leaves it after placing the star
  std::uint64_t at = 0;  // row advance it is placed at, from the first carved ahead
  alignas(64) carve::Masks masks{};  // its cells, when fast
  bool fast = false;  // masks computed, else the plain loop carves it
  std::atomic<std::uint64_t> ready{0};  // job number + 1 once the masks are in
};

// What the writer and the carvers share, each counter on a cache line of
// its own. Initialised as the program loads, so the queue's pages stay
// untouched in a run that never carves ahead.
struct Pool {
  Job jobs[queue_len];  // job j in jobs[j % queue_len]
  alignas(64) std::atomic<std::uint64_t> made{0};  // jobs queued
  alignas(64) std::atomic<std::uint64_t> taken{0};  // jobs claimed, by a carver or by the writer
  alignas(64) std::atomic<int> asleep{0};  // carvers sleeping on more
  std::atomic<bool> waiting{false};  // the writer sleeps on a job's masks
  std::atomic<bool> stop{false};  // carvers are to return
  carve::Isa isa = carve::Isa::scalar;  // the set the masks are computed on
};

// What the writer's thread alone uses.
struct alignas(64) Writer {
  Stars look;  // the random source ahead of the canvas
  std::uint64_t looked;  // row advances it has drawn
  std::uint64_t advanced;  // row advances of the canvas
  std::uint64_t next_at;  // the advance of the next star to write
  std::uint64_t made;  // jobs queued
  std::uint64_t used;  // jobs written into the canvas
  Stars last;  // the random source after the last star written
  std::uint64_t last_at;  // the advance it came at
  std::vector<std::thread> carvers;
};
constinit Pool pool;
Writer wr;
std::mutex sleeps;  // guards the carvers' and the writer's sleeps
std::condition_variable more, done;  // stars queued; masks in
int threads_wanted = 0;  // set_threads: 0 from the CPUs

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

int cpus() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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

// The masks are built on the stack, then copied into lines already claimed.
void compute(Job &j) {
  for (std::size_t b = 0; b < sizeof j.masks + 16; b += 64) claim_line(reinterpret_cast<const char *>(&j.masks) + b);
  const double R = step::mean_radius(j.s.k, j.s.i), A = step::arm_depth(j.s.i);
  carve::Masks m;
  j.fast = carve::star_masks(pool.isa, j.s.I, A, R, j.s.F, m);
  j.masks = m;
}

// Computes job n, which the caller has claimed, and tells the writer.
void carve_job(std::uint64_t n) {
  Job &j = pool.jobs[n % queue_len];
  compute(j);
  // No fence between the two: a full one would wait for the masks' stores
  // to drain, star after star. A wake-up lost to the reordering costs the
  // sleeping writer one timeout.
  j.ready.store(n + 1, std::memory_order_release);
  if (pool.waiting.load(std::memory_order_relaxed)) {
    { const std::lock_guard<std::mutex> g(sleeps); }
    done.notify_one();
  }
}

// Claims up to want of the first jobs below made that no one has taken:
// jobs n to n + count - 1. False when every one is taken.
bool claim(std::uint64_t made, std::uint64_t want, std::uint64_t &n, std::uint64_t &count) {
  n = pool.taken.load(std::memory_order_relaxed);
  while (n < made) {
    count = std::min(want, made - n);
    if (pool.taken.compare_exchange_weak(n, n + count, std::memory_order_relaxed)) return true;
  }
  return false;
}

// True once a job is queued and unclaimed, or the carvers are to stop.
bool work_or_stop() { return pool.taken.load() < pool.made.load() || pool.stop.load(); }

void carve_ahead() {
  for (;;) {
    // Consecutive stars, in order: the writer's next star comes first.
    if (std::uint64_t n, count; claim(pool.made.load(std::memory_order_acquire), carver_claim, n, count)) {
      for (std::uint64_t c = 0; c < count; ++c) carve_job(n + c);
      continue;
    }
    if (pool.stop.load()) return;
    int spin = 0;
    while (spin < carver_spins && !work_or_stop()) relax(), ++spin;
    if (spin < carver_spins) continue;
    // Counted as asleep before the last look, so a writer queueing stars
    // after it sees the count and wakes this carver.
    std::unique_lock<std::mutex> g(sleeps);
    pool.asleep.fetch_add(1);
    more.wait(g, work_or_stop);
    pool.asleep.fetch_sub(1);
  }
}

// Draws ahead until the queue holds depth stars, once it is down to half
// of that. The depth grows with the run up to the whole queue: deep, the
// carvers sleep less often; shallow, a short run ends with fewer stars
// carved for nothing.
void refill() {
  std::uint64_t m = wr.made;
  const std::uint64_t depth = std::min(queue_len, first_depth + wr.used / 8);
  if (m - wr.used > depth / 2) return;
  for (; m - wr.used < depth; ++m) {
    Job &j = pool.jobs[m % queue_len];
    do ++wr.looked;
    while (!draw_step(wr.look));
    j.s = wr.look;
    j.at = wr.looked;
  }
  wr.made = m;
  pool.made.store(m);
  if (pool.asleep.load() > 0) {
    { const std::lock_guard<std::mutex> g(sleeps); }  // each sleeper is asleep, or sees the stars
    more.notify_all();
  }
}

// Job u, the next in star order, with its masks in. While a carver works
// on it the writer carves the next job no one has taken, if any, rather
// than wait.
const Job &wait_for(std::uint64_t u) {
  Job &j = pool.jobs[u % queue_len];
  for (int spin = 0; j.ready.load(std::memory_order_acquire) != u + 1;) {
    if (std::uint64_t n, count; claim(wr.made, 1, n, count)) {
      compute(pool.jobs[n % queue_len]);
      pool.jobs[n % queue_len].ready.store(n + 1, std::memory_order_relaxed);
      continue;
    }
    if (++spin < writer_spins) {
      relax();
      continue;
    }
    // The carver that has it, held up, wakes the writer once it is done,
    // or the timeout does.
    std::unique_lock<std::mutex> g(sleeps);
    pool.waiting.store(true);
    done.wait_for(g, writer_nap, [&] { return j.ready.load() == u + 1; });
    pool.waiting.store(false);
  }
  return j;
}

}  // namespace

void set_threads(int n) { threads_wanted = std::max(n, 0); }

void input_read(std::size_t input) {
  if (ahead::on || input < carving_input || carve_star != carve_fast) return;
  const int threads = threads_wanted > 0 ? threads_wanted : std::min(cpus(), max_threads);
  if (threads < 2) return;
  carve::tables();  // built once here rather than raced for by the carvers
  pool.isa = carve::current_isa();
  wr.look = wr.last = stars;
  wr.looked = wr.advanced = wr.made = wr.used = wr.last_at = 0;
  for (Job &j : pool.jobs) j.ready.store(0, std::memory_order_relaxed);
  pool.taken.store(0);
  pool.made.store(0);
  pool.stop.store(false);
  refill();
  wr.next_at = pool.jobs[0].at;
  // A carver that cannot start leaves its stars to the others, or to the
  // writer: std::thread reports that only by throwing.
  try {
    wr.carvers.reserve(static_cast<std::size_t>(threads - 1));
    for (int c = 1; c < threads; ++c) {
      wr.carvers.emplace_back(carve_ahead);
#if defined(__linux__)
      pthread_setname_np(wr.carvers.back().native_handle(), "ringstar-carve");  // as top -H and /proc show it
#endif
    }
  } catch (const std::exception &) {
  }
  ahead::on = true;
}

void stop_carving() {
  if (!ahead::on) return;
  ahead::on = false;
  {
    const std::lock_guard<std::mutex> g(sleeps);
    pool.stop.store(true);
  }
  more.notify_all();
  for (std::thread &c : wr.carvers) c.join();
  wr.carvers.clear();
  // None of the advances after the last star places one: replayed, they
  // give the random source its state as the writer alone leaves it.
  stars = wr.last;
  for (std::uint64_t a = wr.last_at; a < wr.advanced; ++a) draw_step(stars);
}

void ahead::star_step() {
  if (++wr.advanced != wr.next_at) return;
  const std::uint64_t u = wr.used;
  const Job &j = wait_for(u);
  const int t = canvas.t;
  if (j.fast) {
    carve::write_masks(j.masks, t);
  } else {
    carve_literal(j.s.I, step::arm_depth(j.s.i), step::mean_radius(j.s.k, j.s.i), j.s.F, t);
  }
  open_centre(j.s.I, t);
  wr.last = j.s;
  wr.last_at = wr.advanced;
  wr.used = u + 1;
  refill();
  const Job &next = pool.jobs[wr.used % queue_len];
  wr.next_at = next.at;
  // Its masks and flags come from another core's cache, mostly carved
  // long since: asked for now, without waiting, they are in this one by
  // the advance that writes them, some sixteen rows on.
  for (std::size_t b = 0; b < sizeof next.masks + 16; b += 64)
    __builtin_prefetch(reinterpret_cast<const char *>(&next.masks) + b);
}

}  // namespace ringstar
