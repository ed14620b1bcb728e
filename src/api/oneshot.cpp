// The C API's one-shot calls: a whole program written into, or a whole message read into, the caller's buffer.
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

size_t ringstar_write_bound(size_t size) { return 4096 + 4096 * size; }

}  // extern "C"
