// A program's rows put back as ringstar prints them: a carriage return before a line feed left out, a short row filled with blanks.
#include "decode/picture/rows.h"

#include <cstdio>
#include <cstring>

#include "decode/scan.h"

namespace ringstar::decode {

namespace {
constexpr long long recent_lines = 1 << 16;  // lines behind that a fault may still come from
}  // namespace

// A complete short row goes on filled with blanks, now that it is known
// not to be the last, and so do the empty lines after it.
void Rows::row_done(std::string &out) {
  if (!held_) return;
  auto fill = [&](int had) {
    out.append(static_cast<std::size_t>(cells - had), ' ').push_back('\n');
    ++filled_;
    recent_.emplace_back(line_, had);
    while (!recent_.empty() && recent_.front().first < line_ - recent_lines) recent_.pop_front();
    ++line_;
  };
  out.append(row_);
  fill(static_cast<int>(row_.size()));
  for (; blank_lines_ > 0; --blank_lines_) fill(0);
  row_.clear(), held_ = false;
}

// Rows end where they should; then one count of the line feeds tells
// that none comes earlier, as it should for all but a rare stretch,
// which is looked at row by row.
std::size_t Rows::clean(const char *p, std::size_t n) const {
  if (wide_ || held_ || cr_ || !row_.empty()) return 0;
  std::size_t k = 0;
  while (n - k >= row_bytes_ && p[k + cells] == '\n' && p[k + cells - 1] != '\r') k += row_bytes_;
  if (line_feeds(p, k) == k / row_bytes_) return k;
  std::size_t j = 0;
  while (j < k && std::memchr(p + j, '\n', static_cast<std::size_t>(cells)) == nullptr) j += row_bytes_;
  return j;
}

std::size_t Rows::some(const char *p, std::size_t n, std::string &out) {
  if (wide_) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    // After a short row, line ends alone may still be the last thing in
    // the text; anything else shows that the row was not the last.
    if (held_) {
      if (c == '\r' && !cr_) {
        cr_ = true;
        continue;
      }
      if (c == '\n') {
        crlf_ += cr_, cr_ = false, ++blank_lines_;
        continue;
      }
      const bool lone = cr_;
      cr_ = false;
      row_done(out);
      if (lone) row_.push_back('\r');
    }
    if (cr_ && c != '\n') row_.push_back('\r'), cr_ = false;  // a carriage return of its own stays
    if (c == '\r') {
      cr_ = true;
      continue;
    }
    if (c == '\n') {
      crlf_ += cr_, cr_ = false;
      if (static_cast<int>(row_.size()) < cells) {
        held_ = true;
        continue;
      }
      out.append(row_).push_back('\n');
      row_.clear(), ++line_;
      return i + 1;
    }
    if (static_cast<int>(row_.size()) == cells) {
      wide_ = true, wide_at_ = {line_, cells + 1}, wide_byte_ = c;
      return i;
    }
    row_.push_back(c);
  }
  return n;
}

void Rows::end(std::string &out) {
  if (held_) {
    out.append(row_).push_back('\n');
    out.append(static_cast<std::size_t>(blank_lines_), '\n');
    row_.clear(), held_ = false, blank_lines_ = 0;
  }
  if (cr_) row_.push_back('\r'), cr_ = false;
  out.append(row_);
  row_.clear();
}

std::string Rows::wide_what() const {
  const unsigned char c = static_cast<unsigned char>(wide_byte_);
  char b[128];
  if (c > ' ' && c < 127)
    std::snprintf(b, sizeof b, "rows not 79 cells wide: expected a line feed after 79 cells, found '%c'", c);
  else if (c == ' ')
    std::snprintf(b, sizeof b, "rows not 79 cells wide: expected a line feed after 79 cells, found a space");
  else
    std::snprintf(b, sizeof b, "rows not 79 cells wide: expected a line feed after 79 cells, found byte 0x%02x", c);
  return b;
}

int Rows::came(const Place &at) const {
  for (auto it = recent_.rbegin(); it != recent_.rend() && it->first >= at.line; ++it)
    if (it->first == at.line) return at.column > it->second ? it->second : -1;
  return -1;
}

}  // namespace ringstar::decode
