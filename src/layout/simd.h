// Which vector instruction sets this build may use; RINGSTAR_PORTABLE builds the plain paths only.
#pragma once

// The portable build leaves every SSE2, AVX2 and simd128 path out, so
// that x86 machines test the code that other targets run.
#if defined(__SSE2__) && !defined(RINGSTAR_PORTABLE)
#include <emmintrin.h>
#define RINGSTAR_SSE2 1  // SSE2 paths built
#endif
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RINGSTAR_PORTABLE)
#include <immintrin.h>
#define RINGSTAR_X86 1  // AVX2 paths built, run where the CPU has AVX2
#endif
// The simd128 paths run on WebAssembly's vector instructions where the
// build has them (-msimd128), and on plain code with the same results
// elsewhere (layout/carve/simd128.h), where only the tests choose them.
#if !defined(RINGSTAR_PORTABLE)
#define RINGSTAR_SIMD128 1  // simd128 paths built
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define RINGSTAR_WASM_SIMD 1  // on the real instructions
#endif
#endif
