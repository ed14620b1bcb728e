// The layout-free reading is sound: a sample of every edit it takes compiles and prints exactly the message it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "support.h"

namespace {

// Every compiler present builds every variant; what it prints is the
// message, which is also what the decoder reads from the same text.
TEST(DecodeCompile, EveryAcceptedEditPrintsWhatIsRead) {
  const std::vector<std::string> compilers = rtest::c_compilers();
  if (compilers.empty()) GTEST_SKIP() << "no C compiler installed (gcc, clang or tcc)";
  const std::string msg = std::string("\0\xff\n", 3) + "ok" + rtest::random_bytes(4, 4);
  for (const dtest::Variant &v : dtest::variants(msg, 0x5EEDu)) {
    ASSERT_TRUE(dtest::outcome(v.text, false) == msg) << v.name;
    for (const std::string &cc : compilers) {
      const auto printed = rtest::compile_and_run(cc, v.text, "-w");
      ASSERT_TRUE(printed.has_value()) << v.name << ", " << cc;
      EXPECT_TRUE(*printed == msg) << v.name << ", " << cc << " printed " << printed->size() << " bytes";
    }
  }
}

}  // namespace
