// The C API's reader: program text fed in pieces, the message handed on as it is found sound, faults kept.
#include <cstdint>
#include <cstring>
#include <new>

#define RINGSTAR_STATIC_LINKING_ONLY
#include "api/handles.h"

// The size known at compile time covers a reader, and on x86-64 with GNU's
// standard library, where it was measured, stays within a few percent of it.
static_assert(sizeof(ringstar_reader) <= RINGSTAR_READER_STATIC_SIZE);
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(ringstar_reader) > RINGSTAR_READER_STATIC_SIZE / 100 * 94);
#endif

namespace {

using ringstar::decode::Place;
using ringstar::decode::Verdict;

constexpr unsigned known_flags = RINGSTAR_READ_PICTURE | RINGSTAR_READ_STRICT;
// Message bytes a reader the library allocates has room for from the
// start, some 4 MB of text's worth.
constexpr std::size_t owned_room = 4096;

int begin(ringstar_reader *r, unsigned flags, ringstar_sink sink, void *user) {
  r->sink = sink;
  r->user = user;
  if (flags & (RINGSTAR_READ_STRICT | RINGSTAR_READ_PICTURE)) r->dec = ringstar::decode::Decoder(true);
  if (flags & RINGSTAR_READ_PICTURE) {
    r->pic = std::make_unique<ringstar::decode::PictureCheck>(r->threads);
    r->rows = std::make_unique<ringstar::decode::Rows>();
  }
  return RINGSTAR_OK;
}

// A call the reader cannot take now and that changes nothing: one from
// within its own sink, or one in a process that did not make it.
bool refused(const ringstar_reader *r) { return r->busy || r->forks != ringstar::api::forks(); }

// The end of the next piece of text the decoder is handed, from p on
// before end, so that the message bytes it finds in it fit the room its
// message already has and it never allocates. Each message byte comes
// from a statement whose last byte is ';', read in the feed that holds it
// or, strict, in the one that completes its row: a row held back is fewer
// than 96 bytes, and a statement is at least 18 ("o((d=*(O***)p)-p);"), so
// such a row ends at most 6 statements. A piece with room - 6 ';' in it
// gives at most room message bytes.
// A reader the library allocated may allocate as it reads: it takes the
// text whole, unsearched.
const char *piece_end(ringstar_reader *r, const char *p, const char *end) {
  if (r->owned) return end;
  constexpr std::size_t held = 6;
  const std::size_t room = r->dec.message().capacity();
  for (std::size_t left = room > held ? room - held : 1; left > 0 && p < end; --left) {
    const void *semi = std::memchr(p, ';', static_cast<std::size_t>(end - p));
    if (semi == nullptr) return end;
    p = static_cast<const char *>(semi) + 1;
  }
  return p;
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

// Hands the message bytes held back to the sink; false when it failed.
bool hand_over(ringstar_reader *r) {
  if (r->held_len == 0) return true;
  const std::size_t n = r->held_len;
  r->held_len = 0;
  return r->sink(r->user, r->held, n) == 0;
}

// The bytes of m on toward the sink, if any: held back while they fit, so
// that a reader that decodes a few at a time calls the sink for some
// hundreds at once; every call hands over what it held before it returns.
// False once the sink has failed.
bool hand(ringstar_reader *r, std::string &m) {
  if (m.empty()) return true;
  bool taken = r->held_len + m.size() <= sizeof r->held || hand_over(r);
  if (taken && m.size() > sizeof r->held) {
    taken = r->sink(r->user, m.data(), m.size()) == 0;
  } else if (taken) {
    std::memcpy(r->held + r->held_len, m.data(), m.size());
    r->held_len += m.size();
  }
  m.clear();
  return taken;
}

// The picture check's verdict on a reading that has ended: the message
// bytes it held that come before the verdict's place go out, then the
// status.
int ended(ringstar_reader *r, const Verdict &v, int status) {
  std::string &m = r->dec.message();
  r->pic->take_before(v, m);
  return hand(r, m) && hand_over(r) ? status : RINGSTAR_E_SINK;
}

// The text's fault at at, or the picture's where that came first.
int damaged(ringstar_reader *r, const Place &at, const std::string &what) {
  if (!r->pic) return hand_over(r) ? fault(r, at, what) : RINGSTAR_E_SINK;
  const Verdict v = r->pic->before(at);
  const int status = ended(r, v, RINGSTAR_E_PROGRAM);
  if (status != RINGSTAR_E_PROGRAM) return status;
  return v.ok ? fault(r, at, what) : fault(r, v.at, v.what);
}
int damaged(ringstar_reader *r) { return damaged(r, r->dec.fault()->at, r->dec.fault()->what); }

// Hands the bytes decoded so far to the picture check, which holds them
// until their rows are checked, or else toward the sink.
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
  for (const char *at = p, *end = p + n; at < end;) {
    const char *to = piece_end(r, at, end);
    const bool ok = r->dec.feed(at, static_cast<std::size_t>(to - at));
    at = to;
    if (!pass_on(r)) return RINGSTAR_E_SINK;
    if (!ok) return damaged(r);
  }
  if (!hand_over(r)) return RINGSTAR_E_SINK;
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
  if (refused(r)) return RINGSTAR_E_STATE;
  if (r->status != RINGSTAR_OK) return r->status;
  if (r->finished) return RINGSTAR_E_STATE;
  r->busy = true;
  try {
    r->status = f();
  } catch (...) {
    r->status = RINGSTAR_E_MEMORY;
  }
  r->busy = false;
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
    r->dec.message().reserve(owned_room);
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
  if (size < sizeof(ringstar_reader) || reinterpret_cast<std::uintptr_t>(storage) % RINGSTAR_ALIGNMENT != 0)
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
    if (size == 0) return RINGSTAR_OK;
    reader->begun = true;
    const char *p = static_cast<const char *>(text);
    if (!reader->rows) return take(reader, p, size);
    // Whole rows as ringstar prints them go on as they are; the rest as
    // put back, until such rows come again.
    ringstar::decode::Rows &rows = *reader->rows;
    std::string &back = rows.put_back;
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
  return guarded(reader, [&]() -> int {
    reader->finished = reader->begun = true;
    if (reader->rows) {
      std::string &back = reader->rows->put_back;
      back.clear();
      reader->rows->end(back);
      if (const int taken = take(reader, back.data(), back.size()); taken != RINGSTAR_OK) return taken;
    }
    const bool ok = reader->dec.end();
    if (!pass_on(reader) || !hand_over(reader)) return RINGSTAR_E_SINK;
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
}

// A fresh reading with flags in the same reader, whatever became of the
// last: the storage, the sink and the room for message bytes stay; a
// picture check is made afresh.
int ringstar_reader_reset(ringstar_reader *reader, unsigned flags) {
  if (reader == nullptr || (flags & ~known_flags) != 0) return RINGSTAR_E_ARGUMENT;
  if (refused(reader)) return RINGSTAR_E_STATE;
  reader->busy = true;
  reader->status = RINGSTAR_OK;
  reader->finished = reader->begun = reader->faulted = reader->state_known = false;
  reader->what.clear();
  reader->held_len = 0;
  try {
    std::string room = std::move(reader->dec.message());
    room.clear();
    reader->pic.reset();
    reader->rows.reset();
    reader->dec = ringstar::decode::Decoder(false);
    begin(reader, flags, reader->sink, reader->user);
    reader->dec.message() = std::move(room);
  } catch (...) {
    reader->status = RINGSTAR_E_MEMORY;
  }
  reader->busy = false;
  return reader->status;
}

int ringstar_reader_option_bounds(int option, int *lowest, int *highest) {
  return option == RINGSTAR_READER_THREADS ? ringstar_writer_option_bounds(RINGSTAR_WRITER_THREADS, lowest, highest)
                                           : RINGSTAR_E_ARGUMENT;
}

// As the writer's: before the first byte of text, a refused value changing
// nothing. A picture check already made is made again for the new count.
int ringstar_reader_set(ringstar_reader *reader, int option, int value) {
  if (reader == nullptr) return RINGSTAR_E_ARGUMENT;
  if (refused(reader)) return RINGSTAR_E_STATE;
  if (reader->status != RINGSTAR_OK) return reader->status;
  if (reader->finished || reader->begun) return RINGSTAR_E_STATE;
  int lowest = 0, highest = 0;
  if (ringstar_reader_option_bounds(option, &lowest, &highest) != RINGSTAR_OK) return RINGSTAR_E_ARGUMENT;
  if (value < lowest || value > highest) return RINGSTAR_E_RANGE;
  if (reader->pic) {
    try {
      reader->pic = std::make_unique<ringstar::decode::PictureCheck>(value);
    } catch (...) {
      return RINGSTAR_E_MEMORY;
    }
  }
  reader->threads = value;
  return RINGSTAR_OK;
}

int ringstar_reader_get(const ringstar_reader *reader, int option, int *value) {
  if (reader == nullptr || value == nullptr || option != RINGSTAR_READER_THREADS) return RINGSTAR_E_ARGUMENT;
  *value = reader->threads;
  return RINGSTAR_OK;
}

// The words belong to the reader and last until it is freed. Null, with line and column untouched,
// means no program fault is known, as after a sink failure.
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

// As the writer's: refused from within its sink; in a process that did not
// make it, the picture check, whose threads are not there, is left as it is.
void ringstar_reader_free(ringstar_reader *reader) {
  if (reader == nullptr || reader->busy) return;
  if (reader->forks != ringstar::api::forks()) static_cast<void>(reader->pic.release());
  if (reader->owned) delete reader;
  else reader->~ringstar_reader();
}

}  // extern "C"
