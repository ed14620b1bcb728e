// The cells of a program's first lines as the state search reads them, and what a search did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ringstar::decode {

// The cells of a program's first lines as its text shows them. After the
// head (lines 1 to 4, which no star reaches) every open cell holds a
// character other than a space, so a space is a blank cell and anything
// else an open one; cells past the text are unseen and constrain nothing.
class Sight {
 public:
  enum Cell : char { unseen, open, blank };

  // Takes lines from the start of text, at most max_lines of them.
  Sight(const char *text, std::size_t size, long max_lines);
  long lines() const { return static_cast<long>(rows_.size()); }  // lines seen, the last maybe in part
  Cell at(long line, int col) const {  // line from 1, col from 0 (0..78)
    if (line < 1 || line > lines()) return unseen;
    const std::string &r = rows_[static_cast<std::size_t>(line - 1)];
    if (col < 0 || static_cast<std::size_t>(col) >= r.size()) return unseen;
    return r[static_cast<std::size_t>(col)] == ' ' ? blank : open;
  }
  // The first blank cell at or after line 5, as (line, col); line 0 if none.
  std::pair<long, int> first_blank() const;

 private:
  std::vector<std::string> rows_;  // each line's cells, its line feed left out
};

// What the search did, for the caller's verdict and for measuring it.
struct SearchStats {
  bool star_seen = false;  // some root had its centre pattern in view
  long roots = 0;  // first-star places tried
  long long scanned = 0;  // states looked at
  long long swept = 0;  // of them, states of the sweep
  long long survivors = 0;  // states handed to the caller
  std::vector<long long> after_star;  // states alive after the first star, the second, ...
};

}  // namespace ringstar::decode
