// Stars carved ahead of the canvas on other threads, for long runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "layout/carve/carve.h"
#include "layout/stars.h"

namespace ringstar {

struct Layout;

// Input bytes a run reads before carving threads pay for their start:
// some 12,000 stars ahead.
inline constexpr std::size_t carving_input = 16384;
// Threads a run may be given, the writer's included.
inline constexpr int max_threads_wanted = 64;
// Threads a run takes of itself, where there are the CPUs: the writer and
// three carvers; a fourth carver would wait on the writer.
inline constexpr int max_threads_taken = 4;

namespace ahead {

inline constexpr std::uint64_t queue_len = 1024;  // stars drawn ahead at most

// One placed star. The writer fills the first cache line and the carver
// the others, so neither's writes evict the lines the other reads.
struct alignas(64) Job {
  Stars s;  // the random source as the star step leaves it after placing the star
  std::uint64_t at;  // row advance it is placed at, from the first carved ahead
  alignas(64) carve::Masks masks;  // its cells, when fast
  bool fast;  // masks computed, else the plain loop carves it
  std::atomic<std::uint32_t> ready;  // job number + 1, modulo 2^32, once the masks are in
};

// The bit of Pool::taken that says the writer sleeps on a job's masks.
inline constexpr std::uint64_t writer_waits = std::uint64_t{1} << 63;

// What the writer and the carvers share, each counter on a cache line of
// its own, and what the writer's thread alone uses. Made when carving
// starts, in room the run's owner gives it. Threads sleep on the two
// bells, words that are rung (incremented) to wake them; no lock is taken.
struct Pool {
  Job jobs[queue_len];  // job j in jobs[j % queue_len]
  alignas(64) std::atomic<std::uint64_t> made{0};  // jobs queued
  // Jobs claimed, by a carver or by the writer, plus writer_waits while
  // the writer sleeps: a carver's claim after its last star sees it.
  alignas(64) std::atomic<std::uint64_t> taken{0};
  alignas(64) std::atomic<std::uint32_t> more{0};  // bell of the sleeping carvers: stars queued, or stop
  std::atomic<int> asleep{0};  // carvers asleep on more, or about to be
  std::atomic<bool> passed{false};  // a carver rang more for the next one, which has not woken yet
  alignas(64) std::atomic<std::uint32_t> done{0};  // bell of the writer asleep on a job's masks
  alignas(64) std::atomic<bool> stop{false};  // the run is over: carvers are to park
  carve::Isa isa;  // the set the masks are computed on
  // Between runs the carvers are parked: asleep on gen until the next run
  // starts them again, or until they are to return.
  alignas(64) std::atomic<std::uint32_t> gen{0};  // bell of the parked carvers: a new run, or quit
  std::atomic<bool> quit{false};  // parked carvers are to return
  alignas(64) std::atomic<int> parked{0};  // carvers parked since the run's stop
  std::atomic<std::uint32_t> idle{0};  // bell of the writer waiting for them to park

  // The writer's own.
  alignas(64) Stars look;  // the random source ahead of the canvas
  std::uint64_t looked = 0;  // row advances it has drawn
  std::uint64_t advanced = 0;  // row advances of the canvas
  std::uint64_t next_at = 0;  // the advance of the next star to write
  std::uint64_t queued = 0;  // jobs queued
  std::uint64_t used = 0;  // jobs written into the canvas
  Stars last;  // the random source after the last star written
  std::uint64_t last_at = 0;  // the advance it came at
  std::vector<std::thread> carvers;

  Pool();  // every job empty, their pages written once
};

// Counts a row advance while carvers run: true when a star belongs to it.
inline bool star_due(Pool &pool) { return ++pool.advanced == pool.next_at; }
// The star step while carvers run, at an advance star_due found a star
// for: the star written into the canvas in star order.
void star_step(Layout &L);

}  // namespace ahead

// A run's carving threads: none until the run has read enough input.
struct Carving {
  bool on = false;  // carvers run: the star step takes its stars from them
  bool declined = false;  // the run has read enough and carves alone: not asked again
  int wanted = 0;  // threads the run may use: 0 from the CPUs, 1 the writer alone, n the writer and n - 1 carvers
  ahead::Pool *pool = nullptr;  // in room, while carvers run or are parked
  void *room = nullptr;  // sizeof(ahead::Pool) bytes aligned as it, the run's owner's; null: the run carves alone
};

// Tells the layout that the run has read input bytes so far. Once that is
// enough to keep carving threads busy, and more than one thread may run,
// they start: the random source is drawn ahead of the canvas and the
// threads compute the masks of the stars it places.
void input_read(Layout &L, std::size_t input);
// Starts the carving threads now, whatever the input read, where more
// than one thread may run and they are not running yet.
void start_carving(Layout &L);
// Ends the run's carving, if on, and leaves the random source as the
// writer alone would have left it. The threads stay, parked, for the
// next run of the layout: a later input_read starts them again.
void stop_carving(Layout &L);
// Stops the carving and ends the threads, parked or not.
void end_carving(Layout &L);

// CPUs this process may use: its affinity mask, within its control
// group's CPU quota.
int usable_cpus();
// The CPUs' worth of time the control group quotas allow ("QUOTA PERIOD"
// in cpu.max, rounded up; "max" sets none) for the group that
// self_cgroup (as /proc/self/cgroup) names under root and every group
// above it: the least of them, or 0 when none is set or none can be read.
int quota_cpus(const char *self_cgroup, const char *root);

}  // namespace ringstar
