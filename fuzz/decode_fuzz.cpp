// libFuzzer harness for the decoder: any bytes without a crash; ringstar's program for them whole, cut, changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/decoder.h"
#include "generator/generator.h"

namespace {

void check(bool ok, const char *what, long long at = 0) {
  if (ok) return;
  std::fprintf(stderr, "decoder invariant broken: %s (at %lld)\n", what, at);
  std::abort();
}

long long offset(const ringstar::decode::Place &p) { return (p.line - 1) * 80 + (p.column - 1); }

}  // namespace

// The input as a program; then its first four bytes as a seed and the rest
// as a message: ringstar's program for them decodes to the message, every
// cut of it fails just where it was cut, and a changed byte is always found,
// at most six cells early (where it changed the room ahead of a piece).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char *>(data), size);
  std::string msg;
  (void)ringstar::decode::decode(raw, &msg);
  if (size < 4) return 0;

  const std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::string_view message = raw.substr(4);
  const std::string program = ringstar::program(seed, message);
  msg.clear();
  check(!ringstar::decode::decode(program, &msg) && msg == message, "the program decodes to its message");

  const std::size_t cut = seed % program.size();
  const auto cut_fault = ringstar::decode::decode(std::string_view(program).substr(0, cut), &msg);
  check(cut_fault && offset(cut_fault->at) == static_cast<long long>(cut) &&
            cut_fault->what.rfind("unexpected end of input", 0) == 0,
        "a cut program fails where it was cut", static_cast<long long>(cut));

  std::string changed = program;
  const std::size_t at = (seed >> 8) % program.size();
  changed[at] = static_cast<char>(changed[at] ^ (1 + (seed >> 24) % 255));
  const auto change_fault = ringstar::decode::decode(changed, &msg);
  check(change_fault && offset(change_fault->at) >= static_cast<long long>(at) - 6, "a changed byte is found",
        static_cast<long long>(at));
  return 0;
}
