// The cells of a program's first lines: a space is a blank cell, any other character an open one.
#include "decode/picture/sight.h"

#include <cstring>

namespace ringstar::decode {

Sight::Sight(const char *text, std::size_t size, long max_lines) {
  std::size_t i = 0;
  while (i < size && lines() < max_lines) {
    const void *nl = std::memchr(text + i, '\n', size - i);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text) : size;
    // A line feed before column 79 is the trailer's, in an open cell.
    const std::size_t keep = nl && end - i < 79 ? end + 1 : end;
    rows_.emplace_back(text + i, keep - i);
    i = end + 1;
  }
}

std::pair<long, int> Sight::first_blank() const {
  for (long l = 5; l <= lines(); ++l)
    for (int c = 0; c < 79; ++c)
      if (at(l, c) == blank) return {l, c};
  return {0, 0};
}

}  // namespace ringstar::decode
