// The emitted program's text: head, byte statements, filler and trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ringstar {

extern int p;  // ring index the current pointer variable points at
extern int q;  // ring index chosen for the byte being encoded
extern int v;  // dereferences in the statement being written
extern int y;  // letter of the current pointer variable: 'p' or 'd'

// Back to the encoder's fixed initial values.
void reset_encoder();
// Resets every piece of run state and seeds the random source.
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
