// WebAssembly's 128-bit vector operations the simd128 carver uses: the real ones in a wasm SIMD build, plain lane-by-lane code elsewhere.
#pragma once

#include "layout/simd.h"

#if defined(RINGSTAR_SIMD128) && !defined(RINGSTAR_WASM_SIMD)
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#endif

namespace ringstar::simd128 {

#if defined(RINGSTAR_SIMD128) && !defined(RINGSTAR_WASM_SIMD)
// Off WebAssembly each operation is written out lane by lane with the
// result the WebAssembly instruction defines, so that the native tests run
// the simd128 carver's own sequence of operations against the plain one.
// Only the operations the carver uses are here, under their wasm names.
struct v128_t {
  alignas(16) unsigned char b[16];
};

// The helpers that move lanes between a vector and its values, and work
// on the values, touch only their own arguments and locals: an
// AddressSanitizer build leaves them unchecked (under it they made the
// simd128 carver twice as slow), while the loads and stores of memory
// below stay checked.
// The lanes of v as n values of type T, and back.
template <class T>
struct Lanes {
  static constexpr int n = 16 / sizeof(T);
  T x[n];
};
template <class T>
__attribute__((no_sanitize_address)) inline Lanes<T> lanes(v128_t v) {
  Lanes<T> l;
  std::memcpy(l.x, v.b, 16);
  return l;
}
template <class T>
__attribute__((no_sanitize_address)) inline v128_t vec(const Lanes<T> &l) {
  v128_t v;
  std::memcpy(v.b, l.x, 16);
  return v;
}
// Lane by lane: f applied to the lanes of a (and b) as T, giving lanes of U.
template <class U, class T, class F>
__attribute__((no_sanitize_address)) inline v128_t map(v128_t a, F f) {
  const Lanes<T> x = lanes<T>(a);
  Lanes<U> r{};
  for (int i = 0; i < Lanes<T>::n && i < Lanes<U>::n; ++i) r.x[i] = f(x.x[i]);
  return vec(r);
}
template <class U, class T, class F>
__attribute__((no_sanitize_address)) inline v128_t map2(v128_t a, v128_t b, F f) {
  const Lanes<T> x = lanes<T>(a), y = lanes<T>(b);
  Lanes<U> r{};
  for (int i = 0; i < Lanes<T>::n; ++i) r.x[i] = f(x.x[i], y.x[i]);
  return vec(r);
}
// A comparison's lane: all ones or all zeros.
template <class T>
inline T all(bool on) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "a comparison's lanes are signed integers");
  return on ? T{-1} : T{0};
}
// Truncation towards zero, saturated at the ends of int, 0 for NaN.
template <class F>
inline std::int32_t trunc_sat(F x) {
  if (x != x) return 0;
  if (x <= static_cast<F>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (x >= static_cast<F>(2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

inline v128_t wasm_v128_load(const void *p) {
  v128_t v;
  std::memcpy(v.b, p, 16);
  return v;
}
inline void wasm_v128_store(void *p, v128_t v) { std::memcpy(p, v.b, 16); }
// The low 8 bytes at p, the high ones zero.
inline v128_t wasm_v128_load64_zero(const void *p) {
  v128_t v{};
  std::memcpy(v.b, p, 8);
  return v;
}
inline v128_t wasm_v128_and(v128_t a, v128_t b) {
  return map2<std::uint8_t, std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x & y); });
}
inline v128_t wasm_v128_or(v128_t a, v128_t b) {
  return map2<std::uint8_t, std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x | y); });
}

inline v128_t wasm_i8x16_splat(std::int8_t a) {
  v128_t v;
  for (unsigned char &b : v.b) b = static_cast<unsigned char>(a);
  return v;
}
inline v128_t wasm_i8x16_eq(v128_t a, v128_t b) {
  return map2<std::int8_t, std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return all<std::int8_t>(x == y); });
}
// Bit i set where byte i's top bit is.
inline std::uint32_t wasm_i8x16_bitmask(v128_t a) {
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) m |= static_cast<std::uint32_t>(a.b[i] >> 7) << i;
  return m;
}

inline v128_t wasm_f32x4_splat(float a) { return vec(Lanes<float>{{a, a, a, a}}); }
inline v128_t wasm_f32x4_make(float a, float b, float c, float d) { return vec(Lanes<float>{{a, b, c, d}}); }
inline v128_t wasm_f32x4_add(v128_t a, v128_t b) { return map2<float, float>(a, b, [](float x, float y) { return x + y; }); }
inline v128_t wasm_f32x4_sub(v128_t a, v128_t b) { return map2<float, float>(a, b, [](float x, float y) { return x - y; }); }
inline v128_t wasm_f32x4_mul(v128_t a, v128_t b) { return map2<float, float>(a, b, [](float x, float y) { return x * y; }); }
// The pseudo-minimum and maximum: b < a ? b : a and a < b ? b : a.
inline v128_t wasm_f32x4_pmin(v128_t a, v128_t b) { return map2<float, float>(a, b, [](float x, float y) { return y < x ? y : x; }); }
inline v128_t wasm_f32x4_pmax(v128_t a, v128_t b) { return map2<float, float>(a, b, [](float x, float y) { return x < y ? y : x; }); }
inline v128_t wasm_f32x4_abs(v128_t a) { return map<float, float>(a, [](float x) { return std::fabs(x); }); }
inline v128_t wasm_f32x4_floor(v128_t a) { return map<float, float>(a, [](float x) { return std::floor(x); }); }
inline v128_t wasm_f32x4_gt(v128_t a, v128_t b) { return map2<std::int32_t, float>(a, b, [](float x, float y) { return all<std::int32_t>(x > y); }); }
inline v128_t wasm_f32x4_lt(v128_t a, v128_t b) { return map2<std::int32_t, float>(a, b, [](float x, float y) { return all<std::int32_t>(x < y); }); }
// Double lanes rounded to single in lanes 0 and 1, lanes 2 and 3 zero.
inline v128_t wasm_f32x4_demote_f64x2_zero(v128_t a) { return map<float, double>(a, [](double x) { return static_cast<float>(x); }); }

inline v128_t wasm_f64x2_splat(double a) { return vec(Lanes<double>{{a, a}}); }
inline v128_t wasm_f64x2_make(double a, double b) { return vec(Lanes<double>{{a, b}}); }
inline v128_t wasm_f64x2_add(v128_t a, v128_t b) { return map2<double, double>(a, b, [](double x, double y) { return x + y; }); }
inline v128_t wasm_f64x2_mul(v128_t a, v128_t b) { return map2<double, double>(a, b, [](double x, double y) { return x * y; }); }

inline v128_t wasm_i32x4_splat(std::int32_t a) { return vec(Lanes<std::int32_t>{{a, a, a, a}}); }
inline v128_t wasm_i32x4_add(v128_t a, v128_t b) {
  return map2<std::int32_t, std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return static_cast<std::int32_t>(x + y); });
}
inline v128_t wasm_i32x4_sub(v128_t a, v128_t b) {
  return map2<std::int32_t, std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return static_cast<std::int32_t>(x - y); });
}
// |x| with wrap-around: the smallest int stays itself.
inline v128_t wasm_i32x4_abs(v128_t a) {
  return map<std::int32_t, std::uint32_t>(a, [](std::uint32_t x) {
    return static_cast<std::int32_t>(x >> 31 ? 0u - x : x);
  });
}
inline v128_t wasm_i32x4_min(v128_t a, v128_t b) {
  return map2<std::int32_t, std::int32_t>(a, b, [](std::int32_t x, std::int32_t y) { return x < y ? x : y; });
}
inline v128_t wasm_i32x4_max(v128_t a, v128_t b) {
  return map2<std::int32_t, std::int32_t>(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? x : y; });
}
inline v128_t wasm_i32x4_trunc_sat_f32x4(v128_t a) { return map<std::int32_t, float>(a, trunc_sat<float>); }
// Double lanes truncated into int lanes 0 and 1, lanes 2 and 3 zero.
inline v128_t wasm_i32x4_trunc_sat_f64x2_zero(v128_t a) { return map<std::int32_t, double>(a, trunc_sat<double>); }
// Bit i set where lane i's top bit is.
inline std::uint32_t wasm_i32x4_bitmask(v128_t a) {
  const Lanes<std::uint32_t> l = lanes<std::uint32_t>(a);
  std::uint32_t m = 0;
  for (int i = 0; i < 4; ++i) m |= (l.x[i] >> 31) << i;
  return m;
}
inline std::int32_t wasm_i32x4_extract_lane(v128_t a, int i) { return lanes<std::int32_t>(a).x[i]; }
// Lanes 0 and 1 of a, then lanes 0 and 1 of b: the shuffle (0, 1, 4, 5).
inline v128_t wasm_i64x2_shuffle_low(v128_t a, v128_t b) {
  v128_t r;
  std::memcpy(r.b, a.b, 8);
  std::memcpy(r.b + 8, b.b, 8);
  return r;
}
// Int lanes narrowed to 16 and then 8 bits, saturated unsigned: a's lanes
// in bytes 0 to 3.
inline v128_t wasm_u8x16_narrow_i32x4(v128_t a) {
  const Lanes<std::int32_t> l = lanes<std::int32_t>(a);
  Lanes<std::uint8_t> r{};
  for (int i = 0; i < 4; ++i) {
    const std::int32_t x = l.x[i] < -32768 ? -32768 : l.x[i] > 32767 ? 32767 : l.x[i];
    r.x[i] = static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
  }
  return vec(r);
}
#elif defined(RINGSTAR_WASM_SIMD)
// The operations that wasm_simd128.h lacks under one name: the low halves
// of two vectors, and int lanes narrowed to bytes.
inline v128_t wasm_i64x2_shuffle_low(v128_t a, v128_t b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
inline v128_t wasm_u8x16_narrow_i32x4(v128_t a) {
  const v128_t h = wasm_i16x8_narrow_i32x4(a, a);
  return wasm_u8x16_narrow_i16x8(h, h);
}
#endif

}  // namespace ringstar::simd128
