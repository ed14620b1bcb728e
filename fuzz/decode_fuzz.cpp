// libFuzzer harness for the decoder, both readings: any bytes without a crash; ringstar's program for them whole, cut, changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "decode/decoder.h"
#include "decode/scan.h"
#include "generator/generator.h"

namespace {

using ringstar::decode::decode;
using ringstar::decode::Fault;

void check(bool ok, const char *what, long long at = 0) {
  if (ok) return;
  std::fprintf(stderr, "decoder invariant broken: %s (at %lld)\n", what, at);
  std::abort();
}

// The offset of a place in text, lines ended by line feeds.
long long offset(std::string_view text, const ringstar::decode::Place &p) {
  long long line = 1, start = 0;
  for (std::size_t k = 0; k < text.size() && line < p.line; ++k)
    if (text[k] == '\n') ++line, start = static_cast<long long>(k) + 1;
  return start + p.column - 1;
}

}  // namespace

// The input as a program, in both readings: what the strict one takes the
// layout-free one takes too, with the same message. Then its first four
// bytes as a seed and the rest as a message: ringstar's program for them
// decodes to the message either way; a cut of it fails just where it was
// cut (layout-free, a cut after the last '}' is sound); a changed
// byte is always found, strictly at most six cells early (where it changed
// the room ahead of a piece), layout-free never early, and there it goes
// unseen only when white space became other white space or a line splice;
// layout-free, a splice anywhere and a comment for a blank change nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char *>(data), size);
  std::string strict_msg, free_msg;
  const std::optional<Fault> strict_raw = decode(raw, &strict_msg, true), free_raw = decode(raw, &free_msg, false);
  check(strict_raw || (!free_raw && free_msg == strict_msg), "what strict reading takes, the layout-free one takes");
  if (size < 4) return 0;

  const std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::string_view message = raw.substr(4);
  const std::string program = ringstar::program(seed, message);
  const std::size_t cut = seed % program.size();
  const std::string_view cut_text = std::string_view(program).substr(0, cut);
  std::string changed = program;
  const std::size_t at = (seed >> 8) % program.size();
  changed[at] = static_cast<char>(changed[at] ^ (1 + (seed >> 24) % 255));
  // A blank made a backslash right before a line feed splices the lines, and so is white space no more.
  const bool splice = changed[at] == '\\' && at + 1 < program.size() && program[at + 1] == '\n';
  const bool blanks = ringstar::decode::blank(program[at]) && (ringstar::decode::blank(changed[at]) || splice);

  // A line splice put in anywhere, and a comment for a blank after it, change nothing layout-free.
  std::string spliced = program;
  spliced.insert(cut, "\\\n");
  if (const std::size_t blank = spliced.find(' ', at); blank != std::string::npos) spliced.replace(blank, 1, "/**/");
  std::string spliced_msg;
  check(!decode(spliced, &spliced_msg, false) && spliced_msg == message, "splices and comments read as C reads them",
        static_cast<long long>(cut));

  for (const bool strict : {true, false}) {
    std::string msg;
    check(!decode(program, &msg, strict) && msg == message, "the program decodes to its message");

    const auto cut_fault = decode(cut_text, &msg, strict);
    if (!strict && program.find_first_not_of(" \n", cut) == std::string::npos) {
      check(!cut_fault, "a program cut after its last '}' is sound layout-free");
    } else {
      check(cut_fault && offset(cut_text, cut_fault->at) == static_cast<long long>(cut) &&
                cut_fault->what.rfind("unexpected end of input", 0) == 0,
            "a cut program fails where it was cut", static_cast<long long>(cut));
    }

    msg.clear();
    const auto change_fault = decode(changed, &msg, strict);
    if (strict) {
      check(change_fault && offset(changed, change_fault->at) >= static_cast<long long>(at) - 6,
            "a changed byte is found", static_cast<long long>(at));
    } else if (change_fault) {
      check(offset(changed, change_fault->at) >= static_cast<long long>(at), "a changed byte is found where it is",
            static_cast<long long>(at));
    } else {
      check(blanks && msg == message, "only white space changed for other white space or a splice goes unseen",
            static_cast<long long>(at));
    }
  }
  return 0;
}
