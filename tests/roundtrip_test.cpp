// Emitted programs compiled by real C compilers print the message back exactly.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "generator/generator.h"
#include "support.h"

namespace {

// Compiles the program emitted for each fixed message with each of three C compilers and compares
// what it prints with the message. The parameters are the product of compilers and messages; a
// compiler that is not installed skips its cases, and the message's name labels them. The table
// mixes edge contents, such as no bytes, NULs and every byte value, with different layout seeds.
struct Message {
  const char *name;
  std::string bytes;
  std::uint32_t seed;
};

// Shown by its name instead of its bytes.
void PrintTo(const Message &m, std::ostream *os) { *os << m.name; }

std::string all_byte_values() {
  std::string s;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Strings holding NULs are built with explicit lengths, as a plain literal would stop at the first
// NUL: "a\0\0b\0" with length 5 keeps all five bytes.
const Message messages[] = {
    {"Empty", "", 3},
    {"EveryByteValue", all_byte_values(), 0},
    {"RunOfNuls", std::string(64, '\0'), 0xABCDEFu},
    {"NulsBetweenText", std::string("a\0\0b\0", 5) + std::string(20, '\0') + "c\n", 17},
    {"RandomBytes", rtest::random_bytes(2024, 200), 0x5EEDu},
    {"Text", "The ring walks, the distance prints.\n", 0xFFFFFFFFu},
};

class RoundTrip : public testing::TestWithParam<std::tuple<std::string, Message>> {};

TEST_P(RoundTrip, ProgramPrintsTheMessage) {
  const auto &[compiler, message] = GetParam();
  if (!rtest::which(compiler)) GTEST_SKIP() << compiler << " is not installed";
  const std::string source = ringstar::program(message.seed, message.bytes);
  const auto printed = rtest::compile_and_run(compiler, source, "-w");
  // Must stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(printed.has_value());
  EXPECT_TRUE(*printed == message.bytes) << "printed " << printed->size() << " bytes of " << message.bytes.size();
}

INSTANTIATE_TEST_SUITE_P(Compilers, RoundTrip,
                         testing::Combine(testing::Values(std::string("gcc"), std::string("clang"), std::string("tcc")),
                                          testing::ValuesIn(messages)),
                         [](const auto &tp) {
                           return std::get<0>(tp.param) + "_" + std::get<1>(tp.param).name;
                         });

}  // namespace
