// The C API's status names, version and command-line seed.
#include <ringstar.h>

#include <cstdint>

// Turns status codes and the version macros into text and numbers, and derives a seed from the
// addresses of the command-line arguments; nothing here keeps state.
#define RINGSTAR_STR2(x) #x
// The detour through a second macro expands x first; RINGSTAR_STR2 alone would spell out the name
// RINGSTAR_VERSION_MAJOR.
#define RINGSTAR_STR(x) RINGSTAR_STR2(x)

extern "C" {

const char *ringstar_status_name(int status) {
  switch (status) {
    case RINGSTAR_OK: return "no error";
    case RINGSTAR_E_ARGUMENT: return "invalid argument";
    case RINGSTAR_E_RANGE: return "option value out of range";
    case RINGSTAR_E_STATE: return "call out of order";
    case RINGSTAR_E_MEMORY: return "out of memory or storage too small";
    case RINGSTAR_E_SINK: return "the sink failed";
    case RINGSTAR_E_PROGRAM: return "not a program as ringstar writes it";
  }
  return "unknown status code";
}

unsigned ringstar_version_number(void) { return RINGSTAR_VERSION_NUMBER; }

const char *ringstar_version_string(void) {
  return RINGSTAR_STR(RINGSTAR_VERSION_MAJOR) "." RINGSTAR_STR(RINGSTAR_VERSION_MINOR) "." RINGSTAR_STR(
      RINGSTAR_VERSION_PATCH);
}

uint32_t ringstar_seed_from_args(int argc, char *const *argv) {
  std::uint32_t seed = 0;
  if (argv == nullptr) return 0;
  // Adds the low 32 bits of each pointer, not the argument's text, wrapping at 2^32:
  // 0x7fff00000010 and 0x7fff00000020 give 0x30.
  for (int j = 0; j < argc; ++j) seed += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argv[j]));
  return seed;
}

}  // extern "C"
