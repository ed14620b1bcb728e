// The byte encoder: one pointer-walking statement per input byte.
#include "generator/generator.h"
#include "generator/emitted.h"
#include "layout/canvas.h"

namespace ringstar {

Encoder encoder;

void head() { W(emitted::head_text); }

void encode(int b) {
  Encoder &e = encoder;
  const emitted::Step s = emitted::step_for(e.p, b);
  e.v = s.v;
  e.q = s.q;
  const int from = e.y;
  W("o(");
  if (e.p > e.q) {
    w(from);
    w('-');
  }
  w('(');
  e.y ^= 20;
  w(e.y);
  w('=');
  w_run('*', e.v);
  W("(O**");
  w_run('*', e.v);
  w(')');
  w(from);
  w(')');
  if (e.p <= e.q) {
    w('-');
    w(from);
  }
  W(");");
  e.p = e.q;
}

}  // namespace ringstar
