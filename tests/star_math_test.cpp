// Each rounding step of the draw and of a star against exact arithmetic rounded by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exact.h"
#include "reference_steps.h"
#include "layout/layout.h"
#include "layout/star_math.h"

namespace {

namespace step = ringstar::step;
using exact::Num;

std::string hex(double v) {
  std::ostringstream s;
  s << std::hexfloat << v;
  return s.str();
}

// Disagreements of one step with its reference: the first few in full, then a count.
class Misses {
 public:
  explicit Misses(const char *step) : step_(step) {}
  ~Misses() {
    if (count_ > shown) ADD_FAILURE() << step_ << ": " << count_ << " cases differ in all";
  }
  Misses(const Misses &) = delete;
  Misses &operator=(const Misses &) = delete;
  void add(const std::string &what) {
    if (++count_ <= shown) ADD_FAILURE() << step_ << ": " << what;
  }

 private:
  static constexpr int shown = 5;
  const char *step_;
  int count_ = 0;
};

using namespace reference;

// States whose float conversion rounds or ties, states near 2^30, and
// states where 70 * single(d) ties in single precision (the other ranges
// are powers of two, whose products are exact).
std::vector<std::uint32_t> draw_states() {
  std::vector<std::uint32_t> states = {0, 1, 2, 29773421, 73984214, 0xFFFFFF, 0x1000000, 0x1000001, 0x1000003,
                                       0x1000002, 0x2000006, 0x2000002, 0x3FFFFFFF, 0x3FFFFFE0, 0x3FFFFFDF,
                                       0x3FFFFFC0, 0x3FFFFFA0, 0x3FFFFF9F, 0x3FFFFF80, 0x20000000, 0x2ABCDEF1};
  int ties = 0;
  for (std::uint32_t d = 0x2A000001; ties < 24 && d < 0x2A100000; ++d)
    if (exact::is_tie(exact::mul(of(70), single(exact::of_int(d))), 24)) states.push_back(d), ++ties;
  EXPECT_EQ(ties, 24) << "too few ties of 70 * single(d)";
  std::mt19937 gen(30);
  for (int n = 0; n < 20000; ++n) states.push_back(gen() & 0x3FFFFFFF);
  return states;
}

TEST(StarMath, StateUpdateIsTheCongruenceModulo2To30) {
  Misses misses("next_state");
  std::uint32_t d = 0;
  for (std::uint32_t want : {29773421u, 73984214u, 82224523u}) {
    d = step::next_state(d);
    EXPECT_EQ(d, want);
  }
  std::mt19937 gen(31);
  for (int n = 0; n < 20000; ++n) {
    const std::uint32_t s = n < 4 ? 0xFFFFFFFFu - n : static_cast<std::uint32_t>(gen());
    if (step::next_state(s) != ref_state(s)) misses.add("state " + std::to_string(s));
  }
}

// Both the step and the draw N itself, aimed at each state in turn.
TEST(StarMath, DrawRoundsTheStateThenTheProduct) {
  Misses misses("draw");
  for (std::uint32_t s : draw_states())
    for (float a : {70.0f, 2.0f, 8.0f, 4.0f}) {
      const float want = ref_draw(a, s);
      if (step::draw(a, s) != want) misses.add("a " + hex(a) + " state " + std::to_string(s));
      ringstar::Stars st;
      st.d = state_before(s);
      const float got = ringstar::N(st, a);
      if (got != want || st.d != s)
        misses.add("N(" + hex(a) + ") onto state " + std::to_string(s) + ": " + hex(got) + ", want " + hex(want));
    }
}

// I, k, i, R and A from drawn values, the ends of the draws' ranges and
// values next to them, each step fed the reference result of the last.
TEST(StarMath, StarParametersRoundAsStated) {
  std::vector<float> n70s = {0, 70, std::nextafter(70.0f, 0.0f), 1e-7f}, n2s = {0, 2, std::nextafter(2.0f, 0.0f)},
                     n8s = {0, 8, std::nextafter(8.0f, 0.0f), 0x1p-20f};
  for (std::uint32_t s : draw_states()) {
    n70s.push_back(ref_draw(70, s)), n2s.push_back(ref_draw(2, s)), n8s.push_back(ref_draw(8, s));
  }
  Misses misses("star parameters");
  for (float n70 : n70s)
    if (step::candidate(n70) != ref_sum(n70, 5)) misses.add("I from N(70) = " + hex(n70));
  for (std::size_t j = 0; j < n2s.size(); ++j) {
    const float n2 = n2s[j], n8 = n8s[j % n8s.size()];
    const float k = ref_sum(n2, 1);
    if (step::param_k(n2) != k) misses.add("k from N(2) = " + hex(n2));
    const float i = ref_sum(n8, ref_sum(12, -k));
    if (step::param_i(n8, k) != i) misses.add("i from N(8) = " + hex(n8) + ", k = " + hex(k));
    if (step::mean_radius(k, i) != static_cast<double>(ref_sum(k, i)))
      misses.add("R from k = " + hex(k) + ", i = " + hex(i));
    if (step::arm_depth(i) != exact::to_double(exact::scale(of(i), -1))) misses.add("A from i = " + hex(i));
  }
}

// The placement test near its boundary, where e or e * e round onto it.
TEST(StarMath, PlacementComparesTheRoundedSum) {
  struct Case {
    float I;
    int x, n;
  };
  std::vector<Case> cases;
  for (float I : {64.0f, 16.0f, 40.0f, 75.0f, 5.0f})
    for (float near : {I, std::nextafter(I, 0.0f), std::nextafter(I, 100.0f)})
      for (int n : {30, 32, 34, 40, 42}) cases.push_back({near, 40, n});
  cases.push_back({75, 75, 42}), cases.push_back({75, 75, 40});
  std::mt19937 gen(32);
  for (int m = 0; m < 20000; ++m) {
    const int x = 5 + static_cast<int>(gen() % 71), n = 32 + 2 * static_cast<int>(gen() % 5);
    const double reach = std::sqrt(1600.0 - n * n);  // the candidate columns on the boundary
    const float I = static_cast<float>(x + (gen() % 2 ? reach : -reach));
    for (float near : {I, std::nextafter(I, 0.0f), std::nextafter(I, 100.0f)}) cases.push_back({near, x, n});
  }
  Misses misses("placed");
  for (const Case &c : cases)
    if (step::placed(c.I, c.x, c.n) != ref_placed(c.I, c.x, c.n))
      misses.add("I " + hex(c.I) + " x " + std::to_string(c.x) + " n " + std::to_string(c.n));
}

// All 642 passes: the accumulator step from the reference value of the
// pass before, the chain of steps itself, and the angle of each pass.
TEST(StarMath, AccumulatorAndAngleOfEveryPass) {
  EXPECT_EQ(step::B_start, exact::to_float(B0));
  Misses misses("B and theta");
  float want = exact::to_float(B0), chained = step::B_start;
  for (int pass = 1; pass <= 642; ++pass) {
    const float before = want;
    want = ref_next_B(before);
    chained = step::next_B(chained);
    if (step::next_B(before) != want) misses.add("B of pass " + std::to_string(pass) + " from " + hex(before));
    if (chained != want) misses.add("chained B of pass " + std::to_string(pass));
    if (step::theta(want) != ref_theta(want)) misses.add("theta of pass " + std::to_string(pass) + ", B " + hex(want));
  }
  EXPECT_EQ(want, 0x1.0065fcp+5f);  // the last pass's, a little below 32.05
}

// The boundary of every pass for drawn stars and stars at the ends of the ranges.
TEST(StarMath, BoundaryOfEveryPass) {
  struct Star {
    float F;
    double A, R;
  };
  std::vector<Star> stars = {{0, 4.5, 12}, {4, 9.5, 20}, {std::nextafter(4.0f, 0.0f), 9.5, 12}, {2, 6, 16}};
  std::mt19937 gen(33);
  for (int n = 0; n < 40; ++n) {
    const float k = ref_sum(ref_draw(2, gen() & 0x3FFFFFFF), 1);
    const float i = ref_sum(ref_draw(8, gen() & 0x3FFFFFFF), ref_sum(12, -k));
    stars.push_back({ref_draw(4, gen() & 0x3FFFFFFF), static_cast<double>(i) * 0.5, static_cast<double>(ref_sum(k, i))});
  }
  Misses misses("boundary");
  for (const Star &s : stars) {
    float B = exact::to_float(B0);
    for (int pass = 1; pass <= 642; ++pass) {
      B = ref_next_B(B);
      if (step::boundary(s.F, B, s.A, s.R) != ref_boundary(s.F, B, s.A, s.R))
        misses.add("F " + hex(s.F) + " A " + hex(s.A) + " R " + hex(s.R) + " pass " + std::to_string(pass));
    }
  }
}

TEST(StarMath, RadiusSequence) {
  Misses misses("radius");
  const std::vector<float> want = ref_radii();
  float chained = 0;
  for (std::size_t j = 1; j < want.size(); ++j) {
    chained = step::next_radius(chained);
    if (step::next_radius(want[j - 1]) != want[j]) misses.add("step " + std::to_string(j) + " from " + hex(want[j - 1]));
    if (chained != want[j]) misses.add("chained step " + std::to_string(j));
  }
}

// Column, vertical offset and row of every radius step along every pass's
// direction, for several centres and centre rows.
TEST(StarMath, CellOfEveryStepAndPass) {
  const std::vector<float> radii = ref_radii();
  Misses columns("column"), yoffs("yoff"), rows("row");
  float B = exact::to_float(B0);
  for (int pass = 1; pass <= 641; ++pass) {
    B = ref_next_B(B);
    const double theta = ref_theta(B), s = std::sin(theta), c = std::cos(theta);
    for (std::size_t j = 0; j < 320; ++j) {
      const float r = radii[j];
      const std::string where = " pass " + std::to_string(pass) + " step " + std::to_string(j);
      for (float I : {5.0f, 75.0f, 40.5f, 6.94274378f, 23.7f})
        if (step::column(r, c, I) != ref_column(r, c, I)) columns.add("I " + hex(I) + where);
      const float yoff = ref_yoff(r, s);
      if (step::yoff(r, s) != yoff) yoffs.add(where);
      for (int base : {44, 75, 107})
        if (step::row(base, yoff) != ref_row(base, yoff)) rows.add("base " + std::to_string(base) + where);
    }
  }
}

// The value of v, hidden from the optimiser, so that a step given it is
// computed by the code as built and not folded at compile time.
template <class T>
T opaque(T v) {
  volatile T hidden = v;
  return hidden;
}

// Steps whose result moves when the build fuses a multiply and an add or
// reorders a sum: each case is one where the rounded chain and the fused
// or reordered one part, and the reference rounds as the chain does.
TEST(StarMath, NoFusedOrReorderedArithmetic) {
  // The column: trunc(double(r) * c + I) is 8 with the product rounded and
  // 7 when fused, the product lying just below 1.
  const float r = 0x1.9b3334p+3f, I = 7;
  const double c = 0x1.3ec13e227ce3ep-4;
  EXPECT_EQ(ref_column(r, c, I), 8);
  EXPECT_EQ(step::column(opaque(r), opaque(c), opaque(I)), 8) << "a fused multiply-add in the column";

  // A boundary: the double sum sin * A + R falls on the rounding edge of
  // single precision, and the fused one on the other side of it.
  const float F = 0x1p-2f, B = 0x1.66666ap-1f;  // pass 15
  const double A = 0x1.e00a1ep+2, R = 0x1.10051p+4;
  EXPECT_EQ(ref_boundary(F, B, A, R), 0x1.71a34p+4f);
  EXPECT_EQ(step::boundary(opaque(F), opaque(B), opaque(A), opaque(R)), 0x1.71a34p+4f)
      << "a fused multiply-add in the boundary";

  // A parameter draw: i = N(8) + (12 - k) rounds 12 - k first; summed as
  // (N(8) + 12) - k it comes out one unit lower.
  const float k = 0x1.0005ccp+0f, n8 = 0x1.143cbap+2f;
  EXPECT_EQ(ref_sum(n8, ref_sum(12, -k)), 0x1.ea1da4p+3f);
  EXPECT_EQ(step::param_i(opaque(n8), opaque(k)), 0x1.ea1da4p+3f) << "a reordered sum in i";
}

// Sign edges and values next to integers, with the cell each must give.
TEST(StarMath, CellEdges) {
  const struct {
    float r;
    double c;
    float I;
    int col;
  } columns[] = {
      {0.5f, -1.0, 0.0f, 0},  // -0.5 truncates toward zero
      {1.0f, -1.0, 0.0f, -1},  // exactly -1
      {1.0f, -1.0, 0x1p-30f, 0},  // just above -1
      {2.5f, 0.4, 5.0f, 6},  // 2.5 * 0.4 rounds to exactly 1
      {1.0f, 1 - 0x1p-40, 5.0f, 5},  // 6 - 2^-40 in double stays below 6
      {1.0f, std::nextafter(1.0, 0.0), 5.0f, 6},  // 6 - 2^-53 rounds up to 6
      {3.0f, 1 + 0x1p-52, -3.0f, 0},  // the product ties and rounds to even
      {0.0f, -1.0, 75.0f, 75},
  };
  for (const auto &c : columns) {
    EXPECT_EQ(ref_column(c.r, c.c, c.I), c.col) << "reference, r " << hex(c.r) << " c " << hex(c.c);
    EXPECT_EQ(step::column(c.r, c.c, c.I), c.col) << "r " << hex(c.r) << " c " << hex(c.c) << " I " << hex(c.I);
  }
  const struct {
    int base;
    float yoff;
    int row;
  } rows[] = {
      {44, 0.0f, 44},   {44, -0.5f, 43}, {44, -2.0f, 43},    {44, 2.0f, 45},         {44, 1.99999988f, 44},
      {44, -1e-10f, 43}, {107, -30.0f, 28}, {107, 29.0f, 57}, {63 + 44, 0.5f, 43},
  };
  for (const auto &c : rows) {
    EXPECT_EQ(ref_row(c.base, c.yoff), c.row) << "reference, base " << c.base << " yoff " << hex(c.yoff);
    EXPECT_EQ(step::row(c.base, c.yoff), c.row) << "base " << c.base << " yoff " << hex(c.yoff);
  }
  EXPECT_EQ(step::yoff(0, -1), 0.0f);
  EXPECT_EQ(step::yoff(3.0f, 1 + 0x1p-52), ref_yoff(3.0f, 1 + 0x1p-52));
}

}  // namespace
