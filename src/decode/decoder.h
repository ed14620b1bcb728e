// The text decoder: checks a program as ringstar writes it and recovers the message its statements print.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "decode/picture/picture.h"

namespace ringstar::decode {

// The first place where the text is not what ringstar would have written.
struct Fault {
  Place at;
  std::string what;  // e.g. "expected '*' or '(' in a statement"
};

// Fed the program in pieces of any size; each message byte is appended to
// message() once its statement has been read and found sound. Memory stays
// one row, whatever the length.
//
// Strict, the text must be byte for byte as ringstar writes it: rows of 79
// cells and a line feed, holes only where they may fall, as many "{;}" as
// ringstar writes. Otherwise (layout-free) the text is read as C's first
// translation phases give it to the compiler: a UTF-8 byte order mark at
// the start is skipped, a backslash right before a line feed (or CR LF)
// splices the two lines, and a comment stands for one space; then any run
// of white space (space, tab, CR, LF, FF, VT) may stand between the
// program's tokens: the head's words stay whole and apart, the include line
// on a line of its own, "return" whole; the statements, their letters and
// counts and the trailer are checked as strictly, the number of "{;}" is
// free, and only white space and comments may come after the trailer. Where
// compilers part ways the text is refused: a carriage return alone inside
// a // comment, a backslash before a carriage return alone, or a backslash
// (or its trigraph, two '?' and a '/') with only blanks before a line end.
// Either way the compiled program prints what the decoder hands back.
class Decoder {
 public:
  explicit Decoder(bool strict);
  // The next n bytes of the program. False once a fault is known.
  bool feed(const char *p, std::size_t n);
  // The input has ended. False when the program is not complete and sound.
  bool end();
  const std::optional<Fault> &fault() const { return fault_; }
  // The message bytes decoded and not yet taken by the caller, who may clear it.
  std::string &message() { return message_; }

 private:
  enum class Room : char { no, yes, unknown };  // six open cells after the text so far

  bool row(const char *r, int len);
  bool head_row(const char *r, int len, int &col);
  bool cell(char ch, int col);
  bool text(char ch, int col);
  bool boundary(char ch, int col);
  bool walked(int col);
  bool statement_done(int col);
  Room room_after(int col) const;
  bool fail(int col, std::string what);
  bool after_end(int col);
  std::string expected() const;
  std::string piece_expected() const;

  // The layout-free reading (free.cpp).
  struct Mark {  // a byte whose fault may be named once its piece is gone
    long long at = -1;  // offset in the input
    Place place;  // its place, settled when its piece ends
  };
  bool free_feed(const char *p, std::size_t n);
  bool free_byte(char ch);
  bool free_backslash();
  bool free_char(char ch, bool trigraph);
  bool in_comment(char ch, bool backslash);
  bool free_token(char ch);
  bool free_text(char ch);
  bool free_token_at(const Mark &m, char ch);
  void mark(Mark &m) const;
  void settle(Mark &m) const;
  Place mark_place(const Mark &m) const;
  bool fail_at(const Mark &m, std::string what);
  bool free_head(char ch);
  bool free_blank();
  bool free_end();
  std::string free_expected() const;
  Place free_place() const;
  Place free_place(std::size_t off) const;


  long long rows_ = 0;  // complete rows checked, so the row at hand is line rows_ + 1
  const char *r_ = nullptr;  // the row at hand
  int len_ = 0;  // its bytes
  char carry_[96] = {};  // a row not yet complete, padded for whole-row loads
  int carry_len_ = 0;  // bytes in carry_

  const char *pat_ = nullptr;  // pattern of the piece being read, nullptr between pieces
  int at_ = 0;  // next index into pat_
  int stars_ = 0;  // asterisks so far in the current run
  int v_ = 0;  // dereferences of the statement, once its first run is read
  int p_ = 0, q_ = 0;  // ring index before and after the statement
  char a_ = 'p';  // the current pointer variable's letter
  bool filled_ = false;  // "{;}" seen: only filler and the trailer may follow
  bool done_ = false;  // the trailer's line feed has been read
  Room room_ = Room::yes;  // at the last boundary between pieces
  std::optional<Fault> fault_;
  std::string message_;

  // Below the strict reading's members, which keep the places they had
  // before the layout-free reading came, so that its code stays as it was.
  int end_col_ = 0;  // strict: the column of the trailer's line feed
  bool strict_;  // byte for byte, layout included

  // Layout-free reading: the place of the byte at hand, and the head.
  const char *piece_ = nullptr;  // the piece being fed
  std::size_t off_ = 0;  // offset in it of the byte at hand
  long long lines_ = 0;  // line feeds before the piece
  long long seen_ = 0;  // bytes before the piece
  long long line_at_ = 0;  // offset in the input of the first byte of the line at hand
  int head_ = 0;  // next element of the head to read
  bool gap_ = false;  // white space read since the last token character

  // The layout-free reading's translation phases: what is pending between bytes.
  enum class Comment : char {
    none,  // in the program's text
    slash,  // after a '/' of the text, which must begin a comment
    block,  // inside /* */
    block_star,  // inside /* */, after a '*'
    line,  // inside a // comment
    line_cr,  // inside a // comment, after a carriage return
  };
  Comment comment_ = Comment::none;
  char splice_ = 0;  // '\\' after a backslash, '\r' after a backslash and a CR, else 0
  char quests_ = 0;  // '?' just before, up to 2: two and a '/' are the trigraph of a backslash
  bool run_ = false;  // in a comment: a backslash, then only blanks
  int bom_ = 0;  // bytes of a byte order mark read at the start, -1 once past it
  Mark slash_at_, splice_at_;  // the '/' and the backslash pending
  const Mark *at_mark_ = nullptr;  // where a fault is named, during one call, else the byte at hand
};

// A whole program in memory: its message into *message (appended), or the fault.
std::optional<Fault> decode(std::string_view program, std::string *message, bool strict);

}  // namespace ringstar::decode
