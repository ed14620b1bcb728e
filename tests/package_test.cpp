// Building without the test tools, installing and uninstalling, the manual pages and the Debian packages.
#include <gtest/gtest.h>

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

const std::string build_dir = RINGSTAR_BUILD_DIR;
const std::string source_dir = RINGSTAR_SOURCE_DIR;
const std::string version = RINGSTAR_VERSION;
const std::string major = version.substr(0, version.find('.'));

// The installed programs and their manual pages, as built (the version filled in).
const std::vector<std::string> programs = {"ringstar", "ringstar-decode"};
const std::vector<std::string> man_pages = {"ringstar.1", "ringstar-decode.1", "ringstar.3"};
std::string built_page(const std::string &page) { return build_dir + "/doc/" + page; }

// The build type the build tree was configured with.
std::string build_type() { return rtest::cache_value("CMAKE_BUILD_TYPE"); }

// The install components, each one Debian package.
const std::vector<std::string> components = {"ringstar", "libringstar1", "libringstar-dev"};

// The licence and changelog each package holds under its own name.
std::string docs(const std::string &package) {
  return "share/doc/" + package + "/changelog.gz\nshare/doc/" + package + "/copyright\n";
}

// The files a component installs below its prefix, sorted as files_below sorts them.
std::string installed_files(const std::string &component) {
  std::string list;
  if (component == "ringstar") {
    list = "bin/ringstar\nbin/ringstar-decode\n" + docs("ringstar") +
           "share/man/man1/ringstar-decode.1.gz\nshare/man/man1/ringstar.1.gz\n";
  } else if (component == "libringstar1") {
    list = libdir() + "/libringstar.so." + major + " -> libringstar.so." + version + "\n" + libdir() + "/libringstar.so." +
           version + "\n" + docs("libringstar1");
  } else {
    std::string type = build_type(), config;
    for (char c : type.empty() ? std::string("noconfig") : type) config += static_cast<char>(std::tolower(c));
    const std::string cmake = libdir() + "/cmake/ringstar/";
    list = "include/ringstar.h\n" + cmake + "ringstarConfig.cmake\n" + cmake + "ringstarConfigVersion.cmake\n" + cmake +
           "ringstarTargets-" + config + ".cmake\n" + cmake + "ringstarTargets.cmake\n" + libdir() + "/libringstar.a\n" +
           libdir() + "/libringstar.so -> libringstar.so." + major + "\n" + libdir() + "/pkgconfig/ringstar.pc\n" +
           docs("libringstar-dev") + "share/doc/libringstar-dev/examples/roundtrip.c\n" + "share/man/man3/ringstar.3.gz\n";
    // Every function of the header has its name as a link to the page.
    for (const std::string &fn : rtest::api_functions()) list += "share/man/man3/" + fn + ".3.gz -> ringstar.3.gz\n";
  }
  return rtest::shell("LC_ALL=C sort", list).out;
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

// The installed ringstar is the working filter, not a stale or stub file;
// lib is where it finds the shared library.
void expect_working_filter(const std::string &bin, const std::string &lib) {
  const rtest::Run ran = rtest::shell("LD_LIBRARY_PATH=" + rtest::quote(lib) + " " + rtest::quote(bin), "Hi");
  EXPECT_EQ(ran.status, 0) << bin;
  EXPECT_EQ(ran.err, "") << bin;
  EXPECT_NE(ran.out.find("#include<stdio.h>"), std::string::npos) << bin;
}

// The installed ringstar-decode reads the filter's program back.
void expect_working_decoder(const std::string &dir, const std::string &lib) {
  const std::string env = "LD_LIBRARY_PATH=" + rtest::quote(lib) + " ";
  const rtest::Run ran =
      rtest::shell(env + rtest::quote(dir + "/ringstar") + " | " + env + rtest::quote(dir + "/ringstar-decode"), "Hi");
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
  expect_working_filter(dir.path + "/build/ringstar", dir.path + "/build");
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

// Each component alone installs its own files and no other's.
TEST(Install, EachComponentPutsItsOwnFilesUnderPrefix) {
  for (const std::string &component : components) {
    TempDir prefix;
    const rtest::Run r = rtest::install_component(component, prefix.path);
    ASSERT_EQ(r.status, 0) << component << ": " << r.out << r.err;
    EXPECT_EQ(rtest::files_below(prefix.path), installed_files(component)) << component;
  }
}

TEST(Install, PutsProgramsLibraryManualLicenceAndChangelogUnderPrefix) {
  TempDir prefix;
  for (const std::string &component : components) {
    const rtest::Run r = rtest::install_component(component, prefix.path);
    ASSERT_EQ(r.status, 0) << component << ": " << r.out << r.err;
  }
  for (const std::string &page : man_pages) {
    const std::string man = prefix.path + "/share/man/man" + page.substr(page.size() - 1) + "/" + page + ".gz";
    EXPECT_EQ(rtest::shell("gzip -dc " + rtest::quote(man)).out, rtest::slurp(built_page(page))) << page;
    expect_reproducible_gzip(man);
  }
  for (const std::string &package : components) {
    const std::string doc = prefix.path + "/share/doc/" + package;
    expect_reproducible_gzip(doc + "/changelog.gz");
    EXPECT_EQ(rtest::slurp(doc + "/copyright"), rtest::slurp(source_dir + "/doc/copyright")) << package;
  }
  EXPECT_EQ(rtest::slurp(prefix.path + "/share/doc/libringstar-dev/examples/roundtrip.c"),
            rtest::slurp(source_dir + "/examples/roundtrip.c"));
  expect_working_filter(prefix.path + "/bin/ringstar", prefix.path + "/" + libdir());
  expect_working_decoder(prefix.path + "/bin", prefix.path + "/" + libdir());

  // man finds the pages of a user prefix once its bin is on PATH (man-db
  // looks beside each bin directory), or through MANPATH, whose trailing
  // colon keeps the system's pages; a function's name finds the library's
  // page through its link.
  if (!rtest::which("man")) return;
  const std::string q = rtest::quote(prefix.path);
  struct Page {
    std::string section, name, file;
  };
  const std::vector<Page> pages = {{"1", "ringstar", "man1/ringstar.1.gz"},
                                   {"1", "ringstar-decode", "man1/ringstar-decode.1.gz"},
                                   {"3", "ringstar", "man3/ringstar.3.gz"},
                                   {"3", "ringstar_writer_create", "man3/ringstar.3.gz"}};
  for (const std::string &how : {"env -u MANPATH PATH=" + q + "/bin:\"$PATH\"", "MANPATH=" + q + "/share/man:"})
    for (const Page &p : pages)
      EXPECT_EQ(rtest::shell(how + " man -w " + p.section + " " + p.name).out, prefix.path + "/share/man/" + p.file + "\n")
          << how << " " << p.name;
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

// A real install of every component, links included, leaves nothing
// behind once uninstalled. The manifest lists what the install put there,
// as cmake writes it (the build tree's own manifests are shared with the
// other tests).
TEST(Uninstall, RemovesAWholeInstallOfEveryComponent) {
  TempDir root;
  const std::string prefix = root.path + "/local";
  for (const std::string &component : components)
    ASSERT_EQ(rtest::install_component(component, prefix).status, 0) << component;
  rtest::shell("find " + rtest::quote(prefix) + " ! -type d >" + rtest::quote(root.path + "/manifest"));
  const rtest::Run r = rtest::shell(rtest::quote(source_dir + "/scripts/uninstall") + " " + rtest::quote(root.path + "/manifest"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries_below(prefix), "");
}

TEST(Uninstall, FailsOnAMissingManifest) {
  const rtest::Run r = rtest::shell(rtest::quote(source_dir + "/scripts/uninstall") + " /nonexistent/install_manifest.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("uninstall: ", 0), 0u) << r.err;
}

// Every page renders without a warning, and at 80 columns (as man shows it
// on a terminal of that width) no line is wider than that.
TEST(ManPage, RendersWithoutWarningsAt80ColumnsAndShowsTheVersion) {
  for (const std::string &page : man_pages) {
    const std::string th = rtest::shell("grep -m1 '^\\.TH ' " + rtest::quote(built_page(page))).out;
    EXPECT_NE(th.find(" " + version + "\""), std::string::npos) << page << ": " << th;
    if (!rtest::which("groff")) continue;
    const rtest::Run r = rtest::shell("groff -man -ww -z " + rtest::quote(built_page(page)));
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
    const rtest::Run text = rtest::shell("groff -man -Tascii -rLL=80n -ww -P-cbou " + rtest::quote(built_page(page)));
    EXPECT_EQ(text.err, "") << page;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << page << ": " << line;
  }
}

TEST(ManPage, HasTheUsualSectionsInOrder) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"ringstar.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "CAVEATS", "SEE ALSO"}},
      {"ringstar.3",
       {"NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ERRORS", "NOTES", "EXAMPLES", "SEE ALSO"}}};
  for (const auto &[page, sections] : expected) {
    std::vector<std::string> found;
    std::istringstream text(rtest::slurp(built_page(page)));
    for (std::string line; std::getline(text, line);)
      if (line.rfind(".SH ", 0) == 0) found.push_back(line.substr(4));
    EXPECT_EQ(found, sections) << page;
  }
}

// ringstar(3) names every function of the header, as apropos lists it,
// and gives its prototype.
TEST(ManPage, LibraryPageNamesAndDeclaresEveryFunction) {
  const std::string page = rtest::slurp(built_page("ringstar.3"));
  const std::string name = page.substr(page.find(".SH NAME"), page.find(".SH LIBRARY") - page.find(".SH NAME"));
  const std::string synopsis = page.substr(page.find(".SH SYNOPSIS"), page.find(".SH DESCRIPTION") - page.find(".SH SYNOPSIS"));
  // The names in NAME, before the dash that starts the description.
  std::set<std::string> named;
  std::string words = name.substr(0, name.find("\\-"));
  for (char &c : words)
    if (c == ',') c = ' ';
  std::istringstream split(words.substr(words.find('\n')));
  for (std::string word; split >> word;) named.insert(word);
  const std::vector<std::string> functions = rtest::api_functions();
  ASSERT_FALSE(functions.empty());
  for (const std::string &fn : functions) {
    EXPECT_EQ(named.count(fn), 1u) << fn << " is not in NAME";
    EXPECT_NE(synopsis.find(fn + "("), std::string::npos) << fn << " is not in SYNOPSIS";
    EXPECT_NE(page.find(".BR " + fn + " ()"), std::string::npos) << fn << " is not described";
  }
}

// The Debian packages made from the build tree by cpack, and their files.
struct Packages : testing::Test {
  TempDir out, root;
  std::map<std::string, std::string> deb, tree;  // by package name
  void SetUp() override {
    if (!rtest::which("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    if (rtest::shell("test -x " + rtest::quote(RINGSTAR_CPACK)).status != 0) GTEST_SKIP() << "cpack is not installed";
    // -B keeps the packages and cpack's staging tree out of the build directory.
    const rtest::Run made = rtest::shell(rtest::quote(RINGSTAR_CPACK) + " -G DEB --config " +
                                         rtest::quote(build_dir + "/CPackConfig.cmake") + " -B " +
                                         rtest::quote(out.path));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const std::string &package : components) {
      const rtest::Run found = rtest::shell("ls " + rtest::quote(out.path) + "/" + package + "_*.deb");
      ASSERT_EQ(found.status, 0) << "no " << package << " package in " << out.path;
      deb[package] = found.out.substr(0, found.out.find('\n'));
      tree[package] = root.path + "/" + package;
      ASSERT_EQ(rtest::shell("dpkg-deb -x " + rtest::quote(deb[package]) + " " + rtest::quote(tree[package])).status, 0);
    }
  }
  std::string field(const std::string &package, const char *name) {
    std::string v = rtest::shell("dpkg-deb -f " + rtest::quote(deb[package]) + " " + name).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  // A control file of the package, such as shlibs; "" when it has none.
  std::string control(const std::string &package, const std::string &name) {
    return rtest::shell("dpkg-deb --ctrl-tarfile " + rtest::quote(deb[package]) + " | tar -xOf - ./" + name).out;
  }
  std::string lib() { return tree["libringstar1"] + "/usr/" + libdir(); }
};

TEST_F(Packages, HoldTheirComponentsUnderUsr) {
  struct Field {
    const char *package, *name, *contains;
  };
  const std::string runtime = "libringstar1 (= " + version + ")";
  const Field fields[] = {
      {"ringstar", "Section", "devel"},     {"ringstar", "Depends", "libc6"},
      {"ringstar", "Description", "C program"},
      {"libringstar1", "Section", "libs"},  {"libringstar1", "Depends", "libstdc++6"},
      {"libringstar1", "Description", "library"},
      {"libringstar-dev", "Section", "libdevel"}, {"libringstar-dev", "Depends", runtime.c_str()},
      {"libringstar-dev", "Description", "development files"},
  };
  for (const Field &f : fields)
    EXPECT_NE(field(f.package, f.name).find(f.contains), std::string::npos)
        << f.package << " " << f.name << ": " << field(f.package, f.name);
  for (const std::string &package : components) {
    EXPECT_EQ(field(package, "Package"), package);
    EXPECT_EQ(field(package, "Source"), "ringstar") << package;
    EXPECT_EQ(field(package, "Version"), version) << package;
    EXPECT_NE(field(package, "Maintainer").find('<'), std::string::npos) << package;
    EXPECT_EQ(rtest::files_below(tree[package] + "/usr"), installed_files(package)) << package;
    // The changelog's newest entry is the packaged version.
    const std::string first = rtest::shell("gzip -dc " + rtest::quote(tree[package] + "/usr/share/doc/" + package +
                                                                      "/changelog.gz") + " | head -n 1").out;
    EXPECT_EQ(first, "ringstar (" + version + ") unstable; urgency=medium\n") << package;
  }
  // The programs depend on the runtime package when they are linked to
  // the shared library, and only then.
  if (rtest::which("readelf")) {
    const bool dynamic = rtest::shell("readelf -d " + rtest::quote(tree["ringstar"] + "/usr/bin/ringstar")).out.find(
                             "[libringstar.so.") != std::string::npos;
    EXPECT_EQ(field("ringstar", "Depends").find(runtime) != std::string::npos, dynamic) << field("ringstar", "Depends");
  }
  expect_working_filter(tree["ringstar"] + "/usr/bin/ringstar", lib());
  expect_working_decoder(tree["ringstar"] + "/usr/bin", lib());
}

// The runtime package tells dpkg-shlibdeps what to depend on (shlibs, and
// symbols with the version each function came in), and has ldconfig run
// by a trigger rather than from maintainer scripts.
TEST_F(Packages, RuntimeLibraryCarriesShlibsSymbolsAndTheLdconfigTrigger) {
  EXPECT_EQ(control("libringstar1", "shlibs"), "libringstar " + major + " libringstar1 (>= " + version + ")\n");
  EXPECT_EQ(control("libringstar1", "symbols"), rtest::slurp(source_dir + "/cmake/libringstar1.symbols"));
  EXPECT_EQ(control("libringstar1", "triggers"), "activate-noawait ldconfig\n");
  const std::string scripts = rtest::shell("dpkg-deb --ctrl-tarfile " + rtest::quote(deb["libringstar1"]) + " | tar -tf -").out;
  for (const char *script : {"postinst", "postrm"}) EXPECT_EQ(scripts.find(script), std::string::npos) << scripts;
}

// What lintian's hardening checks look for, read with binutils so that it
// is checked where lintian is missing too. Only Release builds are hardened.
TEST_F(Packages, ReleaseProgramsAndLibraryAreHardenedAndStripped) {
  if (build_type() != "Release") GTEST_SKIP() << "not a Release build";
  if (!rtest::which("readelf")) GTEST_SKIP() << "readelf is not installed";
  std::vector<std::string> binaries;
  for (const std::string &program : programs) binaries.push_back(tree["ringstar"] + "/usr/bin/" + program);
  binaries.push_back(lib() + "/libringstar.so." + version);
  for (const std::string &path : binaries) {
    const std::string bin = rtest::quote(path);
    EXPECT_NE(rtest::shell("readelf -d " + bin).out.find("BIND_NOW"), std::string::npos) << path << ": no -z now";
    EXPECT_NE(rtest::shell("readelf -lW " + bin).out.find("GNU_RELRO"), std::string::npos) << path << ": no relro";
    EXPECT_EQ(rtest::shell("readelf -SW " + bin).out.find(".comment"), std::string::npos) << path;
    EXPECT_EQ(rtest::shell("readelf -SW " + bin).out.find(".symtab"), std::string::npos) << path << ": not stripped";
    if (fortify_expected() && path.find("/bin/") != std::string::npos) {
      EXPECT_EQ(rtest::shell("readelf --dyn-syms -W " + bin + " | grep -Eq ' __[a-z0-9_]+_chk(@|$)'").status, 0)
          << path << ": no fortified libc call";
    }
    EXPECT_EQ(rtest::shell("readelf --dyn-syms -W " + bin + " | grep -q ' __stack_chk_fail'").status, 0)
        << path << ": no stack protector";
  }
  // The static library keeps its symbols, for linking, but no debugging sections.
  const std::string archive = rtest::quote(tree["libringstar-dev"] + "/usr/" + libdir() + "/libringstar.a");
  EXPECT_EQ(rtest::shell("readelf -SW " + archive + " | grep -Eq ' \\.(debug_|comment)'").status, 1);
}

// A Release package is clean at every level lintian reports, but for the
// tag explained at fortify_expected; other builds (the sanitizer suite's)
// are not hardened, and are held to no errors or warnings.
TEST_F(Packages, LintianIsClean) {
  if (!rtest::which("lintian")) GTEST_SKIP() << "lintian is not installed";
  const bool release = build_type() == "Release";
  std::string cmd = std::string("lintian ") + (release ? "-I --pedantic " : "--fail-on error,warning ");
  if (release && !fortify_expected()) cmd += "--suppress-tags hardening-no-fortify-functions ";
  for (const std::string &package : components) {
    const rtest::Run r = rtest::shell(cmd + rtest::quote(deb[package]));
    EXPECT_EQ(r.status, 0) << package << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "") << package;
  }
}

}  // namespace
