// Installing, the manual page and the Debian package.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string build_dir = RINGSTAR_BUILD_DIR;
const std::string man_page = RINGSTAR_MAN_PAGE;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory is removed when the test ends, pass or fail.
struct TempDir {
  std::string path = rtest::temp_dir();
  ~TempDir() { rtest::shell("rm -rf " + rtest::quote(path)); }
};

TEST(Install, PutsProgramAndManualUnderPrefix) {
  TempDir prefix;
  const rtest::Run r = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " --install " + rtest::quote(build_dir) +
                                    " --prefix " + rtest::quote(prefix.path));
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string bin = prefix.path + "/bin/ringstar";
  EXPECT_EQ(rtest::shell("test -x " + rtest::quote(bin)).status, 0) << bin << " is not an executable";
  EXPECT_EQ(slurp(prefix.path + "/share/man/man1/ringstar.1"), slurp(man_page));

  // The installed copy is the working filter, not a stale or stub file.
  const rtest::Run ran = rtest::shell(rtest::quote(bin), "Hi");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_NE(ran.out.find("#include<stdio.h>"), std::string::npos);
}

TEST(ManPage, RendersWithoutWarnings) {
  if (!rtest::which("groff")) GTEST_SKIP() << "groff is not installed";
  const rtest::Run r = rtest::shell("groff -man -ww -z " + rtest::quote(man_page));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(ManPage, HasTheUsualSectionsInOrder) {
  std::vector<std::string> found;
  std::istringstream text(slurp(man_page));
  for (std::string line; std::getline(text, line);)
    if (line.rfind(".SH ", 0) == 0) found.push_back(line.substr(4));
  const std::vector<std::string> expected = {"NAME",        "SYNOPSIS", "DESCRIPTION", "EXIT STATUS",
                                             "EXAMPLES",    "CAVEATS",  "SEE ALSO"};
  EXPECT_EQ(found, expected);
}

TEST(Package, DebianPackageInstallsTheSameFiles) {
  if (!rtest::which("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  if (rtest::shell("test -x " + rtest::quote(RINGSTAR_CPACK)).status != 0) GTEST_SKIP() << "cpack is not installed";
  TempDir out;
  // -B keeps the package and cpack's staging tree out of the build directory.
  const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_CPACK) + " -G DEB --config " +
                                       rtest::quote(build_dir + "/CPackConfig.cmake") + " -B " +
                                       rtest::quote(out.path));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const rtest::Run found = rtest::shell("ls " + rtest::quote(out.path) + "/*.deb");
  ASSERT_EQ(found.status, 0) << "no .deb in " << out.path;
  const std::string deb = found.out.substr(0, found.out.find('\n'));

  const rtest::Run listing = rtest::shell("dpkg-deb -c " + rtest::quote(deb) + " | awk '$1 !~ /^d/ {print $6}'");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.out, "./usr/bin/ringstar\n./usr/share/man/man1/ringstar.1\n");

  struct Field {
    const char *name;
    const char *contains;
  };
  for (const Field &f : {Field{"Package", "ringstar"}, Field{"Section", "devel"}, Field{"Maintainer", "<"},
                         Field{"Depends", "libc6"}, Field{"Description", "C program"}}) {
    const rtest::Run r = rtest::shell("dpkg-deb -f " + rtest::quote(deb) + " " + f.name);
    EXPECT_NE(r.out.find(f.contains), std::string::npos) << f.name << ": " << r.out;
  }

  // The packaged binary is the filter itself.
  TempDir tree;
  ASSERT_EQ(rtest::shell("dpkg-deb -x " + rtest::quote(deb) + " " + rtest::quote(tree.path)).status, 0);
  const rtest::Run ran = rtest::shell(rtest::quote(tree.path + "/usr/bin/ringstar"), "Hi");
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.out.find("#include<stdio.h>"), std::string::npos);
}

}  // namespace
