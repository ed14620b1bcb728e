// The layout-free reading: the program's tokens with any white space between them, as C reads them.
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

// Where the byte at hand stands: its line is one more than the line feeds
// before it, its column counts from the byte after the last of them.
Place Decoder::free_place() const {
  long long line = lines_, start = line_at_, at = seen_;
  if (piece_ != nullptr) {
    line += static_cast<long long>(line_feeds(piece_, off_));
    if (const char *lf = last_line_feed(piece_, off_); lf != nullptr) start = seen_ + (lf - piece_) + 1;
    at += static_cast<long long>(off_);
  }
  return Place{line + 1, static_cast<int>(std::min<long long>(at - start + 1, INT_MAX))};
}

// One byte of the head.
bool Decoder::free_head(char ch) {
  const Element &e = head[head_];
  const int w = static_cast<int>(e.word.size()), v = static_cast<int>(e.prev.size());
  if (cr_) {
    if (ch != '\n') return fail(0, "expected a line feed after the carriage return ending the include line");
    cr_ = false, gap_ = false, ++head_;
    return true;
  }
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
        if (ch == '\r') return cr_ = true;
        if (ch == '\n') {
          gap_ = false, ++head_;
          return true;
        }
        return fail(0, "expected a line feed ending the include line: only spaces and tabs may stand inside it");
    }
  }
  if (e.gap == Gap::end) return fail(0, "expected a line feed ending the include line, which stands on its own line");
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

// The layout-free feed: the head a byte at a time, then the pieces, with
// the runs of '*' and white space in them scanned a window at a time.
// Below slow the bytes go one by one, to find the first '*' too many.
bool Decoder::free_feed(const char *p, std::size_t n) {
  piece_ = p;
  std::size_t i = 0, slow = 0;
  const int heads = static_cast<int>(head.size());
  for (; i < n && head_ < heads; ++i)
    if (off_ = i; !free_head(p[i])) return false;
  while (i < n) {
    if (pat_ != nullptr && i >= slow && (pat_[at_] == '#' || pat_[at_] == '$')) {
      const std::size_t to = std::min(n, i + window);
      const Span s = scan_free(p + i, static_cast<int>(to - i));
      if (stars_ + s.stars <= (pat_[at_] == '#' ? emitted::ring : v_ + 2)) {
        stars_ += s.stars, i += static_cast<std::size_t>(s.end);
        if (i == to) continue;
      } else {
        slow = to;
      }
    }
    const char ch = p[i];
    off_ = i;
    if (blank(ch)) {
      if (!free_blank()) return false;
    } else if (done_) {
      return fail(0, "expected the end of input: only white space may follow the trailer");
    } else if (!text(ch, 0)) {
      return false;
    } else if (pat_ == trailer && pat_[at_] == '\n') {
      done_ = true;
    }
    ++i;
  }
  lines_ += static_cast<long long>(line_feeds(p, n));
  if (const char *lf = last_line_feed(p, n); lf != nullptr) line_at_ = seen_ + (lf - p) + 1;
  seen_ += static_cast<long long>(n);
  piece_ = nullptr;
  return true;
}

bool Decoder::free_end() {
  if (done_) return true;
  return fail(0, "unexpected end of input: expected " + free_expected());
}

// What the text would go on with where the input ended.
std::string Decoder::free_expected() const {
  if (head_ < static_cast<int>(head.size())) {
    const Element &e = head[head_];
    if (cr_ || e.gap == Gap::end) return "a line feed ending the include line";
    if (head_ == 0) return "the program's head";
    return format("'%c' in the program's head", e.ch);
  }
  return piece_expected();
}

}  // namespace ringstar::decode
