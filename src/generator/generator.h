// The emitted program's text: head, byte statements, filler and trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ringstar {

// The encoder's state between statements. A fresh Encoder starts a program.
struct Encoder {
  int p = 0;  // ring index the current pointer variable points at
  int q = 0;  // ring index chosen for the byte being encoded
  int v = 0;  // dereferences in the statement being written
  int y = 'p';  // letter of the current pointer variable: 'p' or 'd'
};
extern Encoder encoder;  // the run's encoder

// Fresh canvas, random source and encoder, the random state seeded.
void start(std::uint32_t seed);
// Writes the fixed head that builds the pointer ring.
void head();
// Finds the walk that prints byte b and writes its statement.
void encode(int b);
// Writes "{;}" until "return" fits in one row, then the trailer.
void finish();

// The whole emitted program for msg under seed, built in memory.
std::string program(std::uint32_t seed, std::string_view msg);

// Reads in_fd to its end and writes the program to out_fd. Returns the exit
// status; on failure prints one "ringstar: ..." line on stderr.
int run(std::uint32_t seed, int in_fd, int out_fd);

}  // namespace ringstar
