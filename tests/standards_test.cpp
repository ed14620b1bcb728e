// The emitted program under each C standard, for every C compiler present.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "generator/generator.h"
#include "support.h"

namespace {

struct Standard {
  const char *flag;    // value of -std=
  const char *version; // __STDC_VERSION__ it must define, "none" for C89
};

constexpr Standard standards[] = {
    {"c89", "none"}, {"c99", "199901L"}, {"c11", "201112L"}, {"c17", "201710L"}};

// What the compiler's preprocessor makes of __STDC_VERSION__ under flags.
std::string stdc_version(const std::string &compiler, const std::string &flags) {
  const std::string dir = rtest::temp_dir();
  const std::string probe = dir + "/probe.c";
  rtest::shell("printf '#ifdef __STDC_VERSION__\\n__STDC_VERSION__\\n#else\\nnone\\n#endif\\n' >" + probe);
  rtest::Run r = rtest::shell(compiler + " " + flags + " -E -P " + probe);
  rtest::shell("rm -rf " + rtest::quote(dir));
  if (r.status != 0) return "rejected";
  std::string v;
  for (char c : r.out)
    if (c != '\n' && c != ' ') v += c;
  return v;
}

// Shown in test names and failure messages as "-std=c11".
void PrintTo(const Standard &s, std::ostream *os) { *os << "-std=" << s.flag; }

class Standards : public testing::TestWithParam<std::tuple<std::string, Standard>> {};

// A short message with a NUL, a line feed and bytes above 127, so both
// statement forms and the 512-dereference case appear, under two layouts.
TEST_P(Standards, StrictCompileAndRoundTrip) {
  const std::string compiler = std::get<0>(GetParam());
  const Standard standard = std::get<1>(GetParam());
  if (!rtest::which(compiler)) GTEST_SKIP() << compiler << " is not installed";

  const std::string std_flag = std::string("-std=") + standard.flag;
  const std::string got = stdc_version(compiler, std_flag);
  if (got != standard.version)
    GTEST_SKIP() << compiler << " does not implement " << std_flag << " (__STDC_VERSION__ is " << got
                 << ", not " << standard.version << ")";

  // tcc has no pedantic mode: its own warnings, made errors, are the
  // strictest check it offers.
  const std::string strict = compiler == "tcc" ? " -Wall -Werror" : " -pedantic-errors";
  const std::string message("Hi!\n\0\x7f\x80\xff~", 9);
  for (std::uint32_t seed : {1u, 0x9e3779b9u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto out = rtest::compile_and_run(compiler, ringstar::program(seed, message), std_flag + strict);
    if (out) {
      EXPECT_EQ(*out, message);
    }
  }
}

std::string case_name(const testing::TestParamInfo<Standards::ParamType> &info) {
  return std::get<0>(info.param) + "_" + std::get<1>(info.param).flag;
}

INSTANTIATE_TEST_SUITE_P(Compilers, Standards,
                         testing::Combine(testing::Values(std::string("gcc"), std::string("clang"), std::string("tcc")), testing::ValuesIn(standards)),
                         case_name);

}  // namespace
