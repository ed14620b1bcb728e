// The picture check: the first lines kept until the state is found, then the rest compared by their holes as it streams.
#include "decode/picture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "decode/picture_beside.h"
#include "decode/picture_search.h"
#include "decode/scan.h"
#include "generator/emitted.h"
#include "generator/generator.h"

namespace ringstar::decode {

namespace {
constexpr long window = 320;  // lines kept for the search: some fifteen stars
// Rows compared by their holes before the carving threads start: some
// two hundred stars, past which the threads pay for their start.
constexpr long long carving_rows = 4096;
}  // namespace

struct PictureCheck::State {
  std::unique_ptr<Run> run{new Run};  // the redraw; not Run(), which would zero its buffers first
  int threads = 0;  // threads the check may use: 0 from the CPUs, 1 the caller's alone
  std::string text;  // program bytes the redraw has not reached yet, from text_at
  std::size_t text_at = 0;
  std::string drawn;  // redrawn bytes the program has not reached yet, from drawn_at
  std::size_t drawn_at = 0;
  std::size_t erased = 0;  // program bytes matched and let go of, before text[0]
  // Place of the program's byte at offset off, when every byte before it
  // matched the redraw: its rows are ringstar's, each 79 cells and a line end.
  static Place place_of(std::size_t off) {
    return {static_cast<long long>(off / 80) + 1, static_cast<int>(off % 80) + 1};
  }
  std::string message;  // bytes decoded before the search
  long lines = 0;  // line feeds in text while it is kept for the search
  std::size_t window_bytes = 0;  // bytes of the lines kept, once all are in
  std::size_t chars = sizeof emitted::head_text - 1;  // characters of the head and statements decoded
  int ring = 0;  // ring index after the statements decoded
  bool searched = false;
  // Once the state is found in a long program, its rows are compared by
  // their holes alone, with the canvas drawn on row by row: the text in
  // them is the decoder's to check.
  bool masked = false;
  long long rows = 0;  // rows compared by their holes
  // Once the carving threads run, the rows are compared on a thread of
  // their own while the decoder reads the same bytes; none when it cannot
  // start, and then on the caller's.
  std::unique_ptr<Beside> beside;
  bool beside_tried = false;
  std::atomic<bool> differs{false};  // a row's holes differ: v is set and stays as it is
  char part[row_bytes] = {};  // a row not yet complete
  int part_len = 0;  // bytes in part
  Verdict v;

  void search(bool at_end, bool partial = false);
  std::size_t redraw(std::uint32_t d1, bool at_end);
  void compare();
  void layout_until(const Place &fault);
  void fail(const char *what);
  void mask_piece(const char *p, std::size_t n);
  void mask_text(const char *p, std::size_t n);
  void mask_row(const char *r, int len);
  void sync() {  // waits for the thread beside, if any
    if (beside) beside->wait();
  }
  ~State() { beside.reset(); }  // its thread ends before the members its work uses go
};

// The program under the state after the first draw d1, from the bytes
// decoded so far, into drawn; returns how far it agrees with text.
std::size_t PictureCheck::State::redraw(std::uint32_t d1, bool at_end) {
  drawn.clear(), drawn_at = 0;
  Run &R = *run;
  R.carving.wanted = 1;  // a candidate's redraw is short: no carving threads for it
  start(R, seed_for(d1), out::append_to_string, &drawn);
  feed(R, reinterpret_cast<const unsigned char *>(message.data()), message.size());
  if (at_end) finish(R);
  out::drain(R.out);
  const std::size_t n = std::min(drawn.size(), text.size());
  return static_cast<std::size_t>(std::mismatch(drawn.begin(), drawn.begin() + static_cast<long>(n), text.begin()).first -
                                  drawn.begin());
}

// Finds the state from the lines kept, strictly and then allowing for a
// changed cell, and redraws the program so far under it. A state whose
// redraw agrees with every line the search saw is taken at once (a later
// difference is the program's); failing that, the one that agrees
// longest gives the verdict.
// With partial, the text stopped early: a state whose redraw agrees with
// all of it that the redraw reaches is taken.
void PictureCheck::State::search(bool at_end, bool partial) {
  searched = true;
  const Sight seen(text.data(), text.size(), window);
  const std::size_t span = window_bytes != 0 ? window_bytes : text.size();
  std::uint32_t best = 0;
  std::size_t agree = 0;
  bool tried = false;
  auto accept = [&](std::uint32_t d1) {
    const std::size_t k = redraw(d1, at_end);
    if (!tried || k > agree) best = d1, agree = k, tried = true;
    return k >= (partial ? std::min(span, drawn.size()) : span);
  };
  const int most = threads == 0 ? 8 : threads;
  const bool found = decode::search(seen, false, accept, nullptr, start_thread, most) ||
                     decode::search(seen, true, accept, nullptr, start_thread, most);
  if (!tried) {
    const auto [line, col] = seen.first_blank();
    v.ok = false;
    v.at = line ? Place{line, col + 1} : Place{1, 1};
    v.what = "no random state draws the holes seen";
    return;
  }
  v.state = best;
  v.state_known = found && seen.first_blank().first != 0;
  if (at_end || partial) {
    redraw(best, at_end);
    message.clear();
    compare();
    return;
  }
  // The rest is compared hole by hole from the first row on, with carving
  // threads once it is long.
  Run &R = *run;
  R.carving.wanted = threads;
  start(R, seed_for(best), out::append_to_string, &drawn);
  drawn.clear();
  masked = true;
  message.clear();
  message.shrink_to_fit();
  std::string kept;
  kept.swap(text);
  mask_text(kept.data(), kept.size());
}

// Program bytes in mask mode: whole rows straight from p, the rest of a
// row kept until its end comes.
void PictureCheck::State::mask_text(const char *p, std::size_t n) {
  if (part_len > 0) {
    const std::size_t take = std::min(n, static_cast<std::size_t>(row_bytes - part_len));
    std::memcpy(part + part_len, p, take);
    part_len += static_cast<int>(take), p += take, n -= take;
    if (part_len < row_bytes) return;
    part_len = 0;
    mask_row(part, row_bytes);
  }
  for (; n >= row_bytes && v.ok; p += row_bytes, n -= row_bytes) mask_row(p, row_bytes);
  if (!v.ok) return;
  std::memcpy(part, p, n);
  part_len = static_cast<int>(n);
}

// A piece of program text in mask mode: on the thread beside, once the
// carving threads run (started here, on the caller's thread, while no
// thread beside draws), else at once.
void PictureCheck::State::mask_piece(const char *p, std::size_t n) {
  if (!beside && rows >= carving_rows) start_carving(*run);
  if (!beside && !beside_tried && run->carving.on) {
    beside_tried = true;
    try {
      beside = std::make_unique<Beside>([this](const char *q, std::size_t k) { mask_text(q, k); });
    } catch (const std::exception &) {  // no thread: the rows are compared here
    }
  }
  if (beside) beside->hand(p, n);
  else mask_text(p, n);
}

// The next row of the program, len bytes of it, against the canvas's: the
// cells before the line end, or before the end of a last, short row.
void PictureCheck::State::mask_row(const char *r, int len) {
  char padded[row_bytes];
  const char *want = next_row(*run);
  // The head's three rows have spaces of its own and no hole but the
  // first row's lead, all of which the decoder reads as they must be.
  if (++rows <= 3) return;
  const int to = std::min(len, cells);
  if (len < row_bytes) {  // the row's bytes padded, for whole-word loads
    std::memcpy(padded, r, static_cast<std::size_t>(len));
    std::memset(padded + len, 0, static_cast<std::size_t>(row_bytes - len));
    r = padded;
  }
  const int c = holes_differ(r, want, 0, to);
  if (c == to) return;
  fail(want[c] == ' ' ? "expected a hole" : "expected text");
  v.at = {rows, c + 1};
  differs.store(true, std::memory_order_release);
}

// Matches the redrawn bytes against the program's as far as both go, and
// lets go of the matched ones.
void PictureCheck::State::compare() {
  const std::size_t n = std::min(text.size() - text_at, drawn.size() - drawn_at);
  const char *p = text.data() + text_at, *q = drawn.data() + drawn_at;
  // Whole blocks compared first; the byte that differs looked for only
  // in the block that holds it.
  constexpr std::size_t block = 4096;
  std::size_t k = 0;
  while (k < n) {
    const std::size_t len = std::min(block, n - k);
    if (std::memcmp(p + k, q + k, len) != 0) {
      k = static_cast<std::size_t>(std::mismatch(p + k, p + k + len, q + k).first - p);
      break;
    }
    k += len;
  }
  text_at += k, drawn_at += k;
  if (k < n) {
    const char want = q[k], got = p[k];
    fail(want == ' ' ? "expected a hole" : want == '\n' ? "expected the end of the line" : got == ' ' || got == '\n' ? "expected text" : "expected other text");
    return;
  }
  if (text_at > (1u << 16)) erased += text_at, text.erase(0, text_at), text_at = 0;
  if (drawn_at > (1u << 16)) drawn.erase(0, drawn_at), drawn_at = 0;
}

// Draws the layout on from where the redraw stopped, a marker in each open
// cell, up to the place fault in the text, and compares where the two
// have holes and line ends.
void PictureCheck::State::layout_until(const Place &fault) {
  std::size_t end = text_at;  // the fault's offset in text, or its end
  for (Place at = place_of(erased + text_at); end < text.size() && earlier(at, fault); ++end)
    if (text[end] == '\n') ++at.line, at.column = 1;
    else ++at.column;
  Run &R = *run;
  stop_carving(R);  // the random source as the writer alone leaves it
  while (drawn.size() + R.out.len - drawn_at < end - text_at) w(R, 1);
  out::drain(R.out);
  for (std::size_t j = 0; text_at + j < end; ++j) {
    const char got = text[text_at + j], want = drawn[drawn_at + j];
    if ((got == ' ') != (want == ' ') || (got == '\n') != (want == '\n')) {
      text_at += j;  // the layout before it is ringstar's: rows of 80 bytes
      fail(want == ' ' ? "expected a hole" : want == '\n' ? "expected the end of the line" : "expected text");
      return;
    }
  }
}

void PictureCheck::State::fail(const char *what) {
  char head[96];
  std::snprintf(head, sizeof head, "cell differs from the picture of random state 0x%08x: ", static_cast<unsigned>(v.state));
  v.ok = false;
  v.at = place_of(erased + text_at);
  v.what = std::string(head) + what;
}

PictureCheck::PictureCheck(int threads) : s_(std::make_unique<State>()) {
  s_->threads = threads;  // 1: no carving threads for the redraw, so none beside either
}
PictureCheck::~PictureCheck() = default;

void PictureCheck::text(const char *p, std::size_t n) {
  State &s = *s_;
  if (s.masked) {  // the thread beside may be at work: the bytes go after what it has
    if (!s.differs.load(std::memory_order_acquire)) s.mask_piece(p, n);
    return;
  }
  if (!s.v.ok) return;
  s.text.append(p, n);
  if (s.searched) {
    s.compare();
    return;
  }
  if (s.window_bytes != 0) return;
  s.lines += std::count(p, p + n, '\n');
  if (s.lines < window) return;
  std::size_t at = 0;
  for (long l = 0; l < window; ++l) at = s.text.find('\n', at) + 1;
  s.window_bytes = at;
}

// The search waits until the statements decoded fill the lines kept: a
// statement of v dereferences is 2v + 16 characters, and the holes only
// add to them, so the redraw then covers every cell the search saw.
void PictureCheck::message_byte(unsigned char b) {
  State &s = *s_;
  if (s.masked) return;  // the rows are compared without it, maybe on the thread beside
  if (!s.v.ok) return;
  if (!s.searched) {
    s.message.push_back(static_cast<char>(b));
    const emitted::Step st = emitted::step_for(s.ring, b);
    s.chars += 2 * static_cast<std::size_t>(st.v) + 16;
    s.ring = st.q;
    if (s.window_bytes != 0 && s.chars >= s.window_bytes) s.search(false);
    return;
  }
  feed(*s.run, &b, 1);
  out::drain(s.run->out);
  s.compare();
}

Verdict PictureCheck::end() {
  State &s = *s_;
  s.sync();
  if (!s.v.ok) return s.v;
  if (s.masked) {
    // The last row ends with the trailer's line feed, in an open cell.
    if (s.part_len > 0) s.mask_row(s.part, s.part_len);
    stop_carving(*s.run);
    return s.v;
  }
  if (!s.searched) {
    s.search(true);
  } else {
    finish(*s.run);
    s.compare();
  }
  if (!s.v.ok) return s.v;
  if (s.text.size() > s.text_at) {
    s.fail("the text goes on past the picture's end");
    // The picture's last row may be short: the place is the next line's start.
    s.v.at = {static_cast<long long>((s.erased + s.text_at - 1) / 80) + 2, 1};
  }
  else if (s.drawn.size() > s.drawn_at)
    s.fail("the picture goes on past the text's end");
  return s.v;
}

Verdict PictureCheck::before(const Place &fault) {
  State &s = *s_;
  s.sync();
  if (s.v.ok && !s.searched && Sight(s.text.data(), s.text.size(), window).first_blank().first != 0)
    s.search(false, true);
  if (s.v.ok && s.masked && s.part_len > 0) s.mask_row(s.part, s.part_len);
  else if (s.v.ok && s.searched && !s.masked) s.layout_until(fault);
  return !s.v.ok && earlier(s.v.at, fault) ? s.v : Verdict{};
}

void PictureCheck::settle() noexcept {
  if (s_->beside) s_->beside->release();
}
bool PictureCheck::failed() const {
  if (s_->masked) return s_->differs.load(std::memory_order_acquire);
  return !s_->v.ok;
}
Verdict PictureCheck::verdict() const {
  s_->sync();
  return s_->v;
}

}  // namespace ringstar::decode
