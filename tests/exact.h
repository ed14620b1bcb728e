// Exact binary fractions with explicit round-to-nearest-even, for references apart from float hardware.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace exact {

// A signed 128-bit integer in two 64-bit words, two's complement, with
// the few operations below: the same on every target, 32-bit ones too,
// which have no built-in 128-bit type.
struct i128 {
  std::uint64_t hi = 0, lo = 0;

  constexpr i128() = default;
  constexpr i128(std::int64_t v) : hi(v < 0 ? ~std::uint64_t{0} : 0), lo(static_cast<std::uint64_t>(v)) {}  // NOLINT
  constexpr i128(std::uint64_t h, std::uint64_t l) : hi(h), lo(l) {}

  constexpr bool negative() const { return static_cast<std::int64_t>(hi) < 0; }
  explicit constexpr operator std::uint64_t() const { return lo; }
  explicit constexpr operator std::int64_t() const { return static_cast<std::int64_t>(lo); }

  friend constexpr i128 operator+(i128 a, i128 b) {
    const std::uint64_t low = a.lo + b.lo;
    return {a.hi + b.hi + (low < a.lo), low};
  }
  friend constexpr i128 operator-(i128 a) { return i128{~a.hi, ~a.lo} + i128{1}; }
  friend constexpr i128 operator-(i128 a, i128 b) { return a + -b; }
  friend constexpr i128 operator&(i128 a, i128 b) { return {a.hi & b.hi, a.lo & b.lo}; }
  friend constexpr i128 operator<<(i128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.lo << (n - 64), 0};
    return {a.hi << n | a.lo >> (64 - n), a.lo << n};
  }
  friend constexpr i128 operator>>(i128 a, int n) {  // arithmetic: the sign fills in
    const auto shi = static_cast<std::int64_t>(a.hi);
    if (n == 0) return a;
    if (n >= 64) return {static_cast<std::uint64_t>(shi >> 63), static_cast<std::uint64_t>(shi >> (n - 64 > 63 ? 63 : n - 64))};
    return {static_cast<std::uint64_t>(shi >> n), a.lo >> n | a.hi << (64 - n)};
  }
  // The low 128 bits of the product, from 32-bit pieces of the low words.
  friend constexpr i128 operator*(i128 a, i128 b) {
    const std::uint64_t a0 = a.lo & 0xFFFFFFFFu, a1 = a.lo >> 32, b0 = b.lo & 0xFFFFFFFFu, b1 = b.lo >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const std::uint64_t low = (mid << 32) | (p00 & 0xFFFFFFFFu);
    const std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32) + a.hi * b.lo + a.lo * b.hi;
    return {high, low};
  }
  friend constexpr bool operator==(i128 a, i128 b) { return a.hi == b.hi && a.lo == b.lo; }
  friend constexpr bool operator<(i128 a, i128 b) {
    return a.hi != b.hi ? static_cast<std::int64_t>(a.hi) < static_cast<std::int64_t>(b.hi) : a.lo < b.lo;
  }
  friend constexpr bool operator>(i128 a, i128 b) { return b < a; }
  i128 &operator++() { return *this = *this + i128{1}; }
};

// Quotient and remainder of u >= 0 by den > 0, a bit at a time.
inline void divide(i128 u, std::int64_t den, i128 &q, i128 &rest) {
  q = 0;
  std::uint64_t r = 0;
  const auto d = static_cast<std::uint64_t>(den);
  for (int bit = 127; bit >= 0; --bit) {
    const bool top = r >> 63;  // r * 2 would overflow: it is then above d
    r = r << 1 | ((bit >= 64 ? u.hi >> (bit - 64) : u.lo >> bit) & 1);
    q = q << 1;
    if (top || r >= d) r -= d, q = q + i128{1};
  }
  rest = static_cast<std::int64_t>(r);
}

inline int bit_length(i128 m) {
  if (m.negative()) m = -m;
  if (m.hi != 0) return 128 - __builtin_clzll(m.hi);
  return m.lo != 0 ? 64 - __builtin_clzll(m.lo) : 0;
}

// The value m * 2^e, exactly. Operations are exact; rounding happens only
// where a reference asks for it, by hand, to 24 or 53 significant bits.
struct Num {
  i128 m = 0;  // mantissa, any sign
  int e = 0;  // exponent of its last bit
};

// Trailing zero bits moved into the exponent, so mantissas stay short.
inline Num norm(Num x) {
  if (x.m == 0) return {0, 0};
  const auto low = static_cast<std::uint64_t>(x.m);
  const int zeros = low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<std::uint64_t>(x.m >> 64));
  return {x.m >> zeros, x.e + zeros};
}

inline Num of_int(std::int64_t v) { return norm({v, 0}); }

// A finite double (or float) as it stands: 53 bits of mantissa at most.
inline Num of(double v) {
  if (v == 0) return {0, 0};
  int ex;
  const double frac = std::frexp(v, &ex);  // v = frac * 2^ex, 0.5 <= |frac| < 1
  return norm({static_cast<std::int64_t>(std::ldexp(frac, 53)), ex - 53});
}

// Exact product; operands of up to 63 bits each.
inline Num mul(Num a, Num b) {
  if (bit_length(a.m) + bit_length(b.m) > 126) std::abort();
  return norm({a.m * b.m, a.e + b.e});
}

inline Num scale(Num a, int by) { return {a.m, a.e + by}; }  // a * 2^by
inline Num neg(Num a) { return {-a.m, a.e}; }

// Exact sum for operands of up to 60 bits. When one is below 2^-64 of the
// other it only decides rounding as a sticky bit below everything else, so
// it is replaced by a smaller number of the same sign that fits beside it.
inline Num add(Num a, Num b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  if (bit_length(a.m) > 60 || bit_length(b.m) > 60) std::abort();
  const int top_a = bit_length(a.m) + a.e, top_b = bit_length(b.m) + b.e;
  if (top_b < top_a - 64) b = {b.m < 0 ? -1 : 1, top_a - 120};
  if (top_a < top_b - 64) a = {a.m < 0 ? -1 : 1, top_b - 120};
  const int e = a.e < b.e ? a.e : b.e;
  const i128 ma = a.m << (a.e - e), mb = b.m << (b.e - e);
  return norm({ma + mb, e});
}
inline Num sub(Num a, Num b) { return add(a, neg(b)); }

// x rounded to bits significant bits, ties to the even neighbour.
inline Num round(Num x, int bits) {
  const int len = bit_length(x.m);
  if (len <= bits) return x;
  const int drop = len - bits;
  const bool minus = x.m < 0;
  const i128 u = minus ? -x.m : x.m;
  i128 q = u >> drop;
  const i128 rest = u & ((i128{1} << drop) - 1), half = i128{1} << (drop - 1);
  if (rest > half || (rest == half && (q & 1) == 1)) ++q;
  return norm({minus ? -q : q, x.e + drop});
}
inline Num single(Num x) { return round(x, 24); }
inline Num dbl(Num x) { return round(x, 53); }

// True when rounding x to bits bits falls exactly halfway between two neighbours.
inline bool is_tie(Num x, int bits) {
  const int len = bit_length(x.m);
  return len == bits + 1;  // normalised: the one bit below the kept ones is its last
}

// x / den rounded to bits bits, den a positive integer: the quotient is
// taken to bits + 2 bits at least and a sticky bit stands for the remainder.
inline Num div_round(Num x, std::int64_t den, int bits) {
  if (x.m == 0) return x;
  const bool minus = x.m < 0;
  const i128 u = minus ? -x.m : x.m;
  const int shift = bits + 4 + bit_length(den) - bit_length(u);
  const i128 wide = shift > 0 ? u << shift : u;
  const int e = x.e - (shift > 0 ? shift : 0);
  i128 q, rest;
  divide(wide, den, q, rest);
  const Num sticky = norm({(q * 2 + (rest != 0)) * (minus ? -1 : 1), e - 1});
  return round(sticky, bits);
}

// Integer part, toward zero.
inline std::int64_t trunc(Num x) {
  if (x.e >= 0) return static_cast<std::int64_t>(x.m << x.e);
  const bool minus = x.m < 0;
  const i128 u = minus ? -x.m : x.m;
  const i128 whole = -x.e >= 127 ? 0 : u >> -x.e;
  return static_cast<std::int64_t>(minus ? -whole : whole);
}

// Comparison: negative, zero or positive as a is below, equal to or above b.
inline int compare(Num a, Num b) {
  const Num d = sub(a, b);
  return d.m < 0 ? -1 : d.m > 0 ? 1 : 0;
}

// Back to hardware numbers; exact for values already rounded to their width.
inline double to_double(Num x) {
  if (bit_length(x.m) > 53) std::abort();
  return std::ldexp(static_cast<double>(static_cast<std::int64_t>(x.m)), x.e);
}
inline float to_float(Num x) {
  if (bit_length(x.m) > 24) std::abort();
  return static_cast<float>(to_double(x));
}

}  // namespace exact
