// The picture check: the random state found from the holes, the first changed cell named, the memory of a long stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include "decode/picture/first_tests.h"
#include "decode/picture/picture.h"
#include "decode/picture/scan.h"
#include "decode/picture/search.h"
#include "generator/generator.h"
#include "io/output.h"
#include "layout/star_math.h"
#include "layout/stars.h"
#include "first_stars.h"
#include "support.h"

namespace {

using ringstar::decode::PictureCheck;
using ringstar::decode::Verdict;

// A program as the decoder reads it: its text, where each statement's
// text ends, and the message.
struct Program {
  std::string text, message;
  std::vector<std::size_t> ends;  // end of statement i in text
};

Program emit(std::uint32_t seed, const std::string &message) {
  Program p;
  p.message = message;
  rtest::Writing wr;
  wr.start(seed);
  ringstar::head(wr.R);
  for (unsigned char b : message) {
    ringstar::encode(wr.R, b);
    p.ends.push_back(wr.drained().size());
  }
  ringstar::finish(wr.R);
  p.text = wr.text;
  return p;
}

// Feeds text in chunks of chunk bytes, each message byte once its
// statement is in, as the decoder does; stops at a failure.
Verdict check(const std::string &text, const Program &p, std::size_t chunk, bool *early = nullptr) {
  PictureCheck pc;
  std::size_t fed = 0;
  auto feed_to = [&](std::size_t end) {
    while (fed < end && !pc.failed()) {
      const std::size_t n = std::min(chunk, text.size() - fed);
      pc.text(text.data() + fed, n);
      fed += n;
    }
  };
  for (std::size_t i = 0; i < p.message.size() && !pc.failed(); ++i) {
    feed_to(p.ends[i]);
    pc.message_byte(static_cast<unsigned char>(p.message[i]));
  }
  feed_to(text.size());
  if (early) *early = pc.failed() && fed < text.size();
  return pc.failed() ? pc.verdict() : pc.end();
}

// The state after the first draw of a run seeded with seed.
std::uint32_t first_state(std::uint32_t seed) { return ringstar::step::next_state(seed); }

// Line and column from 1 of byte at of text.
ringstar::decode::Place place_of(const std::string &text, std::size_t at) {
  ringstar::decode::Place pl{1, 1};
  for (std::size_t i = 0; i < at; ++i) text[i] == '\n' ? (++pl.line, pl.column = 1) : ++pl.column;
  return pl;
}

// Offset in text of the cell (line, col), both from 1.
std::size_t offset_of(const std::string &text, long line, int col) {
  std::size_t at = 0;
  for (long l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  return at + static_cast<std::size_t>(col - 1);
}

// The first star of a run: its centre line and centre cell.
struct Centre {
  long line;
  int cc;
};
Centre first_centre(std::uint32_t seed) {
  std::uint32_t d = seed;
  for (int a = 1, n = 28;; ++a, n += 2) {
    d = ringstar::step::next_state(d);
    const float I = ringstar::step::candidate(ringstar::step::draw(70, d));
    if (ringstar::step::placed(I, 40, n)) return {a + 17L, static_cast<int>(I)};
  }
}

// The scan's first tests, eight states per instruction, against the plain
// loop, and the plain loop against the star step's own functions: for
// spacings on either side of the placement limit and at advances with
// none to five before them, bounds that keep none, some and all, near
// bounds that keep some and all, and states at both ends of the range. A
// star within its part's near bound in double precision is never turned
// away by the loosened one.
TEST(PictureScan, FirstTestsAgreeOnEveryInstructionSet) {
  namespace scan = ringstar::decode::scan;
  namespace step = ringstar::step;
  std::mt19937 gen(5);
  std::vector<scan::NearBound> exact(scan::near_phases);
  std::uniform_real_distribution<float> low(-1, 0.2f), bound(8, 20);
  for (scan::NearBound &n : exact) n = {low(gen), bound(gen)};
  std::vector<scan::LooseNear> loose;
  for (const scan::NearBound &n : exact) loose.push_back(scan::loosen(n));
  const scan::FirstBounds table[] = {
      {30, 0, 100}, {32, 0, 100}, {42, 0, 100}, {32, 100, 100}, {36, 0, -100},
      {34, 21.5, 14.0}, {38, 24.0, 10.5}, {40, 18.25, 16.75}, {32, 27.0, 8.0},
      {32, 0, 100, loose.data()}, {42, 0, 100, loose.data()}, {38, 21.5, 14.0, loose.data()},
  };
  const bool wide = ringstar::carve::supported(ringstar::carve::Isa::avx2);
  int near_turned = 0;
  for (const auto &b : table)
    for (int trial = 0; trial < 400; ++trial) {
      const std::uint32_t d = trial == 0 ? 0 : trial == 1 ? (1u << 30) - 64 : static_cast<std::uint32_t>(gen() % ((1u << 30) - 63));
      const std::uint64_t plain = scan::first_tests_plain(b, d);
      for (std::uint32_t j = 0; j < 64; ++j) {
        const std::uint32_t s = d + j, dk = step::next_state(s), di = step::next_state(dk);
        const float k = step::param_k(step::draw(2, dk)), i = step::param_i(step::draw(8, di), k);
        const double R = step::mean_radius(k, i), A = step::arm_depth(i);
        bool ok = step::placed(step::candidate(step::draw(70, s)), 40, b.n) && !(R + A < b.need || R - A - 1e-4 > b.least);
        std::uint32_t e = s;
        for (int n = b.n - 2; n >= 32; n -= 2) ok = ok && !step::placed(scan::candidate_of(e = scan::prev(e)), 40, n);
        const std::size_t phase = static_cast<std::size_t>(step::draw(4, step::next_state(di)) * 16);
        const bool near_exact = !(R + A * static_cast<double>(exact[phase].low) > static_cast<double>(exact[phase].bound) + 1e-4);
        const bool near_loose = !(static_cast<float>(R) + static_cast<float>(A) * loose[phase].low > loose[phase].over);
        if (b.near) {
          if (ok && near_exact) {
            ASSERT_TRUE(near_loose) << "state " << s << " within its near bound turned away";
          }
          near_turned += ok && !near_loose;
          ok = ok && near_loose;
        }
        ASSERT_EQ((plain >> j & 1) != 0, ok) << "n " << b.n << " state " << s;
      }
      if (wide) {
        ASSERT_EQ(scan::first_tests_avx2(b, d), plain) << "n " << b.n << " from state " << d;
      }
      ASSERT_EQ(scan::first_tests(b, d), plain);
    }
  EXPECT_GT(near_turned, 1000) << "the near bounds turned too few states away to test them";
  if (!wide) GTEST_SKIP() << "the plain loop checked; this CPU has no AVX2";
}

// The sweep's first look, sixty-four states at a time, against the plain
// loop, and the plain loop against the star step run from the state: for
// states at both ends of the range, random ones, and ones whose candidate
// at some advance lies at the placement limit or rounds to column 75.
// The gate may let through a star that the part's own tests turn away,
// never the other way round: its bounds on the size and on the phase's
// near bounds lie across the stars drawn, so that it lets about a third
// of them through, some places let none through, and some bounds are a
// star's own R + A, R - A less 1e-4 and R + A * low less 1e-4, which the
// part's tests pass by a hair.
TEST(PictureScan, FirstStarsAgreeOnEveryInstructionSet) {
  namespace scan = ringstar::decode::scan;
  namespace step = ringstar::step;
  std::mt19937 gen(9);
  std::vector<std::uint32_t> starts = {0, (1u << 30) - scan::first_star_lanes};
  for (int n = 0; n < 600; ++n) starts.push_back(static_cast<std::uint32_t>(gen() % ((1u << 30) - scan::first_star_lanes + 1)));
  // A candidate at the edge of a placement (I - 40)^2 + n^2 > 1600 drawn at
  // advance a + 3, and the last states, whose candidate rounds to 75.
  for (int a = 0; a < 5; ++a) {
    const float n = static_cast<float>(32 + 2 * a), e = std::sqrt(1600 - n * n);
    for (const float v : {40 - e, 40 + e, 75.0f})
      for (const std::uint32_t d : {scan::first_at_least(v), scan::first_at_least(v) - 1})
        if (d < (1u << 30)) starts.push_back((scan::back(d, 2 + a) - static_cast<std::uint32_t>(gen() % 8)) & scan::mask);
  }
  for (std::uint32_t &d : starts) d = std::min(d, (1u << 30) - scan::first_star_lanes);
  // The first star of state d1, drawn by the star step: its place and
  // part in the gate, R, A and phase F.
  struct Star {
    int at, part;
    double R, A;
    float F;
  };
  const auto star_of = [](std::uint32_t d1) {
    std::uint32_t d = d1;
    int a = 1, n = 28;  // d is drawn at the first advance
    float I = 0;
    do {
      d = step::next_state(d), ++a, n += 2;
      I = step::candidate(step::draw(70, d));
    } while (!step::placed(I, 40, n));
    const int at = (a - 3) * 71 + static_cast<int>(I) - 5;
    const std::uint32_t dk = step::next_state(d), di = step::next_state(dk);
    const float k = step::param_k(step::draw(2, dk)), i = step::param_i(step::draw(8, di), k);
    return Star{at, at * 8 + static_cast<int>((I - std::floor(I)) * 8), step::mean_radius(k, i), step::arm_depth(i),
                step::draw(4, step::next_state(di))};
  };
  const auto gate = std::make_unique<scan::Gate>();
  struct Part {
    double need, least;  // the part's own bounds on R + A and R - A
    std::vector<scan::NearRow> near;  // its near bounds by sixteenth of the phase, if any
  };
  std::vector<Part> parts(scan::Gate::places * 8);
  std::uniform_real_distribution<double> need(16, 26), least(6, 16);
  std::uniform_real_distribution<float> low(-1, 0.2f), bound(8, 20);
  for (int at = 0; at < scan::Gate::places; ++at)
    for (int b = 0; b < 8; ++b) {
      const bool dead = gen() % 8 == 0;
      Part &p = parts[static_cast<std::size_t>(at * 8 + b)];
      p.need = dead ? std::numeric_limits<double>::infinity() : need(gen), p.least = least(gen);
      gate->set(at, b, p.need, p.least);
      if (gen() % 2 == 0) continue;
      // As the outline keeps them: the bound least above its pass's
      // boundary at a middling arm depth first.
      p.near.resize(scan::near_phases);
      for (scan::NearRow &row : p.near) {
        for (scan::NearBound &n : row) n = {low(gen), bound(gen)};
        std::sort(row.begin(), row.end(), [](const auto &x, const auto &y) { return x.bound - 7 * x.low < y.bound - 7 * y.low; });
      }
      gate->set_near(at, b, p.near);
    }
  // The part's own tests, as first_star has them; near_first only the
  // strongest near bound of the phase, which the gate keeps.
  const auto sized = [](const Part &p, const Star &st) { return !(st.R + st.A < p.need) && !(st.R - st.A - 1e-4 > p.least); };
  const auto near_fits = [](const Part &p, const Star &st, std::size_t bounds) {
    if (p.near.empty()) return true;
    const scan::NearRow &row = p.near[static_cast<std::size_t>(st.F * 16)];
    for (std::size_t n = 0; n < bounds; ++n)
      if (st.R + st.A * static_cast<double>(row[n].low) > static_cast<double>(row[n].bound) + 1e-4) return false;
    return true;
  };
  const bool wide = ringstar::carve::supported(ringstar::carve::Isa::avx2);
  int through = 0, fitting = 0, fitting_first = 0, sized_stars = 0;
  for (std::size_t s = 0; s < starts.size(); ++s) {
    const std::uint32_t d1 = starts[s];
    if (s % 4 == 0) {  // lane 0's star at its part's very bounds
      const Star st = star_of(d1);
      Part &p = parts[static_cast<std::size_t>(st.part)];
      p.need = st.R + st.A, p.least = st.R - st.A - 1e-4;
      gate->set(st.part / 8, st.part % 8, p.need, p.least);
      if (!p.near.empty()) {
        scan::NearBound &n = p.near[static_cast<std::size_t>(st.F * 16)][0];
        n.bound = static_cast<float>(st.R + st.A * static_cast<double>(n.low) - 1e-4);
        if (static_cast<double>(n.bound) + 1e-4 < st.R + st.A * static_cast<double>(n.low)) n.bound = std::nextafter(n.bound, 100.0f);
        gate->set_near(st.part / 8, st.part % 8, p.near);
      }
    }
    int plain[scan::first_star_lanes], got[scan::first_star_lanes];
    const std::uint64_t pass = scan::first_stars_plain(*gate, d1, plain);
    for (int lane = 0; lane < scan::first_star_lanes; ++lane) {
      const Star st = star_of(d1 + static_cast<std::uint32_t>(lane));
      ASSERT_EQ(plain[lane], st.at) << "state " << d1 + lane;
      const Part &p = parts[static_cast<std::size_t>(st.part)];
      const bool fits = sized(p, st) && near_fits(p, st, scan::near_per_phase);
      if (fits) {
        ASSERT_TRUE((pass >> lane) & 1) << "state " << d1 + lane << " fits its part but not the gate";
      }
      through += (pass >> lane) & 1, fitting += fits;
      fitting_first += sized(p, st) && near_fits(p, st, 1), sized_stars += sized(p, st);
    }
    if (wide) {
      ASSERT_EQ(scan::first_stars_avx2(*gate, d1, got), pass) << "states from " << d1;
      for (int lane = 0; lane < scan::first_star_lanes; ++lane) ASSERT_EQ(got[lane], plain[lane]) << "state " << d1 + lane;
    }
    ASSERT_EQ(scan::first_stars(*gate, d1, got), pass);
    for (int lane = 0; lane < scan::first_star_lanes; ++lane) ASSERT_EQ(got[lane], plain[lane]);
  }
  const int lanes = static_cast<int>(starts.size()) * scan::first_star_lanes;
  EXPECT_GT(fitting, lanes / 8) << "too few stars fit to test the gate";
  EXPECT_LT(through, lanes * 4 / 5) << "the gate turned too few stars away to test it";
  EXPECT_LT(fitting_first, sized_stars * 9 / 10) << "the near bounds turned too few stars away to test them";
  EXPECT_LT(through - fitting_first, lanes / 100) << "the gate lets through many stars that do not fit";
  if (!wide) GTEST_SKIP() << "the plain loop checked; this CPU has no AVX2";
}

// The quick sine against the library's over the arguments the scan uses
// (F + B up to 36, F up to 4), and the boundary test built on it against
// the exact boundary, for bounds on the boundary itself and a float either
// side, where a loose slack would turn the answer.
TEST(PictureScan, QuickSineAndBoundaryTestAgreeWithTheLibrary) {
  namespace scan = ringstar::decode::scan;
  double worst = 0;
  for (int n = 0; n <= 4000000; ++n) {
    const double x = n * (40.0 / 4000000);
    const scan::SinCos q = scan::quick_sincos(x);
    worst = std::max({worst, std::fabs(q.s - std::sin(x)), std::fabs(q.c - std::cos(x))});
  }
  EXPECT_LE(worst, scan::quick_error);
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> F(0, 4), k(0, 2), i(0, 8);
  const scan::Passes &ps = scan::passes();
  for (int n = 0; n < 200000; ++n) {
    const float f = F(gen), kk = ringstar::step::param_k(k(gen)), ii = ringstar::step::param_i(i(gen), kk);
    const double R = ringstar::step::mean_radius(kk, ii), A = ringstar::step::arm_depth(ii);
    const int j = static_cast<int>(gen() % scan::Passes::count);
    const float D = ringstar::step::boundary(f, ps.tab.B[j], A, R);
    for (float bound : {std::nextafter(D, 0.0f), D, std::nextafter(D, 100.0f), ps.tab.r[gen() % 300]})
      ASSERT_EQ(scan::boundary_above(ps, f, scan::quick_sincos(f), j, A, R, bound), D > bound)
          << "F " << f << " pass " << j << " bound " << bound;
  }
}

// The first star's cells as the band carver gives them answer as the
// carver's loop over the steps does: for the star that drew the picture
// (drawn, both say), nearby shapes and random ones, on every root of
// programs whose first star comes at each advance, intact and with a
// blank cell of the star's own lines filled.
TEST(PictureScan, StarCellsAnswerAsTheStepLoop) {
  namespace scan = ringstar::decode::scan;
  using ringstar::decode::Sight;
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> F(0, 4), k(0, 2), i(0, 8), frac(0, 1);
  int drawn = 0;
  for (const rtest::FirstStar &fs : rtest::first_stars) {
    const std::string good = ringstar::program(fs.seed, rtest::random_bytes(fs.seed, 40));
    ringstar::Stars st;
    st.d = fs.seed;
    while (!ringstar::draw_step(st)) {
    }
    const ringstar::Star truth = ringstar::star_of(st);
    std::string filled = good;  // a blank of the star's own lines made text
    for (std::size_t at = 80 * static_cast<std::size_t>(fs.line - 3); at < filled.size(); ++at)
      if (filled[at] == ' ') {
        filled[at] = '*';
        break;
      }
    const std::string *texts[] = {&good, &filled};
    for (const std::string *text : texts) {
      const Sight seen(text->data(), text->size(), 320);
      const scan::View view(seen);
      for (const scan::Root &root : scan::roots(seen, view, 1)) {
        const scan::Outline outline(seen, root, scan::Outline::strict);
        auto same = [&](float I, float f, double A, double R) {
          const scan::SinCos q = scan::quick_sincos(f);
          const bool fast = outline.draws(view, I, f, q, A, R);
          ASSERT_EQ(fast, outline.draws_by_steps(view, I, f, q, A, R))
              << "seed " << fs.seed << ", root at line " << root.line() << " cell " << root.cc << ": I " << I << " F " << f
              << " A " << A << " R " << R;
          drawn += fast;
        };
        if (root.cc == static_cast<int>(truth.I)) same(truth.I, truth.F, truth.A, truth.R);
        for (int n = 0; n < 40; ++n) {
          const float kk = ringstar::step::param_k(k(gen)), ii = ringstar::step::param_i(i(gen), kk);
          const double R = ringstar::step::mean_radius(kk, ii), A = ringstar::step::arm_depth(ii);
          const float I = std::min(75.0f, static_cast<float>(root.cc) + frac(gen));
          same(I, F(gen), A, R);
          same(truth.I, std::nextafter(truth.F, n % 2 ? 0.0f : 4.0f), truth.A, truth.R);
        }
      }
    }
  }
  EXPECT_GT(drawn, 0) << "no star drew its picture: the comparison saw only refusals";
}

// The outline's bounds with the steps inside the hole passed over a band at
// a time are the bounds of every step looked at: on a root in 16, strict
// and robust, of programs whose first star comes at each advance, with
// short and long messages, intact and with a cell changed near the top.
TEST(PictureScan, OutlineBandsAnswerAsItsSteps) {
  namespace scan = ringstar::decode::scan;
  using ringstar::decode::Sight;
  std::mt19937 gen(13);
  int parts = 0, alive = 0;
  for (const rtest::FirstStar &fs : rtest::first_stars)
    for (const std::size_t size : {std::size_t{1}, std::size_t{300}}) {
      std::string text = ringstar::program(fs.seed, rtest::random_bytes(fs.seed, size));
      if (size == 300) {
        const std::size_t at = 80 * static_cast<std::size_t>(fs.line - 6) + gen() % 79;
        text[at] = text[at] == ' ' ? '*' : ' ';
      }
      const Sight seen(text.data(), text.size(), 320);
      const scan::View view(seen);
      const std::vector<scan::Root> roots = scan::roots(seen, view, 1);
      for (std::size_t r = gen() % 16; r < roots.size(); r += 16)
        for (const scan::Outline::Use use : {scan::Outline::strict, scan::Outline::robust}) {
          const scan::Root &root = roots[r];
          const bool above = scan::blank_above(seen, root, use);
          for (int b = 0; b < scan::Outline::eighths; ++b) {
            const scan::Outline::Part fast = scan::eighth_part(seen, root, use, b, above);
            const scan::Outline::Part slow = scan::eighth_part(seen, root, use, b, above, true);
            SCOPED_TRACE(testing::Message() << "seed " << fs.seed << ", " << size << " bytes, root at line " << root.line() << " cell "
                                            << root.cc << ", eighth " << b << (use == scan::Outline::robust ? ", robust" : ""));
            ASSERT_EQ(fast.alive, slow.alive);
            ASSERT_EQ(fast.need, slow.need);
            ASSERT_EQ(fast.least, slow.least);
            ASSERT_EQ(fast.bound, slow.bound);
            ASSERT_EQ(fast.cover, slow.cover);
            ++parts, alive += fast.alive;
          }
        }
    }
  EXPECT_GT(alive, parts / 10) << "too few parts alive to compare their bounds";
}

TEST(PictureSeed, FirstDrawOfTheSeedForAState) {
  for (std::uint32_t d : {0u, 1u, 29773421u, 0x3FFFFFFFu, 0x12345678u & 0x3FFFFFFFu})
    EXPECT_EQ(ringstar::step::next_state(ringstar::decode::seed_for(d)), d) << d;
}

// Programs from several seeds, from the empty message to one much longer
// than the lines kept for the search, fed in small and large chunks. Each
// passes; the state found redraws the same text, and once a few stars show
// it is the run's own.
TEST(PictureCheck, PassesProgramsOfSeveralSeeds) {
  struct Case {
    std::uint32_t seed;
    std::size_t size, chunk;
    bool unique;  // enough stars in view to tell the state
  };
  const Case cases[] = {
      {0, 0, 4096, false},        {2654435769u, 0, 1, false}, {12, 1, 7, false},  {11, 2, 100, false},
      {12, 3, 4096, false},       {5, 10, 1, true},           {1, 300, 65536, true}, {4294967295u, 300, 13, true},
      {3, 3000, 65536, true},     {977, 3000, 1000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.size << " bytes");
    const Program p = emit(c.seed, rtest::random_bytes(c.seed, c.size));
    const Verdict v = check(p.text, p, c.chunk);
    ASSERT_TRUE(v.ok) << v.at.line << ":" << v.at.column << " " << v.what;
    EXPECT_EQ(ringstar::program(ringstar::decode::seed_for(v.state), p.message), p.text);
    if (c.unique) {
      EXPECT_EQ(v.state, first_state(c.seed));
      EXPECT_TRUE(v.state_known);
    }
  }
}

// Programs whose first and only holes are a few cells on their last rows:
// the top of the first star, whose centre lies past the end. Every state
// whose star reaches those cells and no other draws them alike. The check
// passes, and the search ends after no more states than the sweep of all
// of them and the roots before it: a blank cell above a root's reach once
// left it to hand over states with no hole in view for minutes.
TEST(PictureCheck, PassesProgramsWithHolesOnlyOnTheLastRows) {
  struct Case {
    std::uint32_t seed;
    char byte;  // the message
    int cells;  // hole cells in view
  };
  const Case cases[] = {{39, 'N', 1}, {247, 'N', 2}, {382, 'S', 2}, {62, 'K', 3}, {13, 'N', 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const Program p = emit(c.seed, std::string(1, c.byte));
    const ringstar::decode::Sight seen(p.text.data(), p.text.size(), 320);
    int cells = 0;
    for (long l = 5; l <= seen.lines(); ++l)
      for (int col = 0; col < 79; ++col)
        if (seen.at(l, col) == ringstar::decode::Sight::blank) {
          ++cells;
          EXPECT_GE(l, seen.lines() - 1) << "a hole above the last two rows";
        }
    ASSERT_EQ(cells, c.cells);
    ASSERT_GT(first_centre(c.seed).line, seen.lines());
    const Verdict v = check(p.text, p, 4096);
    ASSERT_TRUE(v.ok) << v.at.line << ":" << v.at.column << " " << v.what;
    EXPECT_EQ(ringstar::program(ringstar::decode::seed_for(v.state), p.message), p.text);
    // The star is the only one on the lines seen, so every state handed
    // over draws them as they are.
    ringstar::decode::SearchStats st;
    int handed = 0;
    ringstar::decode::search(seen, false, [&](std::uint32_t d1) {
      EXPECT_EQ(ringstar::program(ringstar::decode::seed_for(d1), p.message), p.text) << "state " << d1;
      return ++handed == 10;
    }, &st);
    EXPECT_EQ(handed, 10);
    EXPECT_LE(st.scanned, (1LL << 27) + (1LL << 30) + (1LL << 22));
  }
}

// The first star comes at the third advance at the earliest, and at the
// eighth whatever the candidate. With its centre in view (a message of 40
// bytes) the search finds the true state wherever it comes; each advance
// has roots of its own, and leaving one out fails its case.
TEST(PictureSearch, FindsTheFirstStarAtEveryAdvance) {
  for (const rtest::FirstStar &c : rtest::first_stars) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const Centre centre = first_centre(c.seed);
    ASSERT_EQ(centre.line, c.line);
    ASSERT_EQ(centre.cc, c.cc);
    const std::string text = ringstar::program(c.seed, rtest::random_bytes(c.seed, 40));
    const ringstar::decode::Sight seen(text.data(), text.size(), 320);
    const std::uint32_t truth = first_state(c.seed);
    EXPECT_TRUE(ringstar::decode::search(seen, false, [&](std::uint32_t d1) { return d1 == truth; }));
  }
}

// The empty message shows no hole: any state draws it, and the check says
// it could not tell.
TEST(PictureCheck, EmptyMessageLeavesTheStateUnknown) {
  const Program p = emit(7, "");
  const Verdict v = check(p.text, p, 4096);
  EXPECT_TRUE(v.ok);
  EXPECT_FALSE(v.state_known);
}

// One changed cell, or a hole cell moved, is named at its line and column,
// with what the picture has there; in a long program it is found while the
// program is still being read.
// One case a test, so that they run side by side: each may sweep every
// state to show that none draws the text further.
class NamesTheFirstChangedCell : public testing::TestWithParam<int> {};

TEST_P(NamesTheFirstChangedCell, Case) {
  const std::uint32_t seed = 2024;
  const Program p = emit(seed, rtest::random_bytes(9, 3000));
  const Centre c = first_centre(seed);
  const std::size_t centre = offset_of(p.text, c.line, c.cc + 1);
  // A cell inside the first star, with holes on its four sides: no state
  // draws the text with it filled.
  std::size_t hole = offset_of(p.text, 5, 1);
  while (!(p.text[hole] == ' ' && p.text[hole - 1] == ' ' && p.text[hole + 1] == ' ' && p.text[hole - 80] == ' ' && p.text[hole + 80] == ' ')) ++hole;
  const std::size_t text_cell = p.text.find('*', offset_of(p.text, 400, 1));  // past the lines searched
  std::size_t far_hole = offset_of(p.text, 400, 1);  // a hole's first cell, text before it
  while (!(p.text[far_hole] == ' ' && p.text[far_hole - 1] != ' ' && p.text[far_hole - 1] != '\n')) ++far_hole;
  ASSERT_TRUE(c.cc > 5 && c.cc <= 74 && p.text[centre - 3] != ' ' && p.text[centre + 2] != ' ' && p.text[centre] == ' ');
  struct Case {
    const char *name;
    std::size_t at;  // first changed byte
    std::size_t other;  // a second changed byte, or npos
    const char *what;
    bool exact = true;  // else another state may explain the text a little further
  };
  const std::size_t none = std::string::npos;
  const Case cases[] = {
      {"hole cell of the first star made text", hole, none, "expected a hole"},
      {"first star's centre made text", centre, none, "expected a hole"},
      // A star centred one cell over draws nearly the same outline, with
      // its reopened cells one over too.
      {"reopened cell left of the centre made a hole", centre - 3, none, "expected text", false},
      {"reopened cell right of the centre made a hole", centre + 2, none, "expected text", false},
      {"text cell far down made a hole", text_cell, none, "expected text"},
      {"hole cell far down made text", far_hole, none, "expected a hole"},
      {"hole cell moved one to the left", far_hole - 1, far_hole, "expected text"},
  };
  ASSERT_LT(static_cast<std::size_t>(GetParam()), std::size(cases));
  {
    const Case &k = cases[GetParam()];
    SCOPED_TRACE(k.name);
    std::string text = p.text;
    for (std::size_t at : {k.at, k.other})
      if (at != none) text[at] = text[at] == ' ' ? '*' : ' ';
    ASSERT_NE(text, p.text);
    bool early = false;
    const Verdict v = check(text, p, 4096, &early);
    ASSERT_FALSE(v.ok);
    const auto want = place_of(p.text, k.at);
    if (k.exact) {
      EXPECT_EQ(v.at.line, want.line);
      EXPECT_EQ(v.at.column, want.column);
      EXPECT_NE(v.what.find(k.what), std::string::npos) << v.what;
    } else {
      EXPECT_FALSE(earlier(v.at, want)) << v.at.line << ":" << v.at.column;
      EXPECT_LT(v.at.line, want.line + 2) << v.what;
    }
    // The state named draws every cell before the place named.
    unsigned named = 0;
    ASSERT_EQ(std::sscanf(v.what.c_str(), "cell differs from the picture of random state %x", &named), 1) << v.what;
    const std::string drawn = ringstar::program(ringstar::decode::seed_for(named), p.message);
    const std::size_t before = offset_of(text, static_cast<long>(v.at.line), v.at.column);
    EXPECT_EQ(drawn.compare(0, before, text, 0, before), 0) << v.what;
    EXPECT_NE(drawn.compare(0, before + 1, text, 0, before + 1), 0) << v.what;
    EXPECT_TRUE(early) << "found only at the end";
  }
}
INSTANTIATE_TEST_SUITE_P(PictureCheck, NamesTheFirstChangedCell, testing::Range(0, 7));

// Text around the picture: the filler carried on one more time, a line
// feed after the trailer, the trailer's line cut short.
TEST(PictureCheck, NamesWhereTheEndDiffers) {
  const Program p = emit(31, rtest::random_bytes(31, 40));
  const std::size_t trailer = p.text.rfind("return");
  struct Case {
    const char *name;
    std::string text;
    std::size_t at;
  };
  const Case cases[] = {
      {"one more filler", p.text.substr(0, trailer) + "{;}" + p.text.substr(trailer), trailer},
      {"a line feed more", p.text + "\n", p.text.size()},
      {"no trailer line feed", p.text.substr(0, p.text.size() - 1), p.text.size() - 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const Verdict v = check(k.text, p, 4096);
    ASSERT_FALSE(v.ok);
    const auto want = place_of(p.text, k.at);
    EXPECT_EQ(v.at.line, want.line);
    EXPECT_EQ(v.at.column, want.column);
  }
}

// A program of 30 MB read from the filter through a pipe in 64 KB reads:
// the check keeps only what the redraw has not reached, so the heap stays
// within a small bound whatever the length. Statements end at the first
// ");" past the head's, blanks and line ends between the two aside.
std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;  // small blocks and mapped ones
}

TEST(PictureCheck, StreamsInBoundedMemory) {
  const std::string message = rtest::random_bytes(77, 30000);
  const std::string path = rtest::temp_dir() + "/message";
  std::FILE *m = std::fopen(path.c_str(), "wb");
  ASSERT_NE(m, nullptr);
  std::fwrite(message.data(), 1, message.size(), m);
  std::fclose(m);
  std::FILE *f = popen((std::string(RINGSTAR_SEEDED_BIN) + " 4242 <" + rtest::quote(path)).c_str(), "r");
  ASSERT_NE(f, nullptr);
  const std::size_t base = heap_in_use();
  std::size_t peak = base, total = 0, decoded = 0;
  bool past_head = false;
  char last = 0;  // last character that is neither blank nor line end
  PictureCheck pc;
  static char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    pc.text(buf, n);
    total += n;
    for (std::size_t i = 0; i < n; ++i) {
      if (buf[i] == ' ' || buf[i] == '\n') continue;
      if (buf[i] == ';' && last == ')' && std::exchange(past_head, true) && decoded < message.size())
        pc.message_byte(static_cast<unsigned char>(message[decoded++]));
      last = buf[i];
    }
    pc.settle();  // buf is read into again
    peak = std::max(peak, heap_in_use());
  }
  ASSERT_EQ(pclose(f), 0);
  const Verdict v = pc.end();
  EXPECT_TRUE(v.ok) << v.at.line << ":" << v.at.column << " " << v.what;
  EXPECT_EQ(v.state, first_state(4242));
  EXPECT_EQ(decoded, message.size());
  EXPECT_GT(total, std::size_t{25} << 20);
  EXPECT_LT(peak - base, std::size_t{2} << 20) << "heap grew while streaming";
}

}  // namespace
