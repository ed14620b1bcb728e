// A 32-bit x86 compile that evaluates floats in x87 registers is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

// A program the compile needs, and its Debian package.
struct Tool {
  const char *program;
  const char *package;
};
const Tool gcc{"i686-linux-gnu-g++", "g++-i686-linux-gnu"};
const Tool clang{"clang++", "clang"};

// One compile of a layout source for 32-bit x86; clang uses the headers
// and libraries of the gcc cross toolchain.
struct Compile {
  const char *name;
  std::string compiler;
  std::vector<Tool> needs;
  const char *flags;
  bool refused;
};

const Compile compiles[] = {
    {"GccDefault", "i686-linux-gnu-g++", {gcc}, "", true},
    {"GccSse2X87Math", "i686-linux-gnu-g++", {gcc}, "-msse2 -mfpmath=387", true},
    {"GccSse2Math", "i686-linux-gnu-g++", {gcc}, "-msse2 -mfpmath=sse", false},
    {"ClangDefault", "clang++ --target=i686-linux-gnu", {gcc, clang}, "", true},
    {"ClangSse2Math", "clang++ --target=i686-linux-gnu", {gcc, clang}, "-msse2 -mfpmath=sse", false},
};

void PrintTo(const Compile &c, std::ostream *os) { *os << c.name; }

class ExcessPrecision : public testing::TestWithParam<Compile> {};

TEST_P(ExcessPrecision, RefusedUnlessSse2Math) {
  const Compile &c = GetParam();
  for (const Tool &tool : c.needs)
    if (!rtest::which(tool.program))
      GTEST_SKIP() << tool.program << " is not installed (Debian package " << tool.package << ")";
  const std::string src = RINGSTAR_SOURCE_DIR "/src";
  const rtest::Run r = rtest::shell(c.compiler + " -std=c++20 -fsyntax-only " + c.flags + " -I " + rtest::quote(src) +
                                    " " + rtest::quote(src + "/layout/stars.cpp"));
  if (c.refused) {
    EXPECT_NE(r.status, 0) << c.compiler << " " << c.flags << " compiled the layout";
    EXPECT_NE(r.err.find("ringstar needs FLT_EVAL_METHOD 0: the picture depends on every float and double"),
              std::string::npos)
        << r.err.substr(0, 2000);
  } else {
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(I686, ExcessPrecision, testing::ValuesIn(compiles),
                         [](const testing::TestParamInfo<Compile> &tp) { return std::string(tp.param.name); });

}  // namespace
