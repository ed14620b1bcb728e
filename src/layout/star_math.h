// The arithmetic of the random draw and of one star, step by step, each in its own precision.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "layout/canvas.h"

// The rounding contract. Every float and double operation of the draw and
// of a star rounds to its own precision, one operation at a time: a fused
// multiply-add or a reassociated sum moves cells (the column of radius
// 0x1.9b3334p+3f along cos 0x1.3ec13e227ce3ep-4 from I = 7 is 8 rounded
// step by step and 7 fused). So wider evaluation, value-changing
// optimisation and contraction are refused or turned off here; GCC has no
// pragma for contraction and is held to -ffp-contract=off by the build,
// which the quick suite checks.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "ringstar needs FLT_EVAL_METHOD 0: the picture depends on every float and double operation rounding to its own precision (on 32-bit x86 compile with -msse2 -mfpmath=sse)"
#endif
#if defined(__FAST_MATH__)
#error "ringstar cannot be built with -ffast-math or -Ofast: the picture depends on exact IEEE rounding"
#endif
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// Every function here is one rounding step or a short fixed chain of them.
// The picture depends on each rounding, so float and double stand exactly
// where the step rounds to single or works in double precision; the star
// step, both carvers and the carver tables all take their values from here.
namespace ringstar::step {

// Random state after one draw: (d + 1) * 1103515245 modulo 2^32, low 30 bits.
inline constexpr std::uint32_t multiplier = 1103515245u;  // odd, so the step can be run backwards
inline constexpr std::uint32_t state_mask = 0x3FFFFFFFu;  // the 30 bits kept
inline std::uint32_t next_state(std::uint32_t d) { return ((d + 1) * multiplier) & state_mask; }

// The draw's value in [0, a] for the new state: single(a * single(d)) * 2^-30,
// the last product exact. States near 2^30 round up to it and give a.
inline float draw(float a, std::uint32_t d) {
  const float scaled = a * static_cast<float>(d);  // single(a * single(d))
  return scaled * 0x1p-30f;
}

// Candidate centre column from the draw N(70): single(N(70) + 5).
inline float candidate(float n70) { return n70 + 5; }

// Whether a star goes at candidate I, x the last centre and n the spacing:
// n > 30 and single(single(e * e) + single(n * n)) > 1600, e = single(I - x).
inline bool placed(float I, int x, int n) {
  const float e = I - static_cast<float>(x);
  return n > 30 && e * e + static_cast<float>(n * n) > 1600;
}

// Star parameters from the draws N(2) and N(8).
inline float param_k(float n2) { return n2 + 1; }  // single(N(2) + 1)
inline float param_i(float n8, float k) { return n8 + (12 - k); }  // single(N(8) + single(12 - k))
inline double mean_radius(float k, float i) { return static_cast<double>(k + i); }  // double(single(k + i))
inline double arm_depth(float i) { return static_cast<double>(i) * 0.5; }  // double(i) * 0.5, exact

// Boundary accumulator: starts at the float nearest -0.05, and each pass
// adds the double 0.05 to it in double precision and rounds to single.
inline constexpr float B_start = -0.05f;
inline float next_B(float B) { return static_cast<float>(static_cast<double>(B) + 0.05); }

// Boundary of a pass: single(sin(double(single(F + B))) * A + R), in double.
inline float boundary(float F, float B, double A, double R) {
  return static_cast<float>(std::sin(static_cast<double>(F + B)) * A + R);
}

// Direction of a pass: double(single(B / 5)), the division in single.
inline double theta(float B) { return static_cast<double>(B / 5); }

// Sine and cosine of a direction theta, both in double precision.
struct Direction {
  double s, c;  // sin theta, cos theta
};
inline Direction direction(double theta) { return {std::sin(theta), std::cos(theta)}; }

// Radius steps: from 0, add the double 0.1 in double and round to single.
inline float next_radius(float r) { return static_cast<float>(static_cast<double>(r) + 0.1); }

// Column of radius r along a direction with cosine c: trunc(double(r) * c +
// double(I)), both operations in double. Values in (-1, 0) give column 0.
inline int column(float r, double c, float I) {
  return static_cast<int>(static_cast<double>(r) * c + static_cast<double>(I));
}

// Vertical offset of radius r along a direction with sine s: single(double(r) * s).
inline float yoff(float r, double s) { return static_cast<float>(static_cast<double>(r) * s); }

// Ring row of a cell with offset yoff from centre row base (t + 44, so the
// sum stays positive): trunc(double(base) + double(yoff) * 0.5) mod 64.
inline int row(int base, float yoff) {
  return static_cast<int>(static_cast<double>(base) + static_cast<double>(yoff) * 0.5) % ring_rows;
}

}  // namespace ringstar::step
