// A program read back through the C API, whole or in pieces: its status, the message handed out and the fault.
#pragma once

#include <ringstar.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace rtest {

struct Reading {
  int status;
  std::string message;  // what reached the sink
  unsigned long long line = 0;
  unsigned column = 0;
  std::string what;
};

inline int collect(void *user, const char *p, std::size_t n) {
  static_cast<std::string *>(user)->append(p, n);
  return 0;
}

// The text fed whole, or in pieces of piece bytes, each from a buffer of
// its own that is gone once the feed has returned.
inline Reading read(const std::string &text, unsigned flags, std::size_t piece = 0) {
  Reading r{};
  ringstar_reader *rd = nullptr;
  EXPECT_EQ(ringstar_reader_create(&rd, flags, collect, &r.message), RINGSTAR_OK);
  if (piece == 0) piece = text.size();
  r.status = RINGSTAR_OK;
  for (std::size_t at = 0; at < text.size() && r.status == RINGSTAR_OK; at += piece) {
    std::string buf = text.substr(at, piece);
    r.status = ringstar_reader_feed(rd, buf.data(), buf.size());
    buf.assign(buf.size(), '?');
  }
  if (r.status == RINGSTAR_OK) r.status = ringstar_reader_finish(rd);
  if (const char *what = ringstar_reader_fault(rd, &r.line, &r.column)) r.what = what;
  ringstar_reader_free(rd);
  return r;
}

}  // namespace rtest
