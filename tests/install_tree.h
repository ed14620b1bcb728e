// Install trees for the package tests: scratch prefixes, installed components, the files below a directory.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace rtest {

// A fresh directory, removed when the test ends, pass or fail.
struct TempDir {
  std::string path = temp_dir();
  TempDir() = default;
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir();
};

// The regular files below dir, one relative path a line, and the symbolic
// links as "path -> target", sorted.
std::string files_below(const std::string &dir);

// cmake --install of one component of the build tree under prefix. A named
// component writes install_manifest_COMPONENT.txt, so the manifest of the
// user's own install stays as it was.
Run install_component(const std::string &component, const std::string &prefix);

// A variable of the build tree's CMake cache, "" when it is not set.
std::string cache_value(const std::string &name);

// Where the libraries install below the prefix, such as lib/x86_64-linux-gnu.
std::string libdir();

// The functions the public header declares with RINGSTAR_API, sorted.
std::vector<std::string> api_functions();

}  // namespace rtest
