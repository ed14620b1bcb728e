// The random source and the star step that decides where holes go.
#include "layout/ahead.h"
#include "layout/canvas.h"
#include "layout/carve/carve.h"
#include "layout/stars.h"
#include "layout/star_math.h"

namespace ringstar {

Stars stars;

namespace {
float draw(Stars &s, float a) {
  s.d = step::next_state(s.d);
  return step::draw(a, s.d);
}
}  // namespace

float N(float a) { return draw(stars, a); }

bool draw_step(Stars &s) {
  s.n += 2;
  s.I = step::candidate(draw(s, 70));
  if (!step::placed(s.I, s.x, s.n)) return false;
  s.k = step::param_k(draw(s, 2));
  s.i = step::param_i(draw(s, 8), s.k);
  s.F = draw(s, 4);
  s.x = static_cast<int>(s.I);
  s.n = 0;
  return true;
}

void open_centre(float I, int t) {
  const int r0 = (t + 44) % ring_rows;
  const int cc = static_cast<int>(I);
  if (cc > 5) canvas.o[r0 * columns + cc - 3] = open_cell;
  if (cc <= 74) canvas.o[r0 * columns + cc + 2] = open_cell;
}

void star_step() {
  if (ahead::on) return ahead::star_step();
  Stars &s = stars;
  if (!draw_step(s)) return;
  const double R = step::mean_radius(s.k, s.i);  // 12 to 20
  const double A = step::arm_depth(s.i);  // 4.5 to 9.5
  carve_star(s.I, A, R, s.F, canvas.t);
  open_centre(s.I, canvas.t);
}

}  // namespace ringstar
