// Test-only: prints the argument count, then the address of each argument string, in hex.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
  std::printf("%d\n", argc);
  for (int j = 0; j < argc; ++j) std::printf("%" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(argv[j]));
  return 0;
}
