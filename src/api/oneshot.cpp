// The C API's one-shot calls: a whole program written into, or a whole message read into, the caller's buffer.
#include <cstdint>
#include <cstring>

#include <ringstar.h>

namespace {

// The caller's buffer as a sink: a call that does not fit fails the run.
struct Into {
  char *dst;
  std::size_t capacity, len = 0;
  bool over = false;  // a call did not fit
};

int into(void *user, const char *data, std::size_t size) {
  Into &b = *static_cast<Into *>(user);
  if (size > b.capacity - b.len) {
    b.over = true;
    return 1;
  }
  std::memcpy(b.dst + b.len, data, size);
  b.len += size;
  return 0;
}

// What a run into b returned: a failure of the sink is the buffer's.
int settled(int status, const Into &b, size_t *written) {
  if (status == RINGSTAR_E_SINK && b.over) status = RINGSTAR_E_MEMORY;
  if (status == RINGSTAR_OK || status == RINGSTAR_E_PROGRAM) *written = b.len;
  return status;
}

}  // namespace

extern "C" {

int ringstar_write(void *dst, size_t capacity, size_t *written, uint32_t seed, const void *message, size_t size) {
  if (written == nullptr) return RINGSTAR_E_ARGUMENT;
  *written = 0;
  if ((dst == nullptr && capacity > 0) || (message == nullptr && size > 0)) return RINGSTAR_E_ARGUMENT;
  Into b{static_cast<char *>(dst), capacity};
  ringstar_writer *w = nullptr;
  int status = ringstar_writer_create(&w, seed, into, &b);
  if (status == RINGSTAR_OK) status = ringstar_writer_feed(w, message, size);
  if (status == RINGSTAR_OK) status = ringstar_writer_finish(w);
  ringstar_writer_free(w);
  return settled(status, b, written);
}

int ringstar_read(void *dst, size_t capacity, size_t *written, unsigned flags, const void *text, size_t size) {
  if (written == nullptr) return RINGSTAR_E_ARGUMENT;
  *written = 0;
  if ((dst == nullptr && capacity > 0) || (text == nullptr && size > 0)) return RINGSTAR_E_ARGUMENT;
  Into b{static_cast<char *>(dst), capacity};
  ringstar_reader *r = nullptr;
  int status = ringstar_reader_create(&r, flags, into, &b);
  if (status == RINGSTAR_OK) status = ringstar_reader_feed(r, text, size);
  if (status == RINGSTAR_OK) status = ringstar_reader_finish(r);
  ringstar_reader_free(r);
  return settled(status, b, written);
}

// Every message byte is printed by a statement of its own, and the
// shortest statement, "o((d=*(O***)p)-p);" (one dereference), is 18 bytes:
// n bytes of text hold at most n / 18 message bytes.
size_t ringstar_read_bound(size_t size) { return size / 18; }

// The most text a message of n bytes can give.
//
// Characters: C <= 134 (head) + 1040 n (a statement is 2v + 16 with
// v <= 512) + 1344 (filler) + 11 (trailer).
//
// Holes: they start 16 row advances apart or more and each spans 30 rows,
// so only neighbours share rows, 14 at most; between two such blocks lie
// 2 rows or more that one hole reaches at most. A hole's cells on a row lie
// within 60 columns (its radius is 29.5 at most, and a rounding), so such
// a row has at least 19 open cells, and a run of 10 or more of them that
// starts at column 69 or before (the first row, 62 blanks, has 17 from
// column 62).
//
// Filler: "{;}" ends in one of any three open cells in a row, so within
// such a run it ends with six open cells ahead and the trailer follows: it
// stops within the row it starts in and the 16 after, 17 rows of 79 cells,
// 1343 characters, 1344 in whole "{;}".
//
// Rows: every open cell of a row printed before the last (row P) holds
// one of the first C - 1 characters, and any 16 consecutive rows hold 2
// with 17 open cells or more, so 34 floor((P - 1) / 16) <= C - 1, that is
// P <= 17 + 8 (C - 1) / 17; a row is 80 bytes at most. The bound is thus
// 80 (17 + 8 (C - 1) / 17), some 39,200 bytes a message byte where a
// program takes about 1,000. It saturates at SIZE_MAX.
size_t ringstar_write_bound(size_t size) {
  if (size > SIZE_MAX / 40960) return SIZE_MAX;
  const std::size_t chars = 134 + 1040 * size + 1344 + 11;
  return 80 * (17 + (8 * (chars - 1) + 16) / 17);
}

}  // extern "C"
