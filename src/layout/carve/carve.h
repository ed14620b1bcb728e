// The star carver: the plain loop, the band carver on each instruction set, and the switch between them.
#pragma once

#include <cstdint>

namespace ringstar {

// Blanks the cells of one star centred on column I, centre row base t + 44,
// with mean radius R, arm depth A and phase F, by the plain loop. Its
// domain is |I| <= 1000, |R| + |A| <= 100 and F finite, which holds every
// star the star step draws (I in [5, 75], R in [12, 20], A in [4.5, 9.5],
// F in [0, 4]); outside it nothing is carved, and inside it cells that
// would fall above the canvas (a radius above about 88) are dropped.
void carve_literal(float I, double A, double R, float F, int t);
// The same cells as carve_literal, computed per row band instead of per step.
void carve_fast(float I, double A, double R, float F, int t);
// The carver the star step calls: carve_fast, or carve_literal in a build
// configured with RINGSTAR_REFERENCE_CARVER. Tests swap it to compare the two.
using carver = void (*)(float I, double A, double R, float F, int t);
extern carver carve_star;

}  // namespace ringstar

namespace ringstar::carve {

// Plain scalar code, SSE2 (two doubles or four floats per instruction),
// AVX2 (four doubles or eight floats).
enum class Isa { scalar, sse2, avx2 };
inline constexpr const char *isa_names[] = {"scalar", "sse2", "avx2"};

// Whether this build and this CPU can run isa.
bool supported(Isa isa);
// The widest supported set, found once; carve_fast uses it unless told otherwise.
Isa best_isa();
// Makes carve_fast run on isa from now on, if supported; for the test
// filter and the tests, which check every set on whole runs.
bool use_isa(Isa isa);
// The set carve_fast runs on.
Isa current_isa();
// The band carver on isa, which must be supported: the same cells on each.
// It is star_masks, then write_masks, or the plain loop for the stars
// star_masks leaves to it.
void carve_with(Isa isa, float I, double A, double R, float F, int t);

// A star's cells as a 64-bit mask per row: bit b of row[k + 16] stands for
// column cb + b of the row k rows below the centre row, k from -15 to 14.
// They do not depend on where the star is carved, only on its parameters.
struct Masks {
  int cb;  // trunc(I) - 31
  std::uint64_t row[32];  // by row offset + 16
};
// Computes the masks of the star carve_with(isa, I, A, R, F, t) carves, for
// any t. Touches no shared state, so it may run on any thread. False for a
// star outside the band carver's domain, which the plain loop carves.
bool star_masks(Isa isa, float I, double A, double R, float F, Masks &m);
// Blanks the masks' cells in columns 0..78 of the canvas rows around the
// centre row (t + 44) mod 64.
void write_masks(const Masks &m, int t);

}  // namespace ringstar::carve
