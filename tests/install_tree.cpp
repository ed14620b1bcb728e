// Install trees for the package tests: scratch prefixes, installed components, the files below a directory.
#include "install_tree.h"

#include <algorithm>
#include <regex>

namespace rtest {

TempDir::~TempDir() { shell("rm -rf " + quote(path)); }

std::string files_below(const std::string &dir) {
  return shell("cd " + quote(dir) + " && find . \\( -type f -printf '%P\\n' \\) -o \\( -type l -printf '%P -> %l\\n' \\)" +
               " | LC_ALL=C sort")
      .out;
}

Run install_component(const std::string &component, const std::string &prefix) {
  return shell(quote(RINGSTAR_CMAKE) + " --install " + quote(RINGSTAR_BUILD_DIR) + " --component " + quote(component) +
               " --prefix " + quote(prefix));
}

std::string cache_value(const std::string &name) {
  std::string v = shell("sed -n 's/^" + name + ":[A-Z]*=//p' " + quote(std::string(RINGSTAR_BUILD_DIR) + "/CMakeCache.txt")).out;
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

std::string libdir() {
  static const std::string dir = cache_value("CMAKE_INSTALL_LIBDIR");
  return dir;
}

std::vector<std::string> api_functions() {
  const std::string header = slurp(std::string(RINGSTAR_SOURCE_DIR) + "/include/ringstar.h");
  const std::regex declared(R"(\nRINGSTAR_API [^;(]*\b(ringstar_\w+)\()");
  std::vector<std::string> names;
  for (std::sregex_iterator it(header.begin(), header.end(), declared), end; it != end; ++it) names.push_back((*it)[1]);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rtest
