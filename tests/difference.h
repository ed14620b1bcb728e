// Where two outputs first differ, for failure messages that do not print megabytes.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>

namespace rtest {

// Empty when got equals want, else the printed row and column where they
// first differ, that row of each, and their sizes.
inline std::string difference(const std::string &got, const std::string &want) {
  if (got == want) return "";
  const std::size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  const std::size_t start = at == 0 ? 0 : got.rfind('\n', at - 1) + 1;
  const auto row = [start](const std::string &s) { return s.substr(start, s.find('\n', start) - start); };
  std::ostringstream out;
  out << "first difference in printed row " << std::count(got.begin(), got.begin() + at, '\n') + 1 << ", column "
      << at - start + 1 << " (sizes " << got.size() << " and " << want.size() << ")\n  got:  |" << row(got)
      << "|\n  want: |" << row(want) << "|";
  return out.str();
}

}  // namespace rtest
