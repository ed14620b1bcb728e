// Install trees for the package tests: scratch prefixes, installed components, the files below a directory.
#include "install_tree.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace rtest {

// Copying is deleted, so one object owns the path and the tree is removed once.
TempDir::~TempDir() { shell("rm -rf " + quote(path)); }

std::string files_below(const std::string &dir) {
  // %P drops the leading "./", and LC_ALL=C sorts by byte value, so the list is the same in any
  // locale. If cd fails, find does not run and the result is empty, since only the output is kept.
  return shell("cd " + quote(dir) + " && find . \\( -type f -printf '%P\\n' \\) -o \\( -type l -printf '%P -> %l\\n' \\)" +
               " | LC_ALL=C sort")
      .out;
}

Run install_component(const std::string &component, const std::string &prefix) {
  return shell(quote(RINGSTAR_CMAKE) + " --install " + quote(RINGSTAR_BUILD_DIR) + " --component " + quote(component) +
               " --prefix " + quote(prefix));
}

std::string cache_value(const std::string &name) {
  // A cache line reads NAME:TYPE=VALUE, so CMAKE_INSTALL_LIBDIR:PATH=lib yields "lib" once the
  // newline sed prints is stripped below.
  std::string v = shell("sed -n 's/^" + name + ":[A-Z]*=//p' " + quote(std::string(RINGSTAR_BUILD_DIR) + "/CMakeCache.txt")).out;
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

std::string libdir() {
  // The cache is read on the first call only, and later calls reuse that value.
  static const std::string dir = cache_value("CMAKE_INSTALL_LIBDIR");
  return dir;
}

std::vector<std::string> api_functions() {
  std::istringstream header(slurp(std::string(RINGSTAR_SOURCE_DIR) + "/include/ringstar.h"));
  std::vector<std::string> names;
  for (std::string line; std::getline(header, line);) {
    // Only a line that begins with the macro counts, which passes over its own #define.
    if (line.rfind("RINGSTAR_API ", 0) != 0) continue;
    // The name is the identifier just before the first parenthesis.
    std::size_t end = line.find('('), begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || line[begin - 1] == '_')) --begin;
    if (end != std::string::npos) names.push_back(line.substr(begin, end - begin));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rtest
