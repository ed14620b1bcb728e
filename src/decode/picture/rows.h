// A program's rows put back as ringstar prints them, for the picture check: CRLF line ends and trimmed rows.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include "decode/picture/picture.h"

namespace ringstar::decode {

// A program that has travelled may come with a carriage return before each
// line feed, or with the blanks at the ends of its rows trimmed; its cells
// are all there. Rows takes the text in pieces of any size and hands on
// ringstar's rows: a carriage return before a line feed left out, and a
// row of fewer than 79 cells filled with blanks, unless it is the last
// (the trailer's line feed ends it in an open cell). A row of more than 79
// cells is a fault here. Memory stays one row, and the rows filled in the
// last few tens of thousands of lines, to tell a fault in them.
class Rows {
 public:
  // How many bytes from p on are whole rows of 79 cells and a line feed
  // that need nothing put back, when no row is pending: they may go on as
  // they are, once given to skip.
  std::size_t clean(const char *p, std::size_t n) const;
  void skip(std::size_t n) { line_ += static_cast<long long>(n / row_bytes_); }
  // Takes bytes from p on, their rows appended to out, until a row that
  // needed nothing put back has ended (when clean may take over again) or
  // the n bytes are done; returns how many it took. None once a row is
  // too wide.
  std::size_t some(const char *p, std::size_t n, std::string &out);
  // The input has ended: the last row as it came.
  void end(std::string &out);
  bool too_wide() const { return wide_; }
  const Place &wide_at() const { return wide_at_; }
  std::string wide_what() const;
  long long crlf() const { return crlf_; }  // carriage returns left out
  long long filled() const { return filled_; }  // rows filled with blanks
  // The cells that came on line, if it was filled with blanks from a cell
  // at or before column; -1 otherwise.
  int came(const Place &at) const;

  std::string put_back;  // rows put back for the piece at hand, kept for its room

 private:
  static constexpr std::size_t row_bytes_ = 80;
  void row_done(std::string &out);
  std::string row_;  // the row at hand, its line feed not yet come
  bool held_ = false;  // row_ is a short row, complete: filled once more text comes
  long long blank_lines_ = 0;  // empty lines after it, held with it
  bool cr_ = false;  // a carriage return ended row_'s bytes so far, left out of it
  long long line_ = 1;  // line of row_
  long long crlf_ = 0, filled_ = 0;
  bool wide_ = false;
  Place wide_at_;
  char wide_byte_ = 0;
  std::deque<std::pair<long long, int>> recent_;  // rows filled: line and the cells that came
};

}  // namespace ringstar::decode
