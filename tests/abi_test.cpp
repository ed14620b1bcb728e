// The library's ABI held to the one recorded for 1.x: abidiff finds nothing removed or changed, only additions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"

namespace {

// What abidiff said of the reference against a shared object: its exit
// status and its report.
struct Diff {
  int status;
  std::string report;
};

Diff abidiff(const std::string &object, bool types) {
  const std::string options = types ? std::string(RINGSTAR_ABI_OPTIONS) + " --headers-dir2 " +
                                          rtest::quote(RINGSTAR_INCLUDE_DIR)
                                    : std::string();
  const rtest::Run r = rtest::shell("abidiff " + options + " " + rtest::quote(RINGSTAR_ABI_REFERENCE) + " " +
                                    rtest::quote(object) + "; echo \"status $?\"");
  const std::size_t at = r.out.rfind("status ");
  return {at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 7)), r.out.substr(0, at) + r.err};
}

// A change abidiff reports that a program built against 1.x could see:
// an incompatible one (bit 8), an error (bits 1 and 2), or any function or
// variable removed or changed. Added ones (bit 4 alone) are compatible.
std::string breach(const Diff &d) {
  if (d.status < 0 || (d.status & 11) != 0) return "abidiff status " + std::to_string(d.status);
  for (const char *kind : {"Functions", "Variables"}) {
    const std::size_t at = d.report.find(std::string(kind) + " changes summary:");
    int removed = 0, changed = 0;
    if (at != std::string::npos &&
        std::sscanf(d.report.c_str() + at, "%*s changes summary: %d Removed, %d Changed", &removed, &changed) == 2 &&
        removed + changed > 0)
      return std::string(kind) + " removed or changed";
  }
  return "";
}

// The API's functions and the types they reach, as their debugging
// information describes them, keep the ABI recorded for 1.x.
TEST(Abi, TypesAndFunctionsKeepTheRecordedAbi) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the ABI is recorded for x86-64";
#endif
  if (!rtest::which("abidiff")) GTEST_SKIP() << "abidiff (Debian's abigail-tools) is not installed";
  const Diff d = abidiff(RINGSTAR_ABI_OBJECT, true);
  EXPECT_EQ(breach(d), "") << d.report;
}

// The shared library itself exports every symbol of the record, each in
// its version node. Its symbols alone are compared, from a copy without
// debugging information: a build with line tables only (the sanitizer
// builds' -g1) describes no types, which abidiff would read as every
// function changed.
TEST(Abi, SharedLibraryKeepsTheRecordedSymbols) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the ABI is recorded for x86-64";
#endif
  if (!rtest::which("abidiff")) GTEST_SKIP() << "abidiff (Debian's abigail-tools) is not installed";
  const std::string bare = rtest::temp_dir() + "/libringstar.so";
  const rtest::Run strip = rtest::shell("objcopy --strip-debug " + rtest::quote(RINGSTAR_SHARED_LIBRARY) + " " +
                                        rtest::quote(bare));
  ASSERT_EQ(strip.status, 0) << strip.err;
  const Diff d = abidiff(bare, false);
  std::remove(bare.c_str());
  EXPECT_EQ(breach(d), "") << d.report;
}

}  // namespace
