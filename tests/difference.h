// Where two outputs first differ, for failure messages that do not print megabytes.
#pragma once

#include <algorithm>
#include <string>

namespace rtest {

// Empty when a equals b, else where they first differ and their sizes.
inline std::string difference(const std::string &a, const std::string &b) {
  if (a == b) return "";
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at < common && a[at] == b[at]) ++at;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size());
}

}  // namespace rtest
