// Test-only launcher: runs the program it is given with an empty argument vector and environment.
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: empty-argv PROGRAM\n");
    return 2;
  }
  char *none[] = {nullptr};
  ::execve(argv[1], none, none);
  std::perror("empty-argv");
  return 127;
}
