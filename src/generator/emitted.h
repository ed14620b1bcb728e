// The emitted program's fixed texts and the ring walk its statements make, shared by the filter and the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace ringstar::emitted {

// The head: the includes, the printer o, and the loop that links the 512
// elements of _ into a ring, each holding the address of its predecessor.
inline constexpr char head_text[] =
    "#include<stdio.h>typedef int O;void o(O _){putchar(_);}O main(){O*_[512],"
    "**p=_,**d,b,q;for(b=0;b++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;";
inline constexpr char filler[] = "{;}";  // written until "return" fits in one row
inline constexpr char trailer[] = "return+0;}\n";  // ends main; its line feed is the last character

inline constexpr int ring = 512;  // elements in the ring

// The successor the head's loop links by: one cycle through all 512
// indices, since 9 is odd and 9 - 1 is a multiple of 4.
constexpr int succ(int c) { return (c * 9 + 9) % ring; }

// Position of each ring index on the successor cycle from 0:
// position[succ(c)] = position[c] + 1 (mod 512), and its inverse.
struct Cycle {
  std::array<std::int16_t, ring> position{}, index{};
};
inline constexpr Cycle cycle = [] {
  Cycle cy;
  for (int c = 0, s = 0; s < ring; c = succ(c), ++s) cy.position[c] = static_cast<std::int16_t>(s), cy.index[s] = static_cast<std::int16_t>(c);
  return cy;
}();

// Steps from index from to index to along the successor: 1..511 for to != from.
constexpr int steps_between(int from, int to) { return (cycle.position[to] - cycle.position[from] + ring) % ring; }

// The element v dereferences reach from index from: each dereference goes
// one step back, so v of them go 512 - v steps forward.
constexpr int walk(int from, int v) { return cycle.index[(cycle.position[from] + ring - v % ring) % ring]; }

// The statement for byte b from index p: the dereference count v and the
// index q reached. The search steps along the successor from p and stops
// at the first of p - b and p + b; each step reaches one index and the two
// differ, so the candidate with fewer steps wins. At least one lies in
// 0..511, since b < 256. A NUL byte walks the whole ring back to p.
struct Step {
  int v, q;  // dereferences, index reached
};
constexpr Step step_for(int p, int b) {
  if (b == 0) return {ring, p};
  int best = ring, q = p;
  if (p - b >= 0) best = steps_between(p, p - b), q = p - b;
  if (p + b < ring && steps_between(p, p + b) < best) best = steps_between(p, p + b), q = p + b;
  return {ring - best, q};
}

}  // namespace ringstar::emitted
