// The layout-free reading: the text through C's first phases (byte order mark, line splices, comments), then its tokens with any white space between them.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/pieces.h"
#include "decode/scan.h"
#include "generator/emitted.h"

namespace ringstar::decode {

namespace {

// What may stand before a character of the head.
enum class Gap : char {
  any,  // white space or none: between two tokens
  none,  // nothing: inside a word
  needed,  // some white space: between two words
  line,  // spaces and tabs or none: inside the include line
  end,  // the include line's end: spaces and tabs, then LF or CR LF (this entry stands for the line end)
};

struct Element {
  char ch;
  Gap gap;
  std::string_view word, prev;  // the token ch belongs to and the one before it, for the faults
};

// The head as tokens: "#", "include" and "<stdio.h>" on a line of their
// own, then words ([A-Za-z0-9_]+), "++" and single characters, with white
// space needed where the head has a space.
const std::vector<Element> head = [] {
  const std::string_view text = emitted::head_text, line = "#include<stdio.h>";
  std::vector<Element> h;
  auto add = [&](std::string_view word, Gap first) {
    const std::string_view prev = h.empty() ? std::string_view() : h.back().word;
    for (std::size_t k = 0; k < word.size(); ++k) h.push_back({word[k], k == 0 ? first : Gap::none, word, prev});
  };
  add("#", Gap::any), add("include", Gap::line), add("<stdio.h>", Gap::line);
  h.push_back({'\n', Gap::end, "#include<stdio.h>", "#include<stdio.h>"});
  auto word_char = [](char c) { return c == '_' || (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z'); };
  Gap gap = Gap::any;
  for (std::size_t k = line.size(); k < text.size();) {
    if (text[k] == ' ') {
      gap = Gap::needed, ++k;
      continue;
    }
    std::size_t len = 1;
    if (word_char(text[k]))
      while (k + len < text.size() && word_char(text[k + len])) ++len;
    else if (text.substr(k, 2) == "++")
      len = 2;
    add(text.substr(k, len), gap);
    gap = Gap::any, k += len;
  }
  return h;
}();

constexpr int window = 1024;  // bytes of a run scanned at once, within scan_free's bound

bool space_or_tab(char c) { return c == ' ' || c == '\t'; }

const char *last_line_feed(const char *p, std::size_t n) { return static_cast<const char *>(::memrchr(p, '\n', n)); }

}  // namespace

// Where the byte at off of the piece at hand stands: its line is one more
// than the line feeds before it, its column counts from the byte after the
// last of them. Without a piece at hand, the place just past the input.
Place Decoder::free_place(std::size_t off) const {
  long long line = lines_, start = line_at_, at = seen_;
  if (piece_ != nullptr) {
    line += static_cast<long long>(line_feeds(piece_, off));
    if (const char *lf = last_line_feed(piece_, off); lf != nullptr) start = seen_ + (lf - piece_) + 1;
    at += static_cast<long long>(off);
  }
  return Place{line + 1, static_cast<int>(std::min<long long>(at - start + 1, INT_MAX))};
}

Place Decoder::free_place() const { return at_mark_ != nullptr ? mark_place(*at_mark_) : free_place(off_); }

void Decoder::mark(Mark &m) const { m.at = seen_ + static_cast<long long>(off_); }

// At the end of a piece, the place of a mark in it, while it can be counted.
void Decoder::settle(Mark &m) const {
  if (m.at >= seen_) m.place = free_place(static_cast<std::size_t>(m.at - seen_));
}

Place Decoder::mark_place(const Mark &m) const {
  if (piece_ != nullptr && m.at >= seen_) return free_place(static_cast<std::size_t>(m.at - seen_));
  return m.place;
}

bool Decoder::fail_at(const Mark &m, std::string what) {
  at_mark_ = &m;
  fail(0, std::move(what));
  at_mark_ = nullptr;
  return false;
}

// One byte of the head.
bool Decoder::free_head(char ch) {
  const Element &e = head[head_];
  const int w = static_cast<int>(e.word.size()), v = static_cast<int>(e.prev.size());
  if (blank(ch)) {
    switch (e.gap) {
      case Gap::any:
      case Gap::needed: gap_ = true; return true;
      case Gap::none:
        return fail(0, format("expected '%c': '%.*s' is one %s, with no white space inside", e.ch, w, e.word.data(),
                              e.word[0] == '<' ? "header name" : e.word[0] == '+' ? "operator" : "word"));
      case Gap::line:
        if (space_or_tab(ch)) return true;
        return fail(0, format("expected '%c': only spaces and tabs may stand inside the include line", e.ch));
      case Gap::end:
        if (space_or_tab(ch)) return true;
        if (ch == '\n' || ch == '\r') {  // a CR alone ends a line for the compilers that take it as one
          gap_ = false, ++head_;
          return true;
        }
        return fail(0, "expected the include line's end: only spaces and tabs may stand inside it");
    }
  }
  if (e.gap == Gap::end) return fail(0, "expected the include line's end: it stands on a line of its own");
  if (ch != e.ch) {
    if (head_ == 0) return fail(0, "expected the program's head, from '#include<stdio.h>'");
    return fail(0, format("expected '%c' in the program's head, as in '%.*s'", e.ch, w, e.word.data()));
  }
  if (e.gap == Gap::needed && !gap_)
    return fail(0, format("expected white space between the words '%.*s' and '%.*s'", v, e.prev.data(), w,
                          e.word.data()));
  gap_ = false, ++head_;
  return true;
}

// White space after the head: anywhere but inside "return".
bool Decoder::free_blank() {
  if (!done_ && pat_ == trailer && at_ >= 1 && at_ < 6)
    return fail(0, format("expected '%c': 'return' is one word, with no white space inside", trailer[at_]));
  return true;
}

// A token's character or white space, after the comments.
bool Decoder::free_token(char ch) { return head_ < static_cast<int>(head.size()) ? free_head(ch) : free_text(ch); }

// The same after the head. Inline: it takes most bytes that the scans
// leave, one by one.
inline bool Decoder::free_text(char ch) {
  if (blank(ch)) return free_blank();
  if (done_) return fail(0, "expected the end of input: only white space and comments may come after the trailer");
  if (!text(ch, 0)) return false;
  if (pat_ == trailer && pat_[at_] == '\n') done_ = true;
  return true;
}

// The layout-free feed: the bytes one by one through the translation
// phases, but for the runs of '*' and white space of the statements, which
// are scanned a window at a time while nothing is pending. Below slow the
// bytes go one by one, to find the first '*' too many.
bool Decoder::free_feed(const char *p, std::size_t n) {
  piece_ = p;
  std::size_t i = 0, slow = 0;
  for (const int heads = static_cast<int>(head.size()); i < n && head_ < heads; ++i)  // the byte order mark too
    if (off_ = i; !free_byte(p[i])) return false;
  while (i < n) {
    if (pat_ != nullptr && i >= slow && (pat_[at_] == '#' || pat_[at_] == '$') && comment_ == Comment::none &&
        splice_ == 0) {
      const std::size_t to = std::min(n, i + window);
      const Span s = scan_free(p + i, static_cast<int>(to - i));
      if (stars_ + s.stars <= (pat_[at_] == '#' ? emitted::ring : v_ + 2)) {
        stars_ += s.stars, i += static_cast<std::size_t>(s.end);
        if (i == to) continue;
      } else {
        slow = to;
      }
    }
    // Nothing pending and no byte that may begin a comment or a splice:
    // the byte is a token's or white space (a '?' there is a fault).
    off_ = i;
    if (const char ch = p[i]; comment_ == Comment::none && splice_ == 0 && ch != '/' && ch != '\\') {
      if (!free_text(ch)) return false;
    } else if (!free_byte(ch)) {
      return false;
    }
    ++i;
  }
  if (comment_ == Comment::slash) settle(slash_at_);
  if (splice_ != 0) settle(splice_at_);
  lines_ += static_cast<long long>(line_feeds(p, n));
  if (const char *lf = last_line_feed(p, n); lf != nullptr) line_at_ = seen_ + (lf - p) + 1;
  seen_ += static_cast<long long>(n);
  piece_ = nullptr;
  return true;
}

namespace {
constexpr char bom[] = "\xEF\xBB\xBF";  // UTF-8's byte order mark, which gcc and clang skip at the start
constexpr char bad_bom[] = "expected the program's head: a byte order mark is EF BB BF";
constexpr char lone_slash[] = ": '/' stands only at the start of a comment";
constexpr char backslash_cr[] =
    "a backslash before a carriage return alone: compilers differ on whether it splices the lines";
// The blanks that gcc and clang, unlike tcc, let stand between a backslash and the line end it splices.
bool splice_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }
}  // namespace

// One byte of the input: the byte order mark, the line splices (a
// backslash right before LF or CR LF, both dropped), the trigraph of a
// backslash, two '?' and a '/'.
bool Decoder::free_byte(char ch) {
  if (bom_ >= 0) {
    if (ch == bom[bom_]) {
      if (++bom_ == 3) bom_ = -1;
      return true;
    }
    if (bom_ > 0) return fault_ = Fault{Place{1, 1}, bad_bom}, false;
    bom_ = -1;
  }
  if (splice_ == '\r') {
    splice_ = 0;
    if (ch == '\n') return true;
    return fail_at(splice_at_, backslash_cr);
  }
  if (splice_ == '\\') {
    splice_ = 0;
    if (ch == '\n') return true;
    if (ch == '\r') return splice_ = '\r', true;
    if (!free_backslash()) return false;
  }
  const bool trigraph = ch == '/' && quests_ == 2;
  quests_ = ch == '?' ? static_cast<char>(std::min(quests_ + 1, 2)) : 0;
  if (ch == '\\') {
    splice_ = '\\', mark(splice_at_);
    return true;
  }
  return free_char(ch, trigraph);
}

// A backslash that splices nothing: a character, named where it stands.
bool Decoder::free_backslash() {
  splice_ = 0, at_mark_ = &splice_at_;
  const bool taken = free_char('\\', false);
  at_mark_ = nullptr;
  return taken;
}

// One character after the splices: comments, each one space to what
// follows; trigraph, when ch is the '/' after two '?'.
bool Decoder::free_char(char ch, bool trigraph) {
  switch (comment_) {
    case Comment::block_star:
      if (ch == '/') {
        comment_ = Comment::none;
        return true;
      }
      comment_ = Comment::block;
      [[fallthrough]];
    case Comment::block:
      if (ch == '*') comment_ = Comment::block_star;
      return in_comment(ch, ch == '\\' || trigraph);
    case Comment::line_cr:
      if (ch != '\n')
        return fail(0, "expected a line feed after the carriage return in a // comment: alone, it ends the "
                       "comment for some compilers and not for others");
      comment_ = Comment::none;
      return free_token('\r') && free_token('\n');
    case Comment::line:
      if (!in_comment(ch, ch == '\\' || trigraph)) return false;
      if (ch == '\r') comment_ = Comment::line_cr;
      if (ch != '\n') return true;
      comment_ = Comment::none;
      return free_token('\n');
    case Comment::slash:
      if (ch == '*' || ch == '/') {
        comment_ = ch == '*' ? Comment::block : Comment::line, run_ = false;
        return free_token_at(slash_at_, ' ');
      }
      return fail_at(slash_at_, "expected " + free_expected() + lone_slash);
    case Comment::none:
      if (ch == '/') {
        comment_ = Comment::slash, mark(slash_at_);
        return true;
      }
      if (ch == '\\')
        return fail(0, "expected " + free_expected() + ": a backslash splices lines only right before a line feed");
      return free_token(ch);
  }
  return true;
}

// A character inside a comment: nothing but a backslash (or its trigraph) and
// blanks before a line end, where compilers part ways, is refused.
bool Decoder::in_comment(char ch, bool backslash) {
  if (backslash) return run_ = true;
  if (run_ && (ch == '\n' || ch == '\r'))
    return fail(0, "a backslash, or the trigraph of one, with only blanks before the line end: compilers differ on "
                   "whether it splices the lines");
  if (!splice_blank(ch)) run_ = false;
  return true;
}

// The same, for the space a comment stands for, named at the comment's start.
bool Decoder::free_token_at(const Mark &m, char ch) {
  at_mark_ = &m;
  const bool taken = free_token(ch);
  at_mark_ = nullptr;
  return taken;
}

bool Decoder::free_end() {
  if (bom_ > 0) return fault_ = Fault{Place{1, 1}, bad_bom}, false;
  if (splice_ == '\r')
    return fail_at(splice_at_, backslash_cr);
  if (splice_ == '\\' && !free_backslash()) return false;
  switch (comment_) {
    case Comment::slash: return fail_at(slash_at_, "expected " + free_expected() + lone_slash);
    case Comment::block:
    case Comment::block_star: return fail(0, "unexpected end of input: expected '*/' ending the comment");
    default: comment_ = Comment::none;  // a // comment ends with the input
  }
  if (done_) return true;
  return fail(0, "unexpected end of input: expected " + free_expected());
}

// What the text would go on with where the input ended.
std::string Decoder::free_expected() const {
  if (done_) return "the end of input";
  if (head_ < static_cast<int>(head.size())) {
    const Element &e = head[head_];
    if (e.gap == Gap::end) return "the include line's end";
    if (head_ == 0) return "the program's head";
    return format("'%c' in the program's head", e.ch);
  }
  return piece_expected();
}

}  // namespace ringstar::decode
