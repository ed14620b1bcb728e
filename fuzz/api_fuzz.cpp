// libFuzzer harness for the C API's call sequences: two writers and two readers made, fed, reset and freed in any order.
#define RINGSTAR_STATIC_LINKING_ONLY
#include <ringstar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok, const char *what, int at = 0) {
  if (ok) return;
  std::fprintf(stderr, "API invariant broken: %s (%d)\n", what, at);
  std::abort();
}

// The input, read a byte at a time; 0 once it has run out.
struct Input {
  const std::uint8_t *p, *end;
  unsigned byte() { return p < end ? *p++ : 0u; }
  std::uint32_t word() { return byte() | byte() << 8 | byte() << 16 | static_cast<std::uint32_t>(byte()) << 24; }
};

// How a handle's sink behaves: takes everything, fails at its n-th call,
// or calls back into its own handle at its n-th call (refused, and the run
// goes on as without it).
enum class Mode { take, fail, reenter };

struct Handle;
int sink(void *user, const char *data, std::size_t size);

// One writer or reader slot and what its sink took.
struct Handle {
  explicit Handle(bool is_writer) : writer(is_writer) {}
  bool writer;
  ringstar_writer *w = nullptr;
  ringstar_reader *r = nullptr;
  Mode mode = Mode::take;
  std::size_t on = 0, calls = 0;  // the sink call that fails or calls back; calls so far
  bool failed = false;  // the sink reported a failure
  bool clean = true;  // nothing failed since the run began: its program must read back
  bool finished = false;
  std::uint32_t seed = 0;
  std::string message, out;  // what the run was fed and what its sink took
  alignas(64) static unsigned char storage[4][RINGSTAR_WRITER_STATIC_SIZE + 64];

  bool live() const { return writer ? w != nullptr : r != nullptr; }
};
alignas(64) unsigned char Handle::storage[4][RINGSTAR_WRITER_STATIC_SIZE + 64];

int sink(void *user, const char *data, std::size_t size) {
  Handle &h = *static_cast<Handle *>(user);
  check(size > 0, "a sink call with 0 bytes");
  check(!h.failed, "a sink call after a failure");
  ++h.calls;
  if (h.calls == h.on && h.mode == Mode::fail) {
    h.failed = true;
    return 1;
  }
  if (h.calls == h.on && h.mode == Mode::reenter) {
    const int st = h.writer ? ringstar_writer_feed(h.w, "z", 1) : ringstar_reader_feed(h.r, "z", 1);
    check(st == RINGSTAR_E_STATE, "a call from within the sink not refused", st);
    check((h.writer ? ringstar_writer_finish(h.w) : ringstar_reader_finish(h.r)) == RINGSTAR_E_STATE,
          "finish from within the sink not refused");
    check((h.writer ? ringstar_writer_reset(h.w, 1) : ringstar_reader_reset(h.r, 0)) == RINGSTAR_E_STATE,
          "reset from within the sink not refused");
    if (h.writer) ringstar_writer_free(h.w);  // ignored
    else ringstar_reader_free(h.r);
  }
  h.out.append(data, size);
  return 0;
}

void begin(Handle &h, Input &in) {
  h.mode = static_cast<Mode>(in.byte() % 3);
  h.on = 1 + in.byte() % 8;
  h.calls = 0;
  h.failed = false;
  h.clean = h.mode != Mode::fail;
  h.finished = false;
  h.message.clear();
  h.out.clear();
}

// A finished writer's program reads back to its message, and ringstar_write
// gives the same text.
void read_back(const Handle &h) {
  std::string msg(ringstar_read_bound(h.out.size()), '\0');
  std::size_t n = 0;
  check(ringstar_read(msg.data(), msg.size(), &n, RINGSTAR_READ_STRICT, h.out.data(), h.out.size()) == RINGSTAR_OK,
        "a finished program does not read back");
  check(std::string_view(msg.data(), n) == h.message, "a program reads back to another message");
  check(ringstar_write_bound(h.message.size()) >= h.out.size(), "a program longer than its bound");
  std::string text(h.out.size(), '\0');
  check(ringstar_write(text.data(), text.size(), &n, h.seed, h.message.data(), h.message.size()) == RINGSTAR_OK,
        "the one-shot write failed in the program's size");
  check(text == h.out && n == h.out.size(), "the one-shot write gave other text");
}

void free_handle(Handle &h) {
  if (h.writer) ringstar_writer_free(h.w), h.w = nullptr;
  else ringstar_reader_free(h.r), h.r = nullptr;
}

void make(Handle &h, int slot, Input &in) {
  free_handle(h);
  begin(h, in);
  const unsigned how = in.byte() % 5;  // heap, whole storage, storage of one thread, too small, misaligned
  const std::size_t whole = h.writer ? ringstar_writer_size() : ringstar_reader_size();
  const std::size_t least = h.writer ? ringstar_writer_estimate_size(1) : whole;
  const std::size_t sizes[] = {0, whole, least, least - 1, whole};
  unsigned char *at = Handle::storage[slot] + (how == 4 ? 8 : 0);
  int st;
  if (h.writer) {
    h.seed = in.word();
    st = how == 0 ? ringstar_writer_create(&h.w, h.seed, sink, &h)
                  : ringstar_writer_init_static(&h.w, at, sizes[how], h.seed, sink, &h);
  } else {
    const unsigned flags = in.byte() % 5 == 4 ? 4u : in.byte() & RINGSTAR_READ_STRICT;
    st = how == 0 ? ringstar_reader_create(&h.r, flags, sink, &h)
                  : ringstar_reader_init_static(&h.r, at, sizes[how], flags, sink, &h);
    if (flags == 4) {
      check(st == RINGSTAR_E_ARGUMENT, "an unknown flag taken", st);
      return;
    }
  }
  if (how >= 3) check(st == RINGSTAR_E_MEMORY, "storage too small or misaligned taken", st);
  check((st == RINGSTAR_OK) == h.live(), "a handle set on failure, or not on success", st);
}

void step(Handle (&hs)[4], Input &in) {
  const unsigned op = in.byte();
  const int slot = static_cast<int>(op >> 4 & 3);
  Handle &h = hs[slot];
  switch (op % 8) {
    case 0: make(h, slot, in); break;
    case 1:  // an option
      if (h.writer && h.live()) {
        const int value = static_cast<int>(in.byte() % 8) - 1;
        const int st = ringstar_writer_set(h.w, RINGSTAR_WRITER_THREADS, value);
        check(st == RINGSTAR_OK || st == RINGSTAR_E_RANGE || st == RINGSTAR_E_STATE || st == RINGSTAR_E_MEMORY ||
                  st == RINGSTAR_E_SINK,
              "set gave an unexpected status", st);
        int got = -1;
        check(ringstar_writer_get(h.w, RINGSTAR_WRITER_THREADS, &got) == RINGSTAR_OK, "get failed");
        if (st == RINGSTAR_OK) check(got == value, "get differs from what set took");
      } else if (h.live()) {
        const int value = static_cast<int>(in.byte() % 4) - 1;
        const int st = ringstar_reader_set(h.r, RINGSTAR_READER_THREADS, value);
        check(st == RINGSTAR_OK || st == RINGSTAR_E_RANGE || st == RINGSTAR_E_STATE || st == RINGSTAR_E_MEMORY ||
                  st == RINGSTAR_E_SINK || st == RINGSTAR_E_PROGRAM,
              "a reader's set gave an unexpected status", st);
        int got = -1;
        check(ringstar_reader_get(h.r, RINGSTAR_READER_THREADS, &got) == RINGSTAR_OK, "a reader's get failed");
        if (st == RINGSTAR_OK) check(got == value, "a reader's get differs from what set took");
      }
      break;
    case 2: {  // a piece
      const unsigned size = in.byte() % 12, which = in.byte() & 1;
      const std::uint32_t where = in.word();
      const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(in.end - in.p));
      if (!h.live()) {
        in.p += n;
        break;
      }
      int st;
      if (h.writer) {
        st = ringstar_writer_feed(h.w, in.p, n);
        if (st == RINGSTAR_OK) h.message.append(reinterpret_cast<const char *>(in.p), n);
      } else {  // a piece of a writer's text, or of the input
        const Handle &from = hs[which];
        const std::size_t at = from.out.empty() ? 0 : where % from.out.size();
        st = from.out.empty() ? ringstar_reader_feed(h.r, in.p, n)
                              : ringstar_reader_feed(h.r, from.out.data() + at, std::min(from.out.size() - at, n * 997));
      }
      in.p += n;
      if (st != RINGSTAR_OK) h.clean = false;
      break;
    }
    case 3:
      if (h.writer && h.live() && ringstar_writer_flush(h.w) != RINGSTAR_OK) h.clean = false;
      break;
    case 4:  // finish
      if (!h.live()) break;
      if (h.writer) {
        const int st = ringstar_writer_finish(h.w);
        if (st == RINGSTAR_OK && h.clean && !h.finished) read_back(h);
        check(ringstar_writer_finish(h.w) != RINGSTAR_OK, "finish twice taken");
        check(ringstar_writer_feed(h.w, "a", 1) != RINGSTAR_OK, "a feed after finish taken");
      } else {
        ringstar_reader_finish(h.r);
        check(ringstar_reader_feed(h.r, "a", 1) != RINGSTAR_OK, "a feed after finish taken");
      }
      h.finished = true;
      break;
    case 5:  // reset
      if (!h.live()) break;
      if (h.writer) {
        const std::uint32_t seed = in.word();
        begin(h, in);
        h.seed = seed;
        check(ringstar_writer_reset(h.w, seed) == RINGSTAR_OK, "writer reset failed");
      } else {
        const unsigned flags = in.byte() & RINGSTAR_READ_STRICT;
        begin(h, in);
        check(ringstar_reader_reset(h.r, flags) == RINGSTAR_OK, "reader reset failed");
      }
      break;
    case 6: free_handle(h); break;
    case 7: {  // one-shot calls into buffers that may be too small
      const unsigned size = in.byte() % 6, which = in.byte() & 1;
      const std::size_t room = in.byte() * 64u;
      const std::uint32_t seed = in.word();
      const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(in.end - in.p));
      std::string dst(room, '\0');
      std::size_t written = 1;
      const int st = ringstar_write(dst.data(), room, &written, seed, in.p, n);
      check(st == RINGSTAR_OK || (st == RINGSTAR_E_MEMORY && written == 0), "one-shot write", st);
      check(st == RINGSTAR_OK || room < ringstar_write_bound(n), "one-shot write failed within its bound");
      const Handle &from = hs[which];
      const int rst = ringstar_read(dst.data(), room, &written, 0, from.out.data(), from.out.size());
      check(rst != RINGSTAR_E_MEMORY || room < ringstar_read_bound(from.out.size()), "one-shot read failed within its bound");
      in.p += n;
      break;
    }
  }
}

}  // namespace

// The input as a sequence of calls on two writers (slots 0 and 1) and two
// readers (2 and 3): no crash and no leak (the sanitizers), no sink call
// of 0 bytes or after a failure, calls from within a sink refused, storage
// too small or misaligned refused, and every program a writer finished
// without a failure reads back to what it was fed, as the one-shot write
// gives it too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Handle hs[4] = {Handle(true), Handle(true), Handle(false), Handle(false)};
  Input in{data, data + size};
  for (int k = 0; k < 64 && in.p < in.end; ++k) step(hs, in);
  for (Handle &h : hs) free_handle(h);
  return 0;
}
