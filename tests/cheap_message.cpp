// Long messages that cost few output characters per byte, for streaming tests.
#include "cheap_message.h"

#include "support.h"

namespace rtest {

void CheapMessage::append(std::string &out, std::size_t size) {
  for (std::size_t j = 0; j < size; ++j) {
    // A byte b is reached at the first step s where the walk from at_ meets
    // at_ - b or at_ + b; its statement has 512 - s dereferences. Keep the
    // byte that is reached last.
    int first[256] = {};
    int best = 1, best_step = 0, best_at = at_;
    int e = at_;
    for (int s = 1; s < 512; ++s) {
      e = succ(e);
      const int b = e > at_ ? e - at_ : at_ - e;
      if (b < 1 || b > 255 || first[b] != 0) continue;
      first[b] = s;
      if (s > best_step) {
        best = b;
        best_step = s;
        best_at = e;
      }
    }
    out.push_back(static_cast<char>(best));
    at_ = best_at;
  }
}

std::string cheap_message(std::size_t size) {
  std::string s;
  CheapMessage gen;
  gen.append(s, size);
  return s;
}

}  // namespace rtest
