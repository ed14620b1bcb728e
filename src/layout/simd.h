// Which vector instruction sets this build may use; RINGSTAR_PORTABLE builds the plain paths only.
#pragma once

// The portable build leaves every SSE2 and AVX2 path out, so that x86
// machines test the code that other targets run.
#if defined(__SSE2__) && !defined(RINGSTAR_PORTABLE)
#include <emmintrin.h>
#define RINGSTAR_SSE2 1  // SSE2 paths built
#endif
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RINGSTAR_PORTABLE)
#include <immintrin.h>
#define RINGSTAR_X86 1  // AVX2 paths built, run where the CPU has AVX2
#endif
