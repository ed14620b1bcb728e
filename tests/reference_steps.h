// The draw's and a star's steps computed exactly and rounded by hand: the tests' references.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "exact.h"

namespace reference {

using exact::dbl;
using exact::Num;
using exact::of;
using exact::single;

// The doubles nearest 0.05 and 0.1, and the float nearest -0.05, from the fractions.
inline const Num c05 = exact::div_round(exact::of_int(1), 20, 53);
inline const Num c01 = exact::div_round(exact::of_int(1), 10, 53);
inline const Num B0 = exact::div_round(exact::of_int(-1), 20, 24);

// The state update in 64-bit integers; the draw rounds the state, then the product.
inline std::uint32_t ref_state(std::uint32_t d) {
  return static_cast<std::uint32_t>((std::uint64_t{d} + 1) * 1103515245u % (std::uint64_t{1} << 30));
}
// The state from which the next draw lands on state. The multiplier is odd,
// so it has an inverse modulo 2^32, found by Newton's iteration.
inline constexpr std::uint32_t multiplier_inverse = [] {
  std::uint32_t inv = 1103515245u;
  for (int j = 0; j < 5; ++j) inv *= 2u - 1103515245u * inv;
  return inv;
}();
static_assert(multiplier_inverse * 1103515245u == 1u);
inline std::uint32_t state_before(std::uint32_t state) { return state * multiplier_inverse - 1u; }
inline Num ref_scaled(float a, std::uint32_t d) { return single(exact::mul(of(a), single(exact::of_int(d)))); }
inline float ref_draw(float a, std::uint32_t d) { return exact::to_float(exact::scale(ref_scaled(a, d), -30)); }

// Star parameters, accumulator, radius and angle steps.
inline float ref_sum(float a, float b) { return exact::to_float(single(exact::add(of(a), of(b)))); }
inline float ref_next_B(float B) { return exact::to_float(single(dbl(exact::add(of(B), c05)))); }
inline float ref_next_radius(float r) { return exact::to_float(single(dbl(exact::add(of(r), c01)))); }
inline double ref_theta(float B) { return exact::to_double(exact::div_round(of(B), 5, 24)); }

inline float ref_boundary(float F, float B, double A, double R) {
  const double angle = exact::to_double(single(exact::add(of(F), of(B))));
  const Num product = dbl(exact::mul(of(std::sin(angle)), of(A)));
  return exact::to_float(single(dbl(exact::add(product, of(R)))));
}

// Column, vertical offset and ring row of one radius step.
inline std::int64_t ref_column(float r, double c, float I) {
  return exact::trunc(dbl(exact::add(dbl(exact::mul(of(r), of(c))), of(I))));
}
inline float ref_yoff(float r, double s) { return exact::to_float(single(dbl(exact::mul(of(r), of(s))))); }
inline std::int64_t ref_row(int base, float yoff) {
  return exact::trunc(dbl(exact::add(exact::of_int(base), exact::scale(of(yoff), -1)))) % 64;
}

// The placement test: e, e * e and the sum each rounded to single.
inline bool ref_placed(float I, int x, int n) {
  const Num e = single(exact::sub(of(I), exact::of_int(x)));
  const Num sum = single(exact::add(single(exact::mul(e, e)), exact::of_int(std::int64_t{n} * n)));
  return n > 30 && exact::compare(sum, exact::of_int(1600)) > 0;
}

// The reference radii, all steps a carver can take and a few past them.
inline std::vector<float> ref_radii() {
  std::vector<float> r = {0};
  while (r.size() < 330) r.push_back(ref_next_radius(r.back()));
  return r;
}

// The accumulator of each of the 642 passes, B[0] the first.
inline std::vector<float> ref_B() {
  std::vector<float> B;
  float b = exact::to_float(B0);
  while (B.size() < 642) B.push_back(b = ref_next_B(b));
  return B;
}

}  // namespace reference
