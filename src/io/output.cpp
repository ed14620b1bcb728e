// Buffered output: drains to the run's sink, and a sink into a string.
#include "io/output.h"

namespace ringstar::out {

void to(Output &o, Sink sink, void *user) {
  o.sink = sink;
  o.user = user;
  o.failed = false;
  o.len = 0;
  o.limit = piece;
}

void drain(Output &o) {
  if (!o.failed && o.sink != nullptr && o.len > 0) o.failed = o.sink(o.user, o.buf, o.len) != 0;
  o.len = 0;
}

void set_limit(Output &o, std::size_t size) {
  o.limit = size;
  if (o.len >= o.limit) drain(o);
}

int append_to_string(void *user, const char *p, std::size_t n) {
  static_cast<std::string *>(user)->append(p, n);
  return 0;
}

}  // namespace ringstar::out
