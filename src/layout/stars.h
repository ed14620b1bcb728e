// The random source and the star step that decides, at each row advance, whether a star is carved.
#pragma once

#include <cstdint>

#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/star_math.h"

namespace ringstar {

// The random state and where the last star went. A fresh Stars is the
// state before the seed.
struct Stars {
  std::uint32_t d = 0;  // random state
  int n = 26;  // spacing counter: +2 per row advance, 0 when a star is placed
  int x = 40;  // centre column of the last star
  float I = 0;  // candidate centre column of this row advance
  float k = 0, i = 0, F = 0;  // parameters of the last star
};

// Advances the random state of s and returns a value in [0, a].
inline float N(Stars &s, float a) {
  s.d = step::next_state(s.d);
  return step::draw(a, s.d);
}

// Run once per row advance with the new generation row: maybe places a star.
void star_step(Layout &L);

// The draws of one row advance on s: the candidate column and, when a star
// is placed there, its parameters, leaving s as the star step leaves it.
// True when a star is placed. Placement depends on s alone, not on the
// canvas, so the draws can run ahead of it. Inline, for the loops that
// run it at every row advance: the star step and the draws ahead.
inline bool draw_step(Stars &s) {
  s.n += 2;
  s.I = step::candidate(N(s, 70));
  if (!step::placed(s.I, s.x, s.n)) return false;
  s.k = step::param_k(N(s, 2));
  s.i = step::param_i(N(s, 8), s.k);
  s.F = N(s, 4);
  s.x = static_cast<int>(s.I);
  s.n = 0;
  return true;
}
// The shape of the star s has just placed.
inline Star star_of(const Stars &s) {
  return {s.I, step::arm_depth(s.i), step::mean_radius(s.k, s.i), s.F};  // A 4.5 to 9.5, R 12 to 20
}
// Reopens the two centre-row cells of a star centred on column I carved
// at generation row t, so text shows inside it.
void open_centre(Canvas &cv, float I, int t);

}  // namespace ringstar
