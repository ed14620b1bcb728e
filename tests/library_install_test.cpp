// The installed library as a C program outside the tree uses it: pkg-config, find_package, the exports, the manual's example.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install_tree.h"
#include "support.h"

namespace {

using rtest::TempDir;
using rtest::libdir;

const std::string source_dir = RINGSTAR_SOURCE_DIR;
const std::string build_dir = RINGSTAR_BUILD_DIR;
const std::string version = RINGSTAR_VERSION;
const std::string warnings = "-std=c99 -Wall -Wextra -pedantic -Werror";

// The version as RINGSTAR_VERSION_NUMBER gives it, major * 10000 + minor * 100 + patch.
int version_number() {
  int major = 0, minor = 0, patch = 0;
  std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch);
  return major * 10000 + minor * 100 + patch;
}

std::set<std::string> header_functions() {
  const std::vector<std::string> v = rtest::api_functions();
  return {v.begin(), v.end()};
}

// The dynamic symbols a shared object defines, each with its version
// node ("" for none); the nodes' own absolute symbols left out.
std::map<std::string, std::string> exports(const std::string &so) {
  std::map<std::string, std::string> names;
  std::istringstream lines(rtest::shell("nm -D --defined-only " + rtest::quote(so)).out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, symbol;
    if (!(fields >> address >> type >> symbol) || type == "A") continue;
    const std::size_t at = symbol.find('@');
    names[symbol.substr(0, at)] = at == std::string::npos ? "" : symbol.substr(symbol.find_first_not_of('@', at));
  }
  return names;
}

// The shared library exports the functions of the header, each by its
// name under the version node RINGSTAR_1, and nothing else: no internal
// function and no instance of a standard-library template.
TEST(SharedLibrary, ExportsTheFunctionsOfTheHeaderAlone) {
  if (!rtest::which("nm")) GTEST_SKIP() << "nm is not installed";
  const std::set<std::string> functions = header_functions();
  ASSERT_FALSE(functions.empty());
  std::set<std::string> names;
  for (const auto &[name, node] : exports(RINGSTAR_SHARED_LIBRARY)) {
    names.insert(name);
    EXPECT_EQ(node, "RINGSTAR_1") << name;
  }
  EXPECT_EQ(names, functions);
}

// Its name carries the major version, the one programs linked with it ask for.
TEST(SharedLibrary, IsNamedForTheMajorVersion) {
  if (!rtest::which("readelf")) GTEST_SKIP() << "readelf is not installed";
  const std::string soname = "libringstar.so." + version.substr(0, version.find('.'));
  EXPECT_NE(rtest::shell("readelf -d " + rtest::quote(RINGSTAR_SHARED_LIBRARY)).out.find("Library soname: [" + soname + "]"),
            std::string::npos);
}

// The Debian symbols file lists the same functions, each with a version
// not newer than this one, so that a new function cannot ship untracked.
TEST(SharedLibrary, SymbolsFileTracksEveryFunction) {
  std::set<std::string> listed;
  std::istringstream lines(rtest::slurp(source_dir + "/cmake/libringstar1.symbols"));
  for (std::string line; std::getline(lines, line);) {
    // A symbol's line: " NAME@RINGSTAR_1 MAJOR.MINOR.PATCH".
    char name[128];
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(line.c_str(), " %127[a-z_]@RINGSTAR_1 %d.%d.%d", name, &major, &minor, &patch) != 4) continue;
    listed.insert(name);
    EXPECT_LE(major * 10000 + minor * 100 + patch, version_number()) << line;
  }
  EXPECT_EQ(listed, header_functions());
}

// A C compiler, as a user outside the tree would call it.
std::string c_compiler() {
  for (const char *cc : {"cc", "gcc", "clang"})
    if (rtest::which(cc)) return cc;
  return "";
}

// Programs built outside the tree against the library installed under a
// scratch prefix, as a user's own would be. The sanitizer builds' library
// needs its runtime loaded first, which a plain C program does not do.
struct InstalledLibrary : testing::Test {
  TempDir prefix, work;
  std::string cc, lib;
  void SetUp() override {
    if (rtest::cache_value("CMAKE_CXX_FLAGS").find("-fsanitize") != std::string::npos)
      GTEST_SKIP() << "the library of a sanitizer build loads only into instrumented programs";
    cc = c_compiler();
    if (cc.empty()) GTEST_SKIP() << "no C compiler";
    for (const char *component : {"ringstar", "libringstar1", "libringstar-dev"}) {
      const rtest::Run r = rtest::install_component(component, prefix.path);
      ASSERT_EQ(r.status, 0) << component << ": " << r.out << r.err;
    }
    lib = prefix.path + "/" + libdir();
  }
  std::string example() { return rtest::quote(prefix.path + "/share/doc/libringstar-dev/examples/roundtrip.c"); }
  std::string pkg_config() { return "PKG_CONFIG_PATH=" + rtest::quote(lib + "/pkgconfig") + " pkg-config "; }
  // Runs the built example with the installed shared library on the loader's
  // path, and checks that it made a program and read it back.
  void expect_roundtrip(const std::string &exe, const std::string &how) {
    const rtest::Run ran = rtest::shell("LD_LIBRARY_PATH=" + rtest::quote(lib) + " " + rtest::quote(exe) + " 'two words'");
    EXPECT_EQ(ran.status, 0) << how << ": " << ran.err;
    EXPECT_EQ(ran.err, "") << how;
    const std::string head = "9 bytes of message, ", tail = " bytes of C, read back unchanged\n";
    const bool sizes = ran.out.rfind(head, 0) == 0 && ran.out.size() > head.size() + tail.size() &&
                       ran.out.compare(ran.out.size() - tail.size(), tail.size(), tail) == 0 &&
                       std::isdigit(static_cast<unsigned char>(ran.out[head.size()]));
    EXPECT_TRUE(sizes) << how << ": " << ran.out;
  }
  // Whether exe asks the loader for the shared library.
  bool linked_shared(const std::string &exe) {
    return rtest::shell("readelf -d " + rtest::quote(exe)).out.find("[libringstar.so.") != std::string::npos;
  }
};

// pkg-config's flags build the example against the shared library, and
// with --static the whole program as one static executable, which takes
// the private libraries too (the C++ runtime, libm, threads).
TEST_F(InstalledLibrary, BuildsThroughPkgConfig) {
  if (!rtest::which("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
  const rtest::Run flags = rtest::shell(pkg_config() + "--cflags --libs ringstar");
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("-lringstar"), std::string::npos) << flags.out;
  EXPECT_EQ(rtest::shell(pkg_config() + "--modversion ringstar").out, version + "\n");

  const std::string shared = work.path + "/roundtrip";
  const rtest::Run made = rtest::shell(cc + " " + warnings + " " + example() + " $(" + pkg_config() +
                                       "--cflags --libs ringstar) -o " + rtest::quote(shared));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_TRUE(linked_shared(shared));
  expect_roundtrip(shared, "pkg-config");

  // A fully static link needs the C library's static archive, which not
  // every system has.
  const std::string probe = work.path + "/probe";
  if (rtest::shell("echo 'int main(void){return 0;}' | " + cc + " -static -x c - -o " + rtest::quote(probe)).status != 0)
    GTEST_SKIP() << "this C compiler cannot link static executables";
  const std::string fixed = work.path + "/roundtrip-static";
  const rtest::Run made_static = rtest::shell(cc + " -static " + warnings + " " + example() + " $(" + pkg_config() +
                                              "--static --cflags --libs ringstar) -o " + rtest::quote(fixed));
  ASSERT_EQ(made_static.status, 0) << made_static.out << made_static.err;
  EXPECT_FALSE(linked_shared(fixed));
  expect_roundtrip(fixed, "pkg-config --static");
}

// The examples' CMake project, copied out of the tree, finds the package
// with find_package(ringstar) and links ringstar::ringstar, the shared
// library, or with RINGSTAR_EXAMPLES_STATIC ringstar::ringstar_static.
TEST_F(InstalledLibrary, BuildsThroughFindPackage) {
  const std::string src = work.path + "/examples";
  ASSERT_EQ(rtest::shell("cp -R " + rtest::quote(source_dir + "/examples") + " " + rtest::quote(src)).status, 0);
  for (const bool fixed : {false, true}) {
    const std::string how = fixed ? "ringstar::ringstar_static" : "ringstar::ringstar";
    const std::string b = work.path + (fixed ? "/build-static" : "/build");
    const rtest::Run conf = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " -S " + rtest::quote(src) + " -B " +
                                         rtest::quote(b) + " -G " + rtest::quote(RINGSTAR_GENERATOR) +
                                         " -DCMAKE_PREFIX_PATH=" + rtest::quote(prefix.path) +
                                         " -DRINGSTAR_EXAMPLES_STATIC=" + (fixed ? "ON" : "OFF"));
    ASSERT_EQ(conf.status, 0) << how << ": " << conf.out << conf.err;
    // The package found is the one just installed, of this version.
    EXPECT_EQ(rtest::shell("sed -n 's/^ringstar_DIR:PATH=//p' " + rtest::quote(b + "/CMakeCache.txt")).out,
              lib + "/cmake/ringstar\n")
        << how;
    const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " --build " + rtest::quote(b));
    ASSERT_EQ(made.status, 0) << how << ": " << made.out << made.err;
    EXPECT_EQ(linked_shared(b + "/roundtrip"), !fixed) << how;
    expect_roundtrip(b + "/roundtrip", how);
  }
}

// A C99 program built against the installed library, shared and static,
// sees its contract hold: calls from within a sink refused with the
// program unchanged, a zero-length feed no first byte, a parent's writer
// refused after fork, reset, the one-shot calls in their bounds, the
// static sizes with the alignment recipe.
TEST_F(InstalledLibrary, ConsumerSeesTheContractHold) {
  if (!rtest::which("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
  const std::string src = rtest::quote(source_dir + "/tests/data/consumer.c");
  struct Link {
    const char *how, *libs;
  };
  const std::string shared = "$(" + pkg_config() + "--cflags --libs ringstar)";
  const std::string archive = "$(" + pkg_config() + "--cflags ringstar) -Wl,-Bstatic -lringstar -Wl,-Bdynamic $(" +
                              pkg_config() + "--static --libs-only-L --libs-only-l ringstar | sed 's/-lringstar//')";
  for (const auto &[how, libs] : {std::pair{"shared", shared}, {"static", archive}}) {
    const std::string exe = work.path + "/consumer-" + how;
    const rtest::Run made = rtest::shell(cc + " " + warnings + " " + src + " " + libs + " -o " + rtest::quote(exe));
    ASSERT_EQ(made.status, 0) << how << ": " << made.out << made.err;
    EXPECT_EQ(linked_shared(exe), std::string(how) == "shared") << how;
    const rtest::Run ran = rtest::shell("LD_LIBRARY_PATH=" + rtest::quote(lib) + " " + rtest::quote(exe));
    EXPECT_EQ(ran.status, 0) << how << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out, "contract held\n") << how;
  }
}

// The manual's example, a filter like ringstar, builds from the page as
// it stands and writes a program that the installed decoder reads back.
TEST_F(InstalledLibrary, ManualExampleIsAWorkingFilter) {
  if (!rtest::which("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
  const std::string page = rtest::slurp(build_dir + "/doc/ringstar.3");
  const std::size_t from = page.find(".EX\n#include"), to = page.find(".EE", from);
  ASSERT_NE(from, std::string::npos) << "no example program in ringstar.3";
  std::string code = page.substr(from + 4, to - from - 4);
  // Undo the page's escapes: \e is a backslash, \- a minus.
  std::string plain;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\\' && i + 1 < code.size() && (code[i + 1] == 'e' || code[i + 1] == '-')) {
      plain += code[++i] == 'e' ? '\\' : '-';
    } else {
      plain += code[i];
    }
  }
  code = plain;
  rtest::shell("cat >" + rtest::quote(work.path + "/filter.c"), code);
  const std::string exe = work.path + "/filter";
  const rtest::Run made = rtest::shell(cc + " " + warnings + " " + rtest::quote(work.path + "/filter.c") + " $(" +
                                       pkg_config() + "--cflags --libs ringstar) -o " + rtest::quote(exe));
  ASSERT_EQ(made.status, 0) << made.out << made.err << code;
  const std::string env = "LD_LIBRARY_PATH=" + rtest::quote(lib) + " ";
  const rtest::Run ran = rtest::shell(env + rtest::quote(exe) + " | " + env +
                                      rtest::quote(prefix.path + "/bin/ringstar-decode"), "Hello, library!\n");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, "Hello, library!\n");
}

}  // namespace
