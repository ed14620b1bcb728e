// One decoding run: the read loop, the message out as it is decoded, the picture check beside it, and the error line.
#include "decode/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decode/decoder.h"
#include "decode/picture.h"
#include "decode/sink.h"
#include "io/retry.h"

namespace ringstar::decode {

namespace {

int fail_io(const char *name, const char *what, int err) {
  if (name != nullptr) std::fprintf(stderr, "ringstar-decode: %s: %s error: %s\n", name, what, std::strerror(err));
  else std::fprintf(stderr, "ringstar-decode: %s error: %s\n", what, std::strerror(err));
  return 1;
}

int fail_at(const Place &at, const std::string &what) {
  std::fprintf(stderr, "ringstar-decode: %lld:%d: %s\n", at.line, at.column, what.c_str());
  return 1;
}

bool before(const Place &a, const Place &b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }

// The text's fault, or the picture's where that came first.
int damaged(const Fault &f, const PictureCheck *pic) {
  if (pic != nullptr && pic->failed()) {
    const Verdict v = pic->verdict();
    if (before(v.at, f.at)) return fail_at(v.at, v.what);
  }
  return fail_at(f.at, f.what);
}

// Hands the bytes decoded so far to the output and the picture check.
void pass_on(Decoder &dec, Sink &out, PictureCheck *pic) {
  std::string &m = dec.message();
  if (m.empty()) return;
  out.put(m.data(), m.size());
  if (pic != nullptr)
    for (const char b : m) pic->message_byte(static_cast<unsigned char>(b));
  m.clear();
}

}  // namespace

int run(int in_fd, const char *name, int out_fd, bool picture) {
  Decoder dec;
  Sink out(out_fd);
  static char in[1 << 18];  // a few pipe buffers' worth per read
  const std::unique_ptr<PictureCheck> pic(picture ? new PictureCheck : nullptr);
  for (;;) {
    const ssize_t got = io::read_some(in_fd, in, sizeof in);
    if (got < 0) {
      const int err = errno;
      out.flush();  // the message read so far still goes out, then the error
      return fail_io(name, "read", err);
    }
    if (got == 0) break;
    if (pic) pic->text(in, static_cast<std::size_t>(got));
    const bool ok = dec.feed(in, static_cast<std::size_t>(got));
    pass_on(dec, out, pic.get());
    // Out before the next read, which may wait: a program of a thousand
    // characters a byte would otherwise hold its message back for
    // megabytes of input while the input stays open.
    out.flush();
    if (out.error() != 0) return fail_io(nullptr, "write", out.error());
    if (!ok) {
      out.flush();
      return damaged(*dec.fault(), pic.get());
    }
    if (pic && pic->failed()) {
      out.flush();
      const Verdict v = pic->verdict();
      return fail_at(v.at, v.what);
    }
  }
  const bool ok = dec.end();
  pass_on(dec, out, pic.get());
  out.flush();
  if (out.error() != 0) return fail_io(nullptr, "write", out.error());
  if (!ok) return damaged(*dec.fault(), pic.get());
  if (pic) {
    const Verdict v = pic->end();
    if (!v.ok) return fail_at(v.at, v.what);
    if (v.state_known)
      std::fprintf(stderr, "ringstar-decode: picture drawn from random state 0x%x (after the first draw)\n",
                   static_cast<unsigned>(v.state));
    else
      std::fprintf(stderr, "ringstar-decode: picture has no star; every random state draws it\n");
  }
  return 0;
}

}  // namespace ringstar::decode
