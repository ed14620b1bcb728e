// The star carver: the plain loop, the band carver on each instruction set, and the choice between them.
#pragma once

#include <cstdint>

#include "layout/canvas.h"

namespace ringstar {

// One star's shape: centre column I, arm depth A, mean radius R, phase F.
// The star step draws I in [5, 75], A in [4.5, 9.5], R in [12, 20] and F
// in [0, 4]; A and R are worked in double precision, I and F in single.
struct Star {
  float I;  // centre column
  double A;  // arm depth
  double R;  // mean radius
  float F;  // phase
};

// Blanks the cells of star s in cv, centre row base t + 44, by the plain
// loop. Its domain is |I| <= 1000, |R| + |A| <= 100 and F finite, which
// holds every star the star step draws; outside it nothing is carved, and
// inside it cells that would fall above the canvas (a radius above about
// 88) are dropped.
void carve_literal(Canvas &cv, const Star &s, int t);

// A carver a run may use in place of the band carver: the plain loop, in
// a build configured with RINGSTAR_REFERENCE_CARVER for side-by-side
// timing, and whatever a test puts there.
using carver = void (*)(Canvas &cv, const Star &s, int t);
#ifdef RINGSTAR_REFERENCE_CARVER
inline constexpr carver default_carver = carve_literal;
#else
inline constexpr carver default_carver = nullptr;
#endif

}  // namespace ringstar

namespace ringstar::carve {

// Plain scalar code, SSE2 (two doubles or four floats per instruction),
// AVX2 (four doubles or eight floats), WebAssembly's simd128 (as SSE2).
enum class Isa { scalar, sse2, avx2, simd128 };
inline constexpr const char *isa_names[] = {"scalar", "sse2", "avx2", "simd128"};

// Whether this build and this CPU can run isa.
bool supported(Isa isa);
// The widest supported set, found once; runs use it unless told otherwise.
Isa best_isa();
// The band carver on isa, which must be supported: the same cells on each
// as the plain loop. It is star_masks, then write_masks, or the plain loop
// for the stars star_masks leaves to it.
void carve_with(Isa isa, Canvas &cv, const Star &s, int t);

// A star's cells as a 64-bit mask per row: bit b of row[k + 16] stands for
// column cb + b of the row k rows below the centre row, k from -15 to 14.
// They do not depend on where the star is carved, only on its shape.
struct Masks {
  int cb;  // trunc(I) - 31
  std::uint64_t row[32];  // by row offset + 16
};
// The bits of a row mask that fall in columns 0..78: the rest of a star
// is dropped, not wrapped.
inline std::uint64_t kept(const Masks &m) {
  std::uint64_t keep = ~std::uint64_t{0};
  if (m.cb < 0) keep <<= -m.cb;
  if (78 - m.cb < 63) keep &= ~std::uint64_t{0} >> (63 - (78 - m.cb));
  return keep;
}
// Computes the masks of the star carve_with(isa, cv, s, t) carves, for any
// t. Touches no shared state, so it may run on any thread. False for a
// star outside the band carver's domain, which the plain loop carves.
bool star_masks(Isa isa, const Star &s, Masks &m);
// Blanks the masks' cells in columns 0..78 of the canvas rows around the
// centre row (t + 44) mod 64, with the widest supported set, or with isa.
void write_masks(Canvas &cv, const Masks &m, int t);
void write_masks(Isa isa, Canvas &cv, const Masks &m, int t);

}  // namespace ringstar::carve
