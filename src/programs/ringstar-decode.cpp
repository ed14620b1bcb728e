// ringstar-decode: reads a program that ringstar wrote and prints the message it prints, without running it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <ringstar.h>

#include "programs/retry.h"
#include "programs/read_back.h"

namespace {

// Turns the command line into an Options, picks standard input or an opened file, and hands that
// descriptor to read_back, whose result becomes the exit status. main takes the words from left to
// right and passes each option to option(), which either changes the Options or returns a status
// that ends the run at once. So the first of help, version or a wrong option decides the outcome,
// before any input is opened.
constexpr char usage[] =
    "Usage: ringstar-decode [OPTION]... [FILE]\n"
    "Check that FILE is a C program as ringstar writes it and print the message\n"
    "that program prints, read from its text: nothing is compiled or run.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "By default the layout is free: any white space or comment may stand\n"
    "between the program's tokens where C takes it (trimmed, CRLF or CR line\n"
    "ends, other widths, tabs), and line splices and a byte order mark are\n"
    "read as C reads them; the statements, their counts and the trailer are\n"
    "checked.\n"
    "\n"
    "  -p, --picture  also check every cell of the picture against the layout\n"
    "                 ringstar draws; implies --strict\n"
    "      --strict   check the text byte for byte as ringstar writes it, rows,\n"
    "                 holes and filler included\n"
    "  -v, --verbose  with --picture, say which random state drew the picture\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the program is sound, 1 when it is not or reading or\n"
    "writing failed (after printing the message up to that point), 2 for a\n"
    "wrong command line.\n";

constexpr char version[] = "ringstar-decode " RINGSTAR_VERSION "\n";

// fmt is itself the printf format, so it must be a literal with one %s, which arg fills.
int usage_error(const char *fmt, const char *arg) {
  std::fprintf(stderr, "ringstar-decode: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\nTry 'ringstar-decode --help'.\n");
  return 2;
}

// Both results are 0 or more, which main takes as the end of the run, so help and version stop the
// parsing even on success.
int say(const char *text) {
  if (const int err = ringstar::io::write_all(STDOUT_FILENO, text, std::strlen(text)); err != 0) {
    std::fprintf(stderr, "ringstar-decode: write error: %s\n", std::strerror(err));
    return 1;
  }
  return 0;
}

// What the command line asks for.
struct Options {
  const char *file = nullptr;
  unsigned flags = 0;  // RINGSTAR_READ_*
  bool verbose = false;
};

// One option, by its short letter or its long name; -1 to go on, else the
// exit status to end with.
int option(Options &o, char letter, std::string_view name, const char *arg) {
  // A short option comes with an empty name and a long one with letter 0, so just one half of each
  // test can match.
  if (letter == 'h' || name == "help") return say(usage);
  if (letter == 'V' || name == "version") return say(version);
  // Flags are only ever added, so --strict before or after --picture gives the same set.
  if (letter == 'p' || name == "picture") o.flags |= RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT;
  else if (name == "strict") o.flags |= RINGSTAR_READ_STRICT;
  else if (letter == 'v' || name == "verbose") o.verbose = true;
  else return usage_error("unknown option '%s'", arg);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  bool options = true;
  for (int j = 1; j < argc; ++j) {
    const std::string_view a = argv[j];
    int end = -1;
    if (options && a == "--") {
      options = false;
    } else if (options && a.starts_with("--")) {
      end = option(o, 0, a.substr(2), argv[j]);
    } else if (options && a.size() > 1 && a[0] == '-') {  // short options, any number in one word
      // In -pV, p returns -1 and the loop goes on; V prints the version and its status stops it.
      for (std::size_t k = 1; k < a.size() && end < 0; ++k) {
        // The letter gets a word of its own, so the x in -px is reported as '-x'.
        const char one[] = {'-', a[k], '\0'};
        end = option(o, a[k], {}, one);
      }
    } else if (o.file != nullptr) {
      return usage_error("one FILE at most: '%s' is another", argv[j]);
    } else {
      o.file = argv[j];
    }
    if (end >= 0) return end;
  }
  // Settled after the loop, so -v and -p work in either order; -v alone is accepted and changes
  // nothing.
  const bool verbose = o.verbose && (o.flags & RINGSTAR_READ_PICTURE);
  // A lone - fails the size test for short options and lands in file, as it also does after --.
  if (o.file == nullptr || std::string_view(o.file) == "-")
    return ringstar::programs::read_back(STDIN_FILENO, nullptr, STDOUT_FILENO, o.flags, verbose);
  const int fd = ::open(o.file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "ringstar-decode: %s: %s\n", o.file, std::strerror(errno));
    return 1;
  }
  return ringstar::programs::read_back(fd, o.file, STDOUT_FILENO, o.flags, verbose);
}
