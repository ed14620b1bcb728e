// libFuzzer harness: the band carver against the reference loop, star by star.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "generator/generator.h"
#include "layout/carve/carve.h"
#include "layout/layout.h"

namespace {

using ringstar::columns;
constexpr std::size_t cells = sizeof(ringstar::Canvas::o);

std::uint32_t word(const std::uint8_t *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A value in [lo, hi] from 24 bits, with the ends themselves reachable.
float between(std::uint32_t bits, float lo, float hi) {
  const std::uint32_t u = bits & 0xFFFFFF;
  if (u == 0) return lo;
  if (u == 0xFFFFFF) return hi;
  return lo + (hi - lo) * (static_cast<float>(u) * 0x1p-24f);
}

// The run the stars are carved in, and the instruction set its band
// carver runs on for this input.
ringstar::Run *const run = new ringstar::Run;
ringstar::Canvas &canvas = run->canvas;
ringstar::carve::Isa isa = ringstar::carve::Isa::scalar;
void carve_on_isa(ringstar::Canvas &cv, const ringstar::Star &s, int t) { ringstar::carve::carve_with(isa, cv, s, t); }

// One star carved by each carver into a fresh canvas; the canvases must
// match. carve(c) carves with the carver c.
template <class Carve>
void compare(Carve carve) {
  static char reference[cells];
  ringstar::clear_canvas(canvas);
  carve(ringstar::carve_literal);
  std::memcpy(reference, canvas.o, cells);
  ringstar::clear_canvas(canvas);
  carve(carve_on_isa);
  for (std::size_t c = 0; c < cells; ++c) {
    if (reference[c] == canvas.o[c]) continue;
    std::fprintf(stderr, "band carver (%s) differs at row %zu column %zu: %d, reference %d\n",
                 ringstar::carve::isa_names[static_cast<int>(isa)], c / columns, c % columns, canvas.o[c], reference[c]);
    std::abort();
  }
}

}  // namespace

// Input: a mode byte, then a generation row and one of: a random state
// (the star step draws the star as a real run would); the star's own
// parameters over their whole ranges; or parameters over the plain loop's
// whole domain and a little beyond it (|I| <= 1000, |R| + |A| <= 100),
// where the band carver hands the star to the plain loop, which must keep
// every cell it writes inside the canvas. The mode byte also picks the
// instruction set (simd128 off WebAssembly runs its operations lane by lane),
// falling back to scalar code where the CPU or the build lacks it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 6) return 0;
  isa = static_cast<ringstar::carve::Isa>(data[0] / 3 % std::size(ringstar::carve::isa_names));
  if (!ringstar::carve::supported(isa)) isa = ringstar::carve::Isa::scalar;
  const int t = data[5] % ringstar::ring_rows;
  if (data[0] % 3 == 0) {
    const std::uint32_t state = word(data + 1);
    compare([&](ringstar::carver c) {
      run->carve = c;
      run->stars.d = state;
      run->stars.n = 40;  // every candidate passes the spacing test
      run->stars.x = 40;
      canvas.t = t;
      ringstar::star_step(*run);
    });
    return 0;
  }
  if (size < 18) return 0;
  const float F = size >= 22 ? between(word(data + 18), 0, 4) : 0;
  if (data[0] % 3 == 2) {
    const float I = between(word(data + 6), -1010, 1010);
    const double R = between(word(data + 10), -60, 60), A = between(word(data + 14), -50, 50);
    compare([&](ringstar::carver c) { c(canvas, {I, A, R, F}, t); });
    return 0;
  }
  const float I = between(word(data + 6), 5, 75);
  const float k = between(word(data + 10), 1, 3);
  const float i = between(word(data + 14), 12 - k, 20 - k);
  const double R = static_cast<double>(k + i);
  const double A = static_cast<double>(i) * 0.5;
  compare([&](ringstar::carver c) { c(canvas, {I, A, R, F}, t); });
  return 0;
}
