// The star carver: the plain loop, the band carver on each instruction set, and the switch between them.
#pragma once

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
void carve_with(Isa isa, float I, double A, double R, float F, int t);

}  // namespace ringstar::carve
