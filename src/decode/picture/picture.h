// The cell-by-cell check of a program's picture: the random state recovered from its holes, the layout drawn again and compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ringstar::decode {

// A place in the program text: line from 1, column from 1.
struct Place {
  long long line = 0;
  int column = 0;
};
inline bool earlier(const Place &a, const Place &b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// What the check found. ok is false at the first cell that differs from
// ringstar's own picture, or when no random state draws the holes seen.
struct Verdict {
  bool ok = true;
  Place at;  // first differing cell, when !ok
  std::string what;  // why, when !ok: one short phrase for the error line
  std::uint32_t state = 0;  // the random state after the first draw (30 bits), when ok
  bool state_known = false;  // false when the picture has no star to tell states apart
  std::uint64_t chars = 0;  // characters of the head and statements before at, when !ok
};

// Fed by the decoder as it goes: the program's bytes as they are read,
// and each message byte as soon as its statement has been read and found
// sound. The decoder reads the same bytes strictly: once the state is
// found in a long program, the check compares only where its rows have
// holes, drawing the canvas on row by row, and leaves the text in the
// open cells, the line ends and the program's end to the decoder; the
// two together hold the program to ringstar's byte for byte. Memory stays
// bounded: before that, the bytes are kept only until the redrawn
// program has caught up with them, and after it, a row at most.
class PictureCheck {
 public:
  // threads: those the check may use, the caller's included, as a
  // writer's thread option: 0 as many as the CPUs keep busy, 1 the
  // caller's alone.
  explicit PictureCheck(int threads = 0);
  ~PictureCheck();
  PictureCheck(const PictureCheck &) = delete;
  PictureCheck &operator=(const PictureCheck &) = delete;

  // The next n bytes of the program text, in order. A long program's are
  // compared on another thread after text returns, most of them copied
  // first: the bytes must stay as they are until settle has returned (or
  // verdict, end or before).
  void text(const char *p, std::size_t n);
  // Returns once the check no longer reads the bytes text was given.
  void settle() noexcept;
  // The next message byte. The check holds it until the rows of its
  // statement are known to be ringstar's: take_confirmed hands on those
  // that are, take_before, once the reading has ended, those whose
  // statements lie before the verdict's place (all when it is ok), so that
  // what goes out does not hang on how the text was cut into pieces.
  void message_byte(unsigned char b);
  void take_confirmed(std::string &out);
  void take_before(const Verdict &v, std::string &out);
  // The whole program has been read and its text found sound; returns the
  // verdict on the picture. Before end() a failure may already be known.
  Verdict end();
  // The text's reading stopped at fault: the first cell before it where
  // the picture is not ringstar's, if any, else a verdict that is ok. The
  // state is searched for in the lines so far when it is not known yet
  // and they show a star; the layout is drawn on past the last statement
  // read, its open cells standing for the text that was to come.
  Verdict before(const Place &fault);
  // A failure found so far, so that the decoder can stop early. The rows
  // compared on another thread may tell it a piece or two later; verdict,
  // end and before wait for them.
  bool failed() const;
  Verdict verdict() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace ringstar::decode
