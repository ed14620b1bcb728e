// The random source and the star step that decides, at each row advance, whether a star is carved.
#pragma once

#include <cstdint>

#include "layout/canvas.h"
#include "layout/carve/carve.h"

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
float N(Stars &s, float a);

// Run once per row advance with the new generation row: maybe places a star.
void star_step(Layout &L);

// The draws of one row advance on s: the candidate column and, when a star
// is placed there, its parameters, leaving s as the star step leaves it.
// True when a star is placed. Placement depends on s alone, not on the
// canvas, so the draws can run ahead of it.
bool draw_step(Stars &s);
// The shape of the star s has just placed.
Star star_of(const Stars &s);
// Reopens the two centre-row cells of a star centred on column I carved
// at generation row t, so text shows inside it.
void open_centre(Canvas &cv, float I, int t);

}  // namespace ringstar
