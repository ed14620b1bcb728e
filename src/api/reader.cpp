// The C API's reader: program text fed in pieces, the message handed on as it is found sound, faults kept.
#include <cstdint>
#include <new>

#define RINGSTAR_STATIC_LINKING_ONLY
#include "api/handles.h"

static_assert(sizeof(ringstar_reader) <= RINGSTAR_READER_STATIC_SIZE, "the static size covers a reader");

namespace {

using ringstar::decode::Place;
using ringstar::decode::Verdict;

constexpr unsigned known_flags = RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT;

int begin(ringstar_reader *r, unsigned flags, ringstar_sink sink, void *user) {
  r->sink = sink;
  r->user = user;
  if (flags & (RINGSTAR_READ_STRICT | RINGSTAR_READ_PICTURE)) r->dec = ringstar::decode::Decoder(true);
  if (flags & RINGSTAR_READ_PICTURE) {
    r->pic = std::make_unique<ringstar::decode::PictureCheck>();
    r->rows = std::make_unique<ringstar::decode::Rows>();
  }
  return RINGSTAR_OK;
}

// A fault in a row that came short and was filled with blanks says so.
int fault(ringstar_reader *r, const Place &at, const std::string &what) {
  r->faulted = true;
  r->at = at;
  r->what = what;
  if (!r->rows) return RINGSTAR_E_PROGRAM;
  const int came = r->rows->came(at);
  if (came < 0) return RINGSTAR_E_PROGRAM;
  // The picture ends the row where it came to an end: it was the last,
  // the trailer's, and the text goes on after it.
  const std::size_t end = what.find("expected the end of the row");
  if (at.column == came + 1 && end != std::string::npos) {
    r->at = {at.line + 1, 1};
    r->what = what.substr(0, end) + "the text goes on past the picture's end";
  } else {
    r->what = "rows not 79 cells wide: found end of row after " + std::to_string(came) + " cells; " + what;
  }
  return RINGSTAR_E_PROGRAM;
}

// The bytes of m to the sink, if any; false when it refused them.
bool hand(ringstar_reader *r, std::string &m) {
  if (m.empty()) return true;
  const bool taken = r->sink(r->user, m.data(), m.size()) == 0;
  m.clear();
  return taken;
}

// The picture check's verdict on a reading that has ended: the message
// bytes it held that come before the verdict's place go out, then the
// status.
int ended(ringstar_reader *r, const Verdict &v, int status) {
  std::string &m = r->dec.message();
  r->pic->take_before(v, m);
  return hand(r, m) ? status : RINGSTAR_E_SINK;
}

// The text's fault at at, or the picture's where that came first.
int damaged(ringstar_reader *r, const Place &at, const std::string &what) {
  if (!r->pic) return fault(r, at, what);
  const Verdict v = r->pic->before(at);
  const int status = ended(r, v, RINGSTAR_E_PROGRAM);
  if (status != RINGSTAR_E_PROGRAM) return status;
  return v.ok ? fault(r, at, what) : fault(r, v.at, v.what);
}
int damaged(ringstar_reader *r) { return damaged(r, r->dec.fault()->at, r->dec.fault()->what); }

// Hands the bytes decoded so far to the picture check, which holds them
// until their rows are checked, or else to the sink.
bool pass_on(ringstar_reader *r) {
  std::string &m = r->dec.message();
  if (r->pic) {
    for (const char b : m) r->pic->message_byte(static_cast<unsigned char>(b));
    m.clear();
    r->pic->take_confirmed(m);
  }
  return hand(r, m);
}

// A stretch of the program's text to the decoder and the picture check.
int take(ringstar_reader *r, const char *p, std::size_t n) {
  if (n == 0) return RINGSTAR_OK;
  // The picture check may compare the bytes on another thread while the
  // decoder reads them: it is done with them before the feed returns,
  // however it returns.
  struct Settled {
    ringstar::decode::PictureCheck *pc;
    ~Settled() {
      if (pc) pc->settle();
    }
  } settled{r->pic.get()};
  if (r->pic) r->pic->text(p, n);
  const bool ok = r->dec.feed(p, n);
  if (!pass_on(r)) return RINGSTAR_E_SINK;
  if (!ok) return damaged(r);
  if (r->pic && r->pic->failed()) {
    const Verdict v = r->pic->verdict();
    const int status = ended(r, v, RINGSTAR_E_PROGRAM);
    return status != RINGSTAR_E_PROGRAM ? status : fault(r, v.at, v.what);
  }
  return RINGSTAR_OK;
}

template <class F>
int guarded(ringstar_reader *r, F f) {
  if (r == nullptr) return RINGSTAR_E_ARGUMENT;
  if (r->status != RINGSTAR_OK) return r->status;
  if (r->finished) return RINGSTAR_E_STATE;
  try {
    r->status = f();
  } catch (...) {
    r->status = RINGSTAR_E_MEMORY;
  }
  return r->status;
}

}  // namespace

extern "C" {

size_t ringstar_reader_size(void) { return sizeof(ringstar_reader); }

int ringstar_reader_create(ringstar_reader **reader, unsigned flags, ringstar_sink sink, void *user) {
  if (reader == nullptr) return RINGSTAR_E_ARGUMENT;
  *reader = nullptr;
  if (sink == nullptr || (flags & ~known_flags) != 0) return RINGSTAR_E_ARGUMENT;
  ringstar_reader *r = new (std::nothrow) ringstar_reader;
  if (r == nullptr) return RINGSTAR_E_MEMORY;
  r->owned = true;
  try {
    begin(r, flags, sink, user);
  } catch (...) {
    ringstar_reader_free(r);
    return RINGSTAR_E_MEMORY;
  }
  *reader = r;
  return RINGSTAR_OK;
}

int ringstar_reader_init_static(ringstar_reader **reader, void *storage, size_t size, unsigned flags,
                                ringstar_sink sink, void *user) {
  if (reader == nullptr) return RINGSTAR_E_ARGUMENT;
  *reader = nullptr;
  if (storage == nullptr || sink == nullptr || (flags & ~known_flags) != 0) return RINGSTAR_E_ARGUMENT;
  if (size < sizeof(ringstar_reader) || reinterpret_cast<std::uintptr_t>(storage) % 64 != 0)
    return RINGSTAR_E_MEMORY;
  ringstar_reader *r;
  try {
    r = new (storage) ringstar_reader;
    begin(r, flags, sink, user);
  } catch (...) {
    return RINGSTAR_E_MEMORY;
  }
  *reader = r;
  return RINGSTAR_OK;
}

int ringstar_reader_feed(ringstar_reader *reader, const void *text, size_t size) {
  if (reader != nullptr && text == nullptr && size > 0) return RINGSTAR_E_ARGUMENT;
  return guarded(reader, [&]() -> int {
    const char *p = static_cast<const char *>(text);
    if (!reader->rows) return take(reader, p, size);
    // Whole rows as ringstar prints them go on as they are; the rest as
    // put back, until such rows come again.
    ringstar::decode::Rows &rows = *reader->rows;
    std::string &back = reader->rows_out;
    for (std::size_t at = 0; at < size;) {
      const std::size_t clean = rows.clean(p + at, size - at);
      rows.skip(clean);
      if (const int status = take(reader, p + at, clean); status != RINGSTAR_OK) return status;
      at += clean;
      if (at == size) break;
      back.clear();
      at += rows.some(p + at, size - at, back);
      if (const int status = take(reader, back.data(), back.size()); status != RINGSTAR_OK) return status;
      if (rows.too_wide()) return damaged(reader, rows.wide_at(), rows.wide_what());
    }
    return RINGSTAR_OK;
  });
}

int ringstar_reader_finish(ringstar_reader *reader) {
  const int status = guarded(reader, [&]() -> int {
    if (reader->rows) {
      std::string &back = reader->rows_out;
      back.clear();
      reader->rows->end(back);
      if (const int taken = take(reader, back.data(), back.size()); taken != RINGSTAR_OK) return taken;
    }
    const bool ok = reader->dec.end();
    if (!pass_on(reader)) return RINGSTAR_E_SINK;
    if (!ok) return damaged(reader);
    if (reader->pic) {
      const Verdict v = reader->pic->end();
      if (const int handed = ended(reader, v, RINGSTAR_OK); handed != RINGSTAR_OK) return handed;
      if (!v.ok) return fault(reader, v.at, v.what);
      reader->state_known = v.state_known;
      reader->state = v.state;
    }
    return RINGSTAR_OK;
  });
  if (reader != nullptr) reader->finished = true;
  return status;
}

const char *ringstar_reader_fault(const ringstar_reader *reader, unsigned long long *line, unsigned *column) {
  if (reader == nullptr || !reader->faulted) return nullptr;
  if (line != nullptr) *line = static_cast<unsigned long long>(reader->at.line);
  if (column != nullptr) *column = static_cast<unsigned>(reader->at.column);
  return reader->what.c_str();
}

int ringstar_reader_state(const ringstar_reader *reader, uint32_t *state) {
  if (reader == nullptr || state == nullptr) return RINGSTAR_E_ARGUMENT;
  if (!reader->state_known) return RINGSTAR_E_STATE;
  *state = reader->state;
  return RINGSTAR_OK;
}

void ringstar_reader_free(ringstar_reader *reader) {
  if (reader == nullptr) return;
  if (reader->owned) delete reader;
  else reader->~ringstar_reader();
}

}  // extern "C"
