// The byte encoder: one pointer-walking statement per input byte.
#include "generator/emitted.h"
#include "generator/generator.h"

namespace ringstar {

void head(RunState &R) {
  if (R.begun) return;
  R.begun = true;
  W(R, emitted::head_text);
}

void encode(RunState &R, int b) {
  Encoder &e = R.encoder;
  const emitted::Step s = emitted::step_for(e.p, b);
  e.v = s.v;
  e.q = s.q;
  const int from = e.y;
  W(R, "o(");
  // The operand with the higher index goes first, so the difference is b and not -b: going from
  // index 5 to 2 prints 3.
  if (e.p > e.q) {
    w(R, from);
    w(R, '-');
  }
  w(R, '(');
  // XOR with 20 swaps 'p' (112) and 'd' (100): the statement assigns one variable and subtracts
  // the other, which must keep its old address.
  e.y ^= 20;
  w(R, e.y);
  w(R, '=');
  w_run(R, '*', e.v);
  W(R, "(O**");
  w_run(R, '*', e.v);
  w(R, ')');
  w(R, from);
  w(R, ')');
  if (e.p <= e.q) {
    w(R, '-');
    w(R, from);
  }
  W(R, ");");
  e.p = e.q;
}

}  // namespace ringstar
