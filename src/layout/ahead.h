// Stars carved ahead of the canvas on the other CPUs, for long runs.
#pragma once

#include <cstddef>

namespace ringstar {

// Threads a run may use for the layout: 0 (the default) takes them from
// the CPUs this process may run on, as many as keep the writer busy; 1
// keeps the writer alone; n > 1 is the writer and n - 1 carving threads.
void set_threads(int n);
// Input bytes a run reads before carving threads pay for their start:
// some 12,000 stars ahead.
inline constexpr std::size_t carving_input = 16384;

// Tells the layout that the run has read input bytes so far. Once that is
// enough to keep carving threads busy, and more than one thread may run,
// they start: the random source is drawn ahead of the canvas and the
// threads compute the masks of the stars it places.
void input_read(std::size_t input);
// Ends the carving threads, if they run, and leaves the random source as
// the writer alone would have left it.
void stop_carving();

// Carving threads for one run: they end, at the latest, with the scope.
struct CarvingScope {
  CarvingScope() = default;
  CarvingScope(const CarvingScope &) = delete;
  CarvingScope &operator=(const CarvingScope &) = delete;
  ~CarvingScope() { stop_carving(); }
};

namespace ahead {
extern bool on;  // carving threads run: the star step takes its stars from them
// The star step while they run: the star that belongs to this row
// advance, if any, written into the canvas in star order.
void star_step();
}  // namespace ahead

}  // namespace ringstar
