// ringstar: turns standard input into a C program that prints it back.
#include <unistd.h>

#include "programs/filter.h"

// The layout's seed is the sum of the addresses of the argument strings;
// the strings themselves are never read.
int main(int argc, char **argv) {
  return ringstar::programs::filter(ringstar_seed_from_args(argc, argv), STDIN_FILENO, STDOUT_FILENO);
}
