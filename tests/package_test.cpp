// Building without the test tools, installing, the manual page and the Debian package.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string build_dir = RINGSTAR_BUILD_DIR;
const std::string source_dir = RINGSTAR_SOURCE_DIR;
const std::string man_page = source_dir + "/doc/ringstar.1";
const std::string decode_man_page = source_dir + "/doc/ringstar-decode.1";

// The files every install holds, below its prefix.
const std::string installed_files =
    "bin/ringstar\n"
    "bin/ringstar-decode\n"
    "share/doc/ringstar/changelog.gz\n"
    "share/doc/ringstar/copyright\n"
    "share/man/man1/ringstar-decode.1.gz\n"
    "share/man/man1/ringstar.1.gz\n";

// The directory is removed when the test ends, pass or fail.
struct TempDir {
  std::string path = rtest::temp_dir();
  ~TempDir() { rtest::shell("rm -rf " + rtest::quote(path)); }
};

// The regular files below dir, one relative path a line, sorted.
std::string files_below(const std::string &dir) {
  return rtest::shell("cd " + rtest::quote(dir) + " && find . -type f | sed 's|^\\./||' | LC_ALL=C sort").out;
}

// The installed ringstar is the working filter, not a stale or stub file.
void expect_working_filter(const std::string &bin) {
  const rtest::Run ran = rtest::shell(rtest::quote(bin), "Hi");
  EXPECT_EQ(ran.status, 0) << bin;
  EXPECT_EQ(ran.err, "") << bin;
  EXPECT_NE(ran.out.find("#include<stdio.h>"), std::string::npos) << bin;
}

// The installed ringstar-decode reads the filter's program back.
void expect_working_decoder(const std::string &dir) {
  const rtest::Run ran = rtest::shell(rtest::quote(dir + "/ringstar") + " | " + rtest::quote(dir + "/ringstar-decode"), "Hi");
  EXPECT_EQ(ran.status, 0) << dir;
  EXPECT_EQ(ran.err, "") << dir;
  EXPECT_EQ(ran.out, "Hi") << dir;
}

// A plain configure needs no GoogleTest: it builds ringstar and no tests.
TEST(Build, PlainConfigureBuildsWithoutGoogleTest) {
  TempDir dir;
  const std::string b = rtest::quote(dir.path + "/build");
  const rtest::Run conf = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " -S " + rtest::quote(source_dir) + " -B " + b +
                                       " -G " + rtest::quote(RINGSTAR_GENERATOR) +
                                       " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON");
  ASSERT_EQ(conf.status, 0) << conf.out << conf.err;
  const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " --build " + b + " -j 4");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  expect_working_filter(dir.path + "/build/ringstar");
  EXPECT_NE(rtest::shell("test -e " + b + "/tests").status, 0) << "the test suite was configured";
}

// gzip -9n: the best compression and no name or time stamp, so the same
// text always gives the same bytes.
void expect_reproducible_gzip(const std::string &path) {
  const std::string gz = rtest::slurp(path);
  ASSERT_GE(gz.size(), 10u) << path;
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b") << path;
  EXPECT_EQ(gz[3] & 0x08, 0) << path << " stores a file name";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << path << " stores a time stamp";
  EXPECT_EQ(gz[8], 2) << path << " is not at the best compression";
}

TEST(Install, PutsProgramManualLicenceAndChangelogUnderPrefix) {
  TempDir prefix;
  // Naming the component writes install_manifest_ringstar.txt and leaves
  // the manifest of the user's own install alone.
  const rtest::Run r = rtest::shell(rtest::quote(RINGSTAR_CMAKE) + " --install " + rtest::quote(build_dir) +
                                    " --component ringstar --prefix " + rtest::quote(prefix.path));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(files_below(prefix.path), installed_files);

  const std::string man = prefix.path + "/share/man/man1/ringstar.1.gz";
  EXPECT_EQ(rtest::shell("gzip -dc " + rtest::quote(man)).out, rtest::slurp(man_page));
  expect_reproducible_gzip(man);
  expect_reproducible_gzip(prefix.path + "/share/doc/ringstar/changelog.gz");
  EXPECT_EQ(rtest::slurp(prefix.path + "/share/doc/ringstar/copyright"), rtest::slurp(source_dir + "/doc/copyright"));
  expect_working_filter(prefix.path + "/bin/ringstar");
  expect_working_decoder(prefix.path + "/bin");
  const std::string decode_man = prefix.path + "/share/man/man1/ringstar-decode.1.gz";
  EXPECT_EQ(rtest::shell("gzip -dc " + rtest::quote(decode_man)).out, rtest::slurp(decode_man_page));
  expect_reproducible_gzip(decode_man);
}

TEST(ManPage, RendersWithoutWarnings) {
  if (!rtest::which("groff")) GTEST_SKIP() << "groff is not installed";
  for (const std::string &page : {man_page, decode_man_page}) {
    const rtest::Run r = rtest::shell("groff -man -ww -z " + rtest::quote(page));
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST(ManPage, HasTheUsualSectionsInOrder) {
  std::vector<std::string> found;
  std::istringstream text(rtest::slurp(man_page));
  for (std::string line; std::getline(text, line);)
    if (line.rfind(".SH ", 0) == 0) found.push_back(line.substr(4));
  const std::vector<std::string> expected = {"NAME",        "SYNOPSIS", "DESCRIPTION", "EXIT STATUS",
                                             "EXAMPLES",    "CAVEATS",  "SEE ALSO"};
  EXPECT_EQ(found, expected);
}

// A Debian package made from the build tree by cpack.
struct Package : testing::Test {
  TempDir out;
  std::string deb;
  void SetUp() override {
    if (!rtest::which("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    if (rtest::shell("test -x " + rtest::quote(RINGSTAR_CPACK)).status != 0) GTEST_SKIP() << "cpack is not installed";
    // -B keeps the package and cpack's staging tree out of the build directory.
    const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_CPACK) + " -G DEB --config " +
                                         rtest::quote(build_dir + "/CPackConfig.cmake") + " -B " +
                                         rtest::quote(out.path));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const rtest::Run found = rtest::shell("ls " + rtest::quote(out.path) + "/*.deb");
    ASSERT_EQ(found.status, 0) << "no .deb in " << out.path;
    deb = found.out.substr(0, found.out.find('\n'));
  }
  std::string field(const char *name) {
    std::string v = rtest::shell("dpkg-deb -f " + rtest::quote(deb) + " " + name).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
};

TEST_F(Package, InstallsTheSameFilesUnderUsr) {
  struct Field {
    const char *name;
    const char *contains;
  };
  for (const Field &f : {Field{"Package", "ringstar"}, Field{"Section", "devel"}, Field{"Maintainer", "<"},
                         Field{"Depends", "libc6"}, Field{"Description", "C program"}})
    EXPECT_NE(field(f.name).find(f.contains), std::string::npos) << f.name << ": " << field(f.name);

  TempDir tree;
  ASSERT_EQ(rtest::shell("dpkg-deb -x " + rtest::quote(deb) + " " + rtest::quote(tree.path)).status, 0);
  EXPECT_EQ(files_below(tree.path + "/usr"), installed_files);
  expect_working_filter(tree.path + "/usr/bin/ringstar");
  expect_working_decoder(tree.path + "/usr/bin");

  // The changelog's newest entry is the packaged version.
  const std::string first = rtest::shell("gzip -dc " + rtest::quote(tree.path + "/usr/share/doc/ringstar/changelog.gz") +
                                         " | head -n 1").out;
  EXPECT_EQ(first, "ringstar (" + field("Version") + ") unstable; urgency=medium\n");
}

TEST_F(Package, LintianFindsNoErrorsOrWarnings) {
  if (!rtest::which("lintian")) GTEST_SKIP() << "lintian is not installed";
  const rtest::Run r = rtest::shell("lintian --fail-on error,warning " + rtest::quote(deb));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
