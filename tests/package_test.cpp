// Building without the test tools, installing and uninstalling, the manual pages and the Debian package.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

const std::string build_dir = RINGSTAR_BUILD_DIR;
const std::string source_dir = RINGSTAR_SOURCE_DIR;
const std::string version = RINGSTAR_VERSION;

// The installed programs and their manual pages, as built (the version filled in).
const std::vector<std::string> programs = {"ringstar", "ringstar-decode"};
const std::vector<std::string> man_pages = {"ringstar.1", "ringstar-decode.1"};
std::string built_page(const std::string &page) { return build_dir + "/doc/" + page; }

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

// The build type the build tree was configured with.
std::string build_type() {
  return rtest::shell("sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' " + rtest::quote(build_dir + "/CMakeCache.txt")).out;
}

// Whether clang compiled the build tree's filter, as its .comment says.
bool built_by_clang() {
  return rtest::shell("readelf -p .comment " + rtest::quote(build_dir + "/ringstar") + " | grep -q 'clang version'")
             .status == 0;
}

// A fortified call is one to a checking variant, such as __fprintf_chk.
// Built by clang, the programs have none, and lintian says
// hardening-no-fortify-functions: glibc's headers route fprintf through
// __fprintf_chk only for a compiler with __builtin_va_arg_pack, which
// clang lacks, and the programs' other libc calls (read and memcpy with
// sizes known only at run time) leave nothing to check when compiling.
bool fortify_expected() { return !built_by_clang(); }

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

  for (const std::string &page : man_pages) {
    const std::string man = prefix.path + "/share/man/man1/" + page + ".gz";
    EXPECT_EQ(rtest::shell("gzip -dc " + rtest::quote(man)).out, rtest::slurp(built_page(page))) << page;
    expect_reproducible_gzip(man);
  }
  expect_reproducible_gzip(prefix.path + "/share/doc/ringstar/changelog.gz");
  EXPECT_EQ(rtest::slurp(prefix.path + "/share/doc/ringstar/copyright"), rtest::slurp(source_dir + "/doc/copyright"));
  expect_working_filter(prefix.path + "/bin/ringstar");
  expect_working_decoder(prefix.path + "/bin");

  // man finds the pages of a user prefix once its bin is on PATH (man-db
  // looks beside each bin directory), or through MANPATH, whose trailing
  // colon keeps the system's pages.
  if (!rtest::which("man")) return;
  const std::string q = rtest::quote(prefix.path);
  for (const std::string &how : {"env -u MANPATH PATH=" + q + "/bin:\"$PATH\"", "MANPATH=" + q + "/share/man:"})
    for (const std::string &program : programs)
      EXPECT_EQ(rtest::shell(how + " man -w " + program).out, prefix.path + "/share/man/man1/" + program + ".1.gz\n")
          << how;
}

// An install tree under prefix, and the manifest cmake --install would write for it.
struct Installed {
  std::string prefix, manifest;
};
Installed fake_install(const std::string &root, const std::string &prefix_name) {
  const Installed got{root + "/" + prefix_name, root + "/install_manifest.txt"};
  std::string list;
  for (const char *f : {"bin/ringstar", "share/man/man1/ringstar.1.gz", "share/doc/ringstar/copyright"}) {
    const std::string path = got.prefix + "/" + f;
    rtest::shell("mkdir -p \"$(dirname " + rtest::quote(path) + ")\" && touch " + rtest::quote(path));
    list += (list.empty() ? "" : "\n") + path;  // no line feed after the last, as cmake writes it
  }
  rtest::shell("cat >" + rtest::quote(got.manifest), list);
  return got;
}

// Every file and directory below dir, one relative path a line, sorted.
std::string entries_below(const std::string &dir) {
  return rtest::shell("cd " + rtest::quote(dir) + " && find . -mindepth 1 | sed 's|^\\./||' | LC_ALL=C sort").out;
}

TEST(Uninstall, RemovesTheFilesAndTheDirectoriesLeftEmptyButNotThePrefix) {
  struct Case {
    const char *name;
    const char *prefix;  // below the temporary directory
    const char *other;  // a file not ringstar's, made before uninstalling, or ""
    const char *left;  // entries left below the prefix
  };
  const Case cases[] = {
      {"alone", "local", "", ""},
      {"beside another page", "local", "share/man/man1/other.1", "share\nshare/man\nshare/man/man1\nshare/man/man1/other.1\n"},
      {"prefix with a space", "my local", "", ""},
  };
  for (const Case &c : cases) {
    TempDir root;
    const Installed tree = fake_install(root.path, c.prefix);
    if (*c.other) rtest::shell("touch " + rtest::quote(tree.prefix + "/" + c.other));
    const rtest::Run r = rtest::shell(rtest::quote(source_dir + "/scripts/uninstall") + " " + rtest::quote(tree.manifest));
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(rtest::shell("test -d " + rtest::quote(tree.prefix)).status, 0) << c.name << ": the prefix was removed";
    EXPECT_EQ(entries_below(tree.prefix), c.left) << c.name;
  }
}

TEST(Uninstall, FailsOnAMissingManifest) {
  const rtest::Run r = rtest::shell(rtest::quote(source_dir + "/scripts/uninstall") + " /nonexistent/install_manifest.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("uninstall: ", 0), 0u) << r.err;
}

TEST(ManPage, RendersWithoutWarningsAndShowsTheVersion) {
  for (const std::string &page : man_pages) {
    const std::string th = rtest::shell("grep -m1 '^\\.TH ' " + rtest::quote(built_page(page))).out;
    EXPECT_NE(th.find(" " + version + "\""), std::string::npos) << page << ": " << th;
    if (!rtest::which("groff")) continue;
    const rtest::Run r = rtest::shell("groff -man -ww -z " + rtest::quote(built_page(page)));
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST(ManPage, HasTheUsualSectionsInOrder) {
  std::vector<std::string> found;
  std::istringstream text(rtest::slurp(built_page("ringstar.1")));
  for (std::string line; std::getline(text, line);)
    if (line.rfind(".SH ", 0) == 0) found.push_back(line.substr(4));
  const std::vector<std::string> expected = {"NAME",        "SYNOPSIS", "DESCRIPTION", "EXIT STATUS",
                                             "EXAMPLES",    "CAVEATS",  "SEE ALSO"};
  EXPECT_EQ(found, expected);
}

// A Debian package made from the build tree by cpack, and its files.
struct Package : testing::Test {
  TempDir out, tree;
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
    ASSERT_EQ(rtest::shell("dpkg-deb -x " + rtest::quote(deb) + " " + rtest::quote(tree.path)).status, 0);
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
  EXPECT_EQ(field("Version"), version);

  EXPECT_EQ(files_below(tree.path + "/usr"), installed_files);
  expect_working_filter(tree.path + "/usr/bin/ringstar");
  expect_working_decoder(tree.path + "/usr/bin");

  // The changelog's newest entry is the packaged version.
  const std::string first = rtest::shell("gzip -dc " + rtest::quote(tree.path + "/usr/share/doc/ringstar/changelog.gz") +
                                         " | head -n 1").out;
  EXPECT_EQ(first, "ringstar (" + version + ") unstable; urgency=medium\n");
}

// What lintian's hardening checks look for, read with binutils so that it
// is checked where lintian is missing too. Only Release builds are hardened.
TEST_F(Package, ReleaseProgramsAreHardenedAndStripped) {
  if (build_type() != "Release\n") GTEST_SKIP() << "not a Release build";
  if (!rtest::which("readelf")) GTEST_SKIP() << "readelf is not installed";
  for (const std::string &program : programs) {
    const std::string bin = rtest::quote(tree.path + "/usr/bin/" + program);
    EXPECT_NE(rtest::shell("readelf -d " + bin).out.find("BIND_NOW"), std::string::npos) << program << ": no -z now";
    EXPECT_NE(rtest::shell("readelf -lW " + bin).out.find("GNU_RELRO"), std::string::npos) << program << ": no relro";
    EXPECT_EQ(rtest::shell("readelf -SW " + bin).out.find(".comment"), std::string::npos) << program;
    if (fortify_expected()) {
      EXPECT_EQ(rtest::shell("readelf --dyn-syms -W " + bin + " | grep -Eq ' __[a-z0-9_]+_chk(@|$)'").status, 0)
          << program << ": no fortified libc call";
    }
    EXPECT_EQ(rtest::shell("readelf --dyn-syms -W " + bin + " | grep -q ' __stack_chk_fail'").status, 0)
        << program << ": no stack protector";
  }
}

// A Release package is clean at every level lintian reports, but for the
// tag explained at fortify_expected; other builds (the sanitizer suite's)
// are not hardened, and are held to no errors or warnings.
TEST_F(Package, LintianIsClean) {
  if (!rtest::which("lintian")) GTEST_SKIP() << "lintian is not installed";
  const bool release = build_type() == "Release\n";
  std::string cmd = std::string("lintian ") + (release ? "-I --pedantic " : "--fail-on error,warning ");
  if (release && !fortify_expected()) cmd += "--suppress-tags hardening-no-fortify-functions ";
  const rtest::Run r = rtest::shell(cmd + rtest::quote(deb));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
