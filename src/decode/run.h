// One decoding run: a program read from a descriptor, its message written to another.
#pragma once

namespace ringstar::decode {

// Decodes the program on in_fd, whose name (nullptr for standard input)
// goes into read errors, and writes its message to out_fd; with picture,
// checks the layout too and says on stderr what it found. Returns the exit
// status: 0, or 1 after one "ringstar-decode: ..." line on stderr.
int run(int in_fd, const char *name, int out_fd, bool picture);

}  // namespace ringstar::decode
