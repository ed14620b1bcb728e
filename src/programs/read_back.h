// One reading of a program on the library: read from a descriptor, its message written to another.
#pragma once

namespace ringstar::programs {

// Reads the program on in_fd, whose name (nullptr for standard input)
// goes into read errors, with a reader of flags (RINGSTAR_READ_*), and
// writes its message to out_fd; with verbose, says on stderr which random
// state the picture check found. Returns the exit status: 0, or 1 after
// one "ringstar-decode: ..." line on stderr.
int read_back(int in_fd, const char *name, int out_fd, unsigned flags, bool verbose);

}  // namespace ringstar::programs
