// The byte encoder: one pointer-walking statement per input byte.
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
}  // namespace

void head() { W(head_text); }

void encode(int b) {
  if (b == 0) {
    v = 512;
    q = p;
  } else {
    // Walk the ring from p until the element b before or after it.
    int e = p;
    for (int s = 1;; ++s) {
      e = (e * 9 + 9) % 512;
      if (p - e == b || e - p == b) {
        v = 512 - s;
        q = e;
        break;
      }
    }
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
