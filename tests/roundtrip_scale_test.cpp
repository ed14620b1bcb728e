// Round trip at scale: hundreds of seeded random messages compiled with tcc and run.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "generator/generator.h"
#include "support.h"

namespace {

// Draws random messages in six shapes, turns each into a C program with ringstar::program, and
// checks that the program, run by tcc, prints the message back byte for byte. Each shape is one
// parameterised test with its own generator, from which both the layout seeds and the messages are
// drawn in turn, so a failing message number can be reached again only by replaying those before
// it.
enum class Mix { AllNul, All255, LineEnds, Text, Random, Runs };

// One message of the mix, its length drawn log-uniformly from 0 to 2048.
std::string message(Mix mix, std::mt19937 &gen) {
  const double u = std::uniform_real_distribution<double>(0, 1)(gen);
  // exp(0) is 1, so the smallest size is 0 and the subtraction cannot wrap. For u = 0.5, exp gives
  // about 45.3, hence 44 bytes: about half the messages are that short or shorter.
  const auto size = static_cast<std::size_t>(std::exp(u * std::log(2049.0))) - 1;
  std::string s;
  while (s.size() < size) {
    switch (mix) {
      case Mix::AllNul: s.push_back('\0'); break;
      case Mix::All255: s.push_back('\xff'); break;
      case Mix::LineEnds: {
        static const char *const ends[] = {"\n", "\r\n", "\r", "\n\n", "x\n"};
        s += ends[gen() % 5];
        break;
      }
      case Mix::Text: {
        static const char *const words[] = {"the ", "ring ", "star, ", "Hello", "world.\n", "\t", "42 ", "\"q\" "};
        s += words[gen() % 8];
        break;
      }
      case Mix::Random: s.push_back(static_cast<char>(gen() & 0xFF)); break;
      case Mix::Runs: s.append(1 + gen() % 40, static_cast<char>(gen() & 0xFF)); break;
    }
  }
  // Pieces of several bytes can overshoot size, so the tail is cut, possibly in the middle of a
  // word or between \r and \n.
  s.resize(size);
  return s;
}

class RoundTripScale : public testing::TestWithParam<Mix> {};

TEST_P(RoundTripScale, EveryMessagePrintsItselfBack) {
  if (!rtest::which("tcc")) GTEST_SKIP() << "tcc not installed";
  std::mt19937 gen(1000 + static_cast<unsigned>(GetParam()));
  for (int j = 0; j < 50; ++j) {
    const std::uint32_t seed = gen();
    const std::string msg = message(GetParam(), gen);
    const rtest::Run ran = rtest::shell("tcc -run -", ringstar::program(seed, msg));
    ASSERT_EQ(ran.status, 0) << "message " << j << ", seed " << seed << ": " << ran.err.substr(0, 2000);
    // Compared as a bool so that a failure reports the sizes instead of dumping both strings.
    ASSERT_TRUE(ran.out == msg) << "message " << j << " (" << msg.size() << " bytes), seed " << seed
                                << ": printed " << ran.out.size() << " bytes";
  }
}

std::string name(Mix mix) {
  // Indexed by the enumerator's value, so the order must follow Mix.
  static const char *const names[] = {"AllNul", "All255", "LineEnds", "Text", "Random", "Runs"};
  return names[static_cast<int>(mix)];
}
void PrintTo(Mix mix, std::ostream *os) { *os << name(mix); }

INSTANTIATE_TEST_SUITE_P(Mixes, RoundTripScale,
                         testing::Values(Mix::AllNul, Mix::All255, Mix::LineEnds, Mix::Text, Mix::Random, Mix::Runs),
                         [](const auto &tp) { return name(tp.param); });

}  // namespace
