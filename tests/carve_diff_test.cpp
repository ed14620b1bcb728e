// The band carver against the reference loop: star by star and whole programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/handles.h"
#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"
#include "layout/star_math.h"
#include "support.h"

namespace {

namespace carve = ringstar::carve;
using ringstar::columns;
using ringstar::ring_rows;

// A star as the carver is given it.
struct Star {
  float I;  // centre column
  double A, R;  // arm depth and mean radius
  float F;  // phase
  int t;  // generation row
};

// The star the star step carves for draws k = N(2) + 1 and n8 = N(8).
Star drawn(float I, float k, float n8, float F, int t) {
  const float i = ringstar::step::param_i(n8, k);
  return {I, ringstar::step::arm_depth(i), ringstar::step::mean_radius(k, i), F, t};
}

std::string describe(const Star &s) {
  std::ostringstream out;
  out << std::hexfloat << "I=" << s.I << " A=" << s.A << " R=" << s.R << " F=" << s.F << " t=" << s.t;
  return out.str();
}

// A canvas of cleared rows, with some blank cells of earlier stars when
// scatter is set: carving must leave those blank.
std::vector<char> canvas(std::mt19937 &gen, bool scatter) {
  std::vector<char> c(sizeof(ringstar::Canvas::o), ringstar::open_cell);
  for (int r = 0; r <= ring_rows; ++r) c[r * columns + columns - 1] = ringstar::line_end_cell;
  if (scatter)
    for (int n = 0; n < 400; ++n) c[gen() % (ring_rows * columns) / columns * columns + gen() % 79] = ringstar::blank_cell;
  return c;
}

// The canvas the carvers write here, and a star's shape as they take it.
ringstar::Canvas cells;
ringstar::Star shape(const Star &s) { return {s.I, s.A, s.R, s.F}; }

// The canvas after carving s into before with carve.
using Carve = std::function<void(const Star &s)>;
const Carve literal = [](const Star &s) { ringstar::carve_literal(cells, shape(s), s.t); };
Carve band_on(carve::Isa isa) {
  return [isa](const Star &s) { carve::carve_with(isa, cells, shape(s), s.t); };
}

std::vector<char> carved(const Carve &carve, const Star &s, const std::vector<char> &before) {
  std::memcpy(cells.o, before.data(), before.size());
  carve(s);
  return {cells.o, cells.o + sizeof cells.o};
}

// First differing cell, or empty when the canvases agree.
std::string first_difference(const std::vector<char> &want, const std::vector<char> &got) {
  for (std::size_t at = 0; at < want.size(); ++at)
    if (want[at] != got[at]) {
      std::ostringstream out;
      out << "cell row " << at / columns << " column " << at % columns << ": reference "
          << int(want[at]) << ", fast " << int(got[at]);
      return out.str();
    }
  return "";
}

// Each star by the reference loop and by the band carver on every
// instruction set this build and CPU support.
void expect_same_cells(const std::vector<Star> &stars, bool scatter) {
  struct Variant {
    const char *name;
    carve::Isa isa;
  };
  std::vector<Variant> variants;
  for (Variant v : {Variant{"scalar", carve::Isa::scalar}, {"sse2", carve::Isa::sse2}, {"avx2", carve::Isa::avx2},
                    {"simd128", carve::Isa::simd128}})
    if (carve::supported(v.isa)) variants.push_back(v);
  std::mt19937 gen(7);
  int failures = 0;
  for (const Star &s : stars) {
    const std::vector<char> before = canvas(gen, scatter);
    const std::vector<char> want = carved(literal, s, before);
    for (const Variant &v : variants) {
      const std::string diff = first_difference(want, carved(band_on(v.isa), s, before));
      if (!diff.empty()) {
        ADD_FAILURE() << v.name << " " << describe(s) << ": " << diff;
        if (++failures == 10) return;
      }
    }
  }
}

// The edges of every parameter: centre column 5 and 75, the smallest and
// largest arm depth and radius, phase 0 and 4, and centre rows whose star
// wraps round the ring.
TEST(CarveDiff, EdgeParametersCarveTheSameCells) {
  std::vector<Star> stars;
  for (float I : {5.0f, std::nextafter(6.0f, 0.0f), 6.0f, 40.5f, std::nextafter(75.0f, 0.0f), 75.0f})
    for (auto [k, n8] : {std::pair{1.0f, 0.0f}, {3.0f, 0.0f}, {1.0f, 8.0f}, {3.0f, 8.0f}, {2.0f, 4.0f}})
      for (float F : {0.0f, 4.0f, 2.3f})
        for (int t : {0, 5, 6, 19, 63}) stars.push_back(drawn(I, k, n8, F, t));
  expect_same_cells(stars, false);
}

// The set a writer's band carver runs on can be chosen, for the whole run,
// among those supported, before its first byte; the others are refused and
// leave the choice as it was. The long runs rely on it to check every set.
TEST(CarveDiff, InstructionSetCanBeChosen) {
  ringstar_writer *w = nullptr;
  ASSERT_EQ(ringstar_writer_create(&w, 1, [](void *, const char *, std::size_t) { return 0; }, nullptr), RINGSTAR_OK);
  EXPECT_EQ(w->run.isa, carve::best_isa());
  EXPECT_TRUE(carve::supported(carve::Isa::scalar));
  for (carve::Isa isa : {carve::Isa::scalar, carve::Isa::sse2, carve::Isa::avx2, carve::Isa::simd128, carve::Isa::scalar}) {
    const carve::Isa before = w->run.isa;
    EXPECT_EQ(ringstar::api::use_isa(w, isa), carve::supported(isa));
    EXPECT_EQ(w->run.isa, carve::supported(isa) ? isa : before);
  }
  ASSERT_EQ(ringstar_writer_feed(w, "x", 1), RINGSTAR_OK);
  EXPECT_FALSE(ringstar::api::use_isa(w, carve::Isa::scalar)) << "chosen after the first byte";
  ringstar_writer_free(w);
}

// The plain loop's domain, |I| <= 1000, |R| + |A| <= 100 and F finite, at
// its edges, carved by it and by the band carver (which hands stars out of
// its own range to it). Inside, a star of radius 100 centred on row base 44
// reaches 50 rows above the ring: those cells are dropped, not written
// before the canvas (the sanitizer build checks that no write strays), and
// every carver blanks the same cells. Outside nothing is carved.
TEST(CarveDiff, DomainEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const double over = 50.0001;  // R + A just above 100
  const struct {
    Star star;
    bool inside;
  } cases[] = {
      {{40, 50, 50, 0, 0}, true},       {{40, 50, 50, 2.5f, 63}, true}, {{40, -50, 50, 1, 0}, true},
      {{1000, 9.5, 20, 0, 7}, true},    {{-1000, 9.5, 20, 0, 7}, true}, {{40, 50, over, 0, 0}, false},
      {{std::nextafter(1000.0f, 2000.0f), 9.5, 20, 0, 0}, false},     {{40, 9.5, 20, nan, 0}, false},
      {{40, 9.5, 20, inf, 0}, false},   {{40, nan, 20, 0, 0}, false},
  };
  std::mt19937 gen(3);
  const std::vector<char> before = canvas(gen, false);
  for (const auto &c : cases) {
    const std::vector<char> want = carved(literal, c.star, before);
    EXPECT_EQ(want != before, c.inside && std::fabs(c.star.I) < 100) << describe(c.star) << ": cells carved";
    for (int r = 0; r <= ring_rows; ++r)
      EXPECT_EQ(want[r * columns + columns - 1], ringstar::line_end_cell) << describe(c.star) << ": row " << r;
    for (carve::Isa isa : {carve::Isa::scalar, carve::Isa::sse2, carve::Isa::avx2, carve::Isa::simd128}) {
      if (!carve::supported(isa)) continue;
      EXPECT_EQ(first_difference(want, carved(band_on(isa), c.star, before)), "")
          << carve::isa_names[static_cast<int>(isa)] << " " << describe(c.star);
    }
  }
}

// Every star of one long run, in order, as the star step hands them to
// the carver: drawn with the placement test in between and the generation
// row of each, which draws from random states alone do not give.
const std::vector<Star> &real_run_stars() {
  static const std::vector<Star> all = [] {
    static std::vector<Star> got;
    rtest::Writing wr;
    wr.R.carve = [](ringstar::Canvas &, const ringstar::Star &s, int t) { got.push_back({s.I, s.A, s.R, s.F, t}); };
    wr.start(0xC0FFEE42u);
    const std::string msg = rtest::random_bytes(11, 100000);
    ringstar::feed(wr.R, reinterpret_cast<const unsigned char *>(msg.data()), msg.size());
    ringstar::finish(wr.R);
    return got;
  }();
  return all;
}

// A quarter of that run's stars, in eight shards that CTest
// runs side by side.
class RealRunStars : public testing::TestWithParam<int> {};

TEST_P(RealRunStars, CarveTheSameCells) {
  const std::vector<Star> &all = real_run_stars();
  ASSERT_GT(all.size(), 40000u);
  std::vector<Star> stars;
  for (std::size_t n = 4 * static_cast<std::size_t>(GetParam()); n < all.size(); n += 32) stars.push_back(all[n]);
  expect_same_cells(stars, true);
}

INSTANTIATE_TEST_SUITE_P(CarveDiff, RealRunStars, testing::Range(0, 8),
                         [](const testing::TestParamInfo<int> &tp) { return "Shard" + std::to_string(tp.param); });

// Parameters spread evenly over their ranges, not only the drawn values.
TEST(CarveDiff, UniformParametersCarveTheSameCells) {
  std::vector<Star> stars;
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> column(5, 75), k(1, 3), n8(0, 8), F(0, 4);
  for (int n = 0; n < 1000; ++n)
    stars.push_back(drawn(column(gen), k(gen), n8(gen), F(gen), static_cast<int>(gen() % ring_rows)));
  expect_same_cells(stars, true);
}

// The program written with carve, or with the band carver when it is null.
std::string program_with(ringstar::carver carve, std::uint32_t seed, const std::string &msg) {
  rtest::Writing wr;
  wr.R.carve = carve;
  wr.start(seed);
  ringstar::feed(wr.R, reinterpret_cast<const unsigned char *>(msg.data()), msg.size());
  ringstar::finish(wr.R);
  return wr.text;
}

TEST(CarveDiff, WholeProgramsAreIdentical) {
  std::string all_bytes;
  for (int b = 0; b < 512; ++b) all_bytes += static_cast<char>(b & 0xFF);
  const struct {
    std::uint32_t seed;
    std::string msg;
  } cases[] = {
      {0, ""},
      {1, "Hello, world!\n"},
      {0xDEADBEEFu, rtest::random_bytes(1, 3000)},
      {4000000000u, rtest::random_bytes(2, 3000)},
      {12345, std::string(600, '\0')},
      {0x3FFFFFFFu, all_bytes},
  };
  for (const auto &c : cases) {
    const std::string want = program_with(ringstar::carve_literal, c.seed, c.msg);
    const std::string got = program_with(nullptr, c.seed, c.msg);
    EXPECT_TRUE(want == got) << "seed " << c.seed << ", " << c.msg.size() << " bytes: outputs of "
                             << want.size() << " and " << got.size() << " bytes differ";
  }
}

}  // namespace
