// The byte encoder: one pointer-walking statement per input byte.
#include <array>
#include <cstdint>

#include "generator/generator.h"
#include "layout/layout.h"

namespace ringstar {

int p = 0;
int q = 0;
int v = 0;
int y = 'p';

namespace {
constexpr const char *head_text =
    "#include<stdio.h>typedef int O;void o(O _){putchar(_);}O main(){O*_[512],"
    "**p=_,**d,b,q;for(b=0;b++<512;p=_+q)_[q=(p-_+1)*9%512]=(O*)p;";

void stars(int count) { w_run('*', count); }

// Position of each ring index on the successor cycle from 0:
// position[succ(c)] = position[c] + 1 (mod 512). The successor visits all
// 512 indices in one cycle, so every index has exactly one position.
constexpr std::array<std::int16_t, 512> position = [] {
  std::array<std::int16_t, 512> at{};
  for (int c = 0, s = 0; s < 512; c = (c * 9 + 9) % 512, ++s) at[c] = static_cast<std::int16_t>(s);
  return at;
}();

// Steps from ring index from to ring index to along the successor: 1..511
// for to != from.
int steps_between(int from, int to) { return (position[to] - position[from] + 512) % 512; }
}  // namespace

void head() { W(head_text); }

void encode(int b) {
  if (b == 0) {
    v = 512;
    q = p;
  } else {
    // The walk from p stops at the first of p - b and p + b it reaches.
    // Each step reaches one index and the two differ, so the walk's order
    // of tests at a step never matters: the candidate with fewer steps wins.
    // At least one lies in 0..511, since b < 256.
    int best = 512;
    if (p - b >= 0) best = steps_between(p, p - b), q = p - b;
    if (p + b < 512 && steps_between(p, p + b) < best) best = steps_between(p, p + b), q = p + b;
    v = 512 - best;
  }
  const int from = y;
  W("o(");
  if (p > q) {
    w(from);
    w('-');
  }
  w('(');
  y ^= 20;
  w(y);
  w('=');
  stars(v);
  W("(O**");
  stars(v);
  w(')');
  w(from);
  w(')');
  if (p <= q) {
    w('-');
    w(from);
  }
  W(");");
  p = q;
}

void reset_encoder() {
  p = 0;
  q = 0;
  v = 0;
  y = 'p';
}

}  // namespace ringstar
