// Long messages that cost few output characters per byte, for streaming tests.
#pragma once

#include <cstddef>
#include <string>

namespace rtest {

// Produces a message byte by byte: each byte is the one whose statement has
// the fewest dereferences from where the previous bytes left the ring, so a
// byte costs a few dozen output characters instead of hundreds.
class CheapMessage {
 public:
  // Appends the next size bytes to out.
  void append(std::string &out, std::size_t size);

 private:
  int at_ = 0;  // ring index the emitted program's pointer is at
};

// The first size bytes of a CheapMessage.
std::string cheap_message(std::size_t size);

}  // namespace rtest
