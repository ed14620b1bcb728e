// Instruction sets the band carver comes in, and the carver on a chosen one.
#pragma once

namespace ringstar::carve {

// Plain scalar code, SSE2 (two doubles or four floats per instruction),
// AVX2 (four doubles or eight floats).
enum class Isa { scalar, sse2, avx2 };

// Whether this build and this CPU can run isa.
bool supported(Isa isa);
// The widest supported set, found once; carve_fast uses it.
Isa best_isa();
// The band carver on isa, which must be supported: the same cells on each.
void carve_with(Isa isa, float I, double A, double R, float F, int t);

}  // namespace ringstar::carve
