// ringstar-decode: reads a program that ringstar wrote and prints the message it prints, without running it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <ringstar.h>

#include "io/retry.h"
#include "programs/read_back.h"

namespace {

constexpr char usage[] =
    "Usage: ringstar-decode [OPTION]... [FILE]\n"
    "Check that FILE is a C program as ringstar writes it and print the message\n"
    "that program prints, read from its text: nothing is compiled or run.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -p, --picture  also check every cell of the picture against the layout\n"
    "                 ringstar draws, and say which random state drew it\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the program is sound, 1 when it is not or reading or\n"
    "writing failed (after printing the message up to that point), 2 for a\n"
    "wrong command line.\n";

constexpr char version[] = "ringstar-decode " RINGSTAR_VERSION "\n";

int usage_error(const char *fmt, const char *arg) {
  std::fprintf(stderr, "ringstar-decode: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\nTry 'ringstar-decode --help'.\n");
  return 2;
}

int say(const char *text) {
  if (const int err = ringstar::io::write_all(STDOUT_FILENO, text, std::strlen(text)); err != 0) {
    std::fprintf(stderr, "ringstar-decode: write error: %s\n", std::strerror(err));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *file = nullptr;
  bool picture = false, options = true;
  for (int j = 1; j < argc; ++j) {
    const std::string_view a = argv[j];
    if (options && a == "--") options = false;
    else if (options && (a == "-h" || a == "--help")) return say(usage);
    else if (options && (a == "-V" || a == "--version")) return say(version);
    else if (options && (a == "-p" || a == "--picture")) picture = true;
    else if (options && a.size() > 1 && a[0] == '-') return usage_error("unknown option '%s'", argv[j]);
    else if (file != nullptr) return usage_error("one FILE at most: '%s' is another", argv[j]);
    else file = argv[j];
  }
  const unsigned flags = picture ? RINGSTAR_READ_PICTURE : 0;
  if (file == nullptr || std::string_view(file) == "-")
    return ringstar::programs::read_back(STDIN_FILENO, nullptr, STDOUT_FILENO, flags);
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "ringstar-decode: %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  return ringstar::programs::read_back(fd, file, STDOUT_FILENO, flags);
}
