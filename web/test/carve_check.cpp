// The module's band carver on WebAssembly's vector instructions against the plain loop and the scalar path, run under Node.js.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/handles.h"
#include "layout/carve/carve.h"
#include "layout/canvas.h"
#include "layout/star_math.h"

namespace {

namespace carve = ringstar::carve;
int failures = 0;

void fail(const std::string &what) {
  std::fprintf(stderr, "carve_check: %s\n", what.c_str());
  ++failures;
}

// A star as the star step draws it from k = N(2) + 1 and n8 = N(8).
ringstar::Star drawn(float I, float k, float n8, float F) {
  const float i = ringstar::step::param_i(n8, k);
  return {I, ringstar::step::arm_depth(i), ringstar::step::mean_radius(k, i), F};
}

std::string describe(const ringstar::Star &s, int t) {
  char b[160];
  std::snprintf(b, sizeof b, "I=%a A=%a R=%a F=%a t=%d", static_cast<double>(s.I), s.A, s.R, static_cast<double>(s.F), t);
  return b;
}

// Star s carved at generation row t into a canvas with scattered blank
// cells, by the plain loop, by the band carver on scalar code and on
// simd128: the same cells from all three.
ringstar::Canvas before, want, got;
void same_cells(const ringstar::Star &s, int t) {
  std::memcpy(&want, &before, sizeof before);
  ringstar::carve_literal(want, s, t);
  for (carve::Isa isa : {carve::Isa::scalar, carve::Isa::simd128}) {
    std::memcpy(&got, &before, sizeof before);
    carve::carve_with(isa, got, s, t);
    if (std::memcmp(want.o, got.o, sizeof want.o) != 0) {
      fail(std::string(carve::isa_names[static_cast<int>(isa)]) + " carves other cells than the plain loop: " + describe(s, t));
      return;
    }
  }
}

// The program for message under seed, on isa or, when plain, by the plain loop.
std::string program(std::uint32_t seed, const std::string &message, carve::Isa isa, bool plain) {
  std::string text;
  ringstar_writer *w = nullptr;
  const auto take = [](void *user, const char *data, std::size_t size) {
    static_cast<std::string *>(user)->append(data, size);
    return 0;
  };
  if (ringstar_writer_create(&w, seed, take, &text) != RINGSTAR_OK) return "(no writer)";
  ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, 1);
  ringstar::api::use_isa(w, isa);
  if (plain) ringstar::api::use_reference_carver(w);
  ringstar_writer_feed(w, message.data(), message.size());
  ringstar_writer_finish(w);
  ringstar_writer_free(w);
  return text;
}

std::string random_bytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char &c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

}  // namespace

int main() {
  if (!carve::supported(carve::Isa::simd128) || carve::best_isa() != carve::Isa::simd128) {
    std::fprintf(stderr, "carve_check: the module was built without WebAssembly SIMD\n");
    return 1;
  }
  std::mt19937 gen(7);
  std::memset(before.o, 0, sizeof before.o);
  for (int r = 0; r <= ringstar::ring_rows; ++r) before.o[r * ringstar::columns + ringstar::columns - 1] = ringstar::line_end_cell;
  for (int n = 0; n < 400; ++n) before.o[gen() % ringstar::ring_rows * ringstar::columns + gen() % 79] = ringstar::blank_cell;

  // The edges of every parameter, with centre rows whose star wraps round
  // the ring, then parameters spread over their ranges.
  int stars = 0;
  for (float I : {5.0f, std::nextafter(6.0f, 0.0f), 6.0f, 40.5f, std::nextafter(75.0f, 0.0f), 75.0f})
    for (auto [k, n8] : {std::pair{1.0f, 0.0f}, {3.0f, 0.0f}, {1.0f, 8.0f}, {3.0f, 8.0f}, {2.0f, 4.0f}})
      for (float F : {0.0f, 4.0f, 2.3f})
        for (int t : {0, 5, 6, 19, 63}) same_cells(drawn(I, k, n8, F), t), ++stars;
  std::uniform_real_distribution<float> column(5, 75), k(1, 3), n8(0, 8), F(0, 4);
  for (int n = 0; n < 20000; ++n) same_cells(drawn(column(gen), k(gen), n8(gen), F(gen)), static_cast<int>(gen() % 64)), ++stars;

  // Whole programs: simd128 against the plain loop on a short message,
  // against the scalar path (which the native tests hold to the plain
  // loop) on long ones.
  const struct {
    std::uint32_t seed;
    std::string message;
    bool plain;  // against the plain loop, else the scalar path
  } cases[] = {
      {1, "Hello, world!\n", true},
      {0xDEADBEEFu, random_bytes(1, 3000), true},
      {987654321u, random_bytes(2, 100000), false},
      {0x3FFFFFFFu, std::string(20000, '\0'), false},
  };
  for (const auto &c : cases) {
    const std::string want_text = program(c.seed, c.message, carve::Isa::scalar, c.plain);
    const std::string got_text = program(c.seed, c.message, carve::Isa::simd128, false);
    if (want_text != got_text)
      fail("seed " + std::to_string(c.seed) + ", " + std::to_string(c.message.size()) + " bytes: the program on simd128 differs from " +
           (c.plain ? "the plain loop's" : "the scalar path's"));
  }
  std::printf("carve_check: %d stars and %zu programs, %d failed\n", stars, std::size(cases), failures);
  return failures == 0 ? 0 : 1;
}
