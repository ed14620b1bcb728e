// The picture check: the first lines kept until the state is found, then the rest compared by their holes as it streams.
#include "decode/picture/picture.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>

#include "decode/picture/beside.h"
#include "decode/picture/search.h"
#include "decode/scan.h"
#include "generator/emitted.h"
#include "generator/generator.h"
#include "layout/ahead.h"
#include "layout/simd.h"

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
  std::size_t drawn_exact = 0;  // bytes of drawn redrawn from the message, before any marker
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
  // The message bytes not yet handed on, each with the count of head and
  // statement characters up to its statement's end: a byte goes out once
  // the rows that hold its statement are known to be ringstar's.
  std::string held;
  std::deque<std::uint64_t> ends;  // for the bytes of held, in order, as chars below counts
  // Open cells in the rows compared by their holes and found ringstar's:
  // the characters of the head and statements they hold.
  std::atomic<std::uint64_t> open_cells{0};

  void search(bool at_end, std::size_t limit, bool partial = false);
  std::size_t redraw(std::uint32_t d1, bool at_end);
  std::size_t agree(std::uint32_t d1, bool at_end, std::size_t limit);
  std::size_t agree_as(std::uint32_t d1, bool finished, std::size_t limit);
  void fail_at(std::size_t off, const char *what);
  std::uint64_t open_before(std::size_t off) const;
  std::size_t offset_of(const Place &at) const;
  void compare();
  void fail(const char *what);
  void mask_piece(const char *p, std::size_t n);
  void mask_text(const char *p, std::size_t n);
  void mask_row(const char *r, int len);
  void sync() {  // waits for the thread beside, if any
    if (beside) beside->wait();
  }
  ~State() { beside.reset(); }  // its thread ends before the members its work uses go
};

// Threads for the whole redraw when the check counts them itself: its
// writer, on the thread beside, and carvers, leaving a CPU to the decoder
// on the calling thread, and two at least where there are two CPUs. So a
// WebAssembly module's pool, which holds one thread fewer than the CPUs
// it counts, has room for every thread the check starts.
static int redraw_threads() {
  const int cpus = usable_cpus();
  return cpus < 2 ? 1 : std::clamp(cpus - 1, 2, max_threads_taken);
}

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

// How far the picture of state d1 agrees with the text, in bytes, up to
// limit: the program redrawn byte for byte, and past the statements read
// so far the layout drawn on, a marker in each open cell standing for the
// text to come, whose holes and line ends must be the text's. At the end
// of the program, a text that goes on past the redrawn one stops there.
std::size_t PictureCheck::State::agree_as(std::uint32_t d1, bool finished, std::size_t limit) {
  redraw(d1, finished);
  const std::size_t exact = drawn_exact = drawn.size();
  if (!finished && exact < limit) {
    Run &R = *run;
    while (drawn.size() + R.out.len < limit) w(R, 1);
    out::drain(R.out);
  }
  const std::size_t n = std::min(exact, limit);
  std::size_t k = static_cast<std::size_t>(std::mismatch(text.begin(), text.begin() + static_cast<long>(n), drawn.begin()).first - text.begin());
  if (k < n) return k;
  for (const std::size_t to = std::min(limit, drawn.size()); k < to; ++k)
    if ((text[k] == ' ') != (drawn[k] == ' ') || (text[k] == '\n') != (drawn[k] == '\n')) return k;
  return k;
}

// Short of the end, the message read so far may go on or may end there,
// with ringstar's filler and trailer: the one of the two that agrees the
// longer counts, and drawn holds it.
std::size_t PictureCheck::State::agree(std::uint32_t d1, bool at_end, std::size_t limit) {
  limit = std::min(limit, text.size());
  const std::size_t on = agree_as(d1, at_end, limit);
  // The two are the same up to the end of the statements read.
  if (at_end || on >= limit || on < drawn_exact) return on;
  const std::size_t ended = agree_as(d1, true, limit);
  return ended >= on ? ended : agree_as(d1, false, limit);
}

// Offset in text of the place at: the line's start, then the column.
std::size_t PictureCheck::State::offset_of(const Place &at) const {
  std::size_t off = 0;
  for (long long l = 1; l < at.line && off < text.size(); ++l) {
    const std::size_t nl = text.find('\n', off);
    if (nl == std::string::npos) return text.size();
    off = nl + 1;
  }
  return std::min(text.size(), off + static_cast<std::size_t>(at.column - 1));
}

// Head and statement characters in text before off, when the text agrees
// with a picture up to there: the head's 134, then every byte but the
// holes and line ends from where the statements start (row 3, column 39).
std::uint64_t PictureCheck::State::open_before(std::size_t off) const {
  constexpr std::size_t statements = 2 * row_bytes + 38;
  if (off <= statements) return 0;  // before the first statement ends, whatever it counts
  std::uint64_t n = sizeof emitted::head_text - 1;
  for (std::size_t j = statements; j < off; ++j) n += text[j] != ' ' && text[j] != '\n';
  return n;
}

namespace {
// A byte of the text as a fault names it.
// Named from one table, so that each name stays whole in the program's
// data, where tools that read it find words whole.
std::string found(const std::string &text, std::size_t off) {
  static const char *const names[] = {"the end of the text", "a space", "a line feed", "a carriage return", "a tab"};
  if (off >= text.size()) return names[0];
  const unsigned char c = static_cast<unsigned char>(text[off]);
  if (const char *const at = std::strchr(" \n\r\t", c); at != nullptr && c != 0) return names[1 + (at - " \n\r\t")];
  char buf[32];
  if (c > ' ' && c < 127) std::snprintf(buf, sizeof buf, "'%c'", c);
  else std::snprintf(buf, sizeof buf, "byte 0x%02x", c);
  return buf;
}
}  // namespace

// The picture of the state taken differs from the text at off: what it
// has there, against what the text has.
void PictureCheck::State::fail_at(std::size_t off, const char *what) {
  char head[96];
  std::snprintf(head, sizeof head, "cell differs from the picture of random state 0x%08x: ", static_cast<unsigned>(v.state));
  v.ok = false;
  v.at = place_of(off);
  v.chars = open_before(off);
  v.what = std::string(head) + what + ", found " + found(text, off);
}

// Finds the state whose picture agrees with the text the longest, up to
// limit bytes (the window of lines kept, the place of the text's fault,
// or the end of a short program), and redraws the program so far under
// it. First strictly on every line kept, a state that agrees with all of
// them being taken at once; failing that, the search goes again on the
// text up to and including the first cell where the best state so far
// differs, for a state that agrees past it, until none does: the place
// named is then the latest up to which some state agrees, and damage
// anywhere still leaves the state that drew the text before it.
void PictureCheck::State::search(bool at_end, std::size_t limit, bool partial) {
  searched = true;
  limit = std::min(limit, text.size());
  std::uint32_t best = 0;
  std::size_t agreed = 0;
  bool any = false;
  const Sight all(text.data(), limit, window);
  const int most = threads == 0 ? 8 : threads;
  const bool found_all = decode::search(all, false, [&](std::uint32_t d1) {
    const std::size_t k = agree(d1, at_end, limit);
    if (!any || k > agreed) best = d1, agreed = k, any = true;
    return k >= limit;
  }, nullptr, start_thread, most);
  if (!found_all) {
    std::size_t x = agreed;
    if (!any) {  // from the first hole on
      const auto [line, col] = all.first_blank();
      x = line ? offset_of({line, col + 1}) : limit;
    }
    // Each round agrees further, so the rounds end; a round that turns
    // down many states, its text showing too little to tell them apart,
    // ends the search with the best found.
    constexpr long long turned_most = 4096;
    // A round weighs a few of the states that agree further, which saves
    // rounds where the text so far shows too little to tell them apart.
    constexpr long long taken_most = 8;
    while (x < limit) {
      const Sight upto(text.data(), x + 1, window);
      long long turned = 0, taken = 0;
      bool more = false;
      decode::search(upto, false, [&](std::uint32_t d1) {
        const std::size_t k = agree(d1, at_end, limit);
        if (k > x && (!more || k > agreed)) more = true, best = d1, agreed = k, any = true;
        if (k > x) ++taken;
        return taken >= taken_most || ++turned >= turned_most;
      }, nullptr, start_thread, most);
      if (!more) break;
      x = agreed;
    }
  }
  if (!any) {
    const auto [line, col] = all.first_blank();
    v.ok = false;
    v.at = line ? Place{line, col + 1} : Place{5, 1};
    v.what = line ? "no random state draws the holes seen" : "no random state draws a picture without holes here";
    return;
  }
  v.state = best;
  v.state_known = agreed >= limit && all.first_blank().first != 0;
  if (agreed < limit) {
    agree(best, at_end, limit);  // drawn as the state draws it
    const char want = agreed < drawn.size() ? drawn[agreed] : '\0';
    const char got = text[agreed];
    if (want == '\0') {
      fail_at(agreed, "the text goes on past the picture's end");
      // The picture's last row may be short: the place is the next line's start.
      v.at = {static_cast<long long>((agreed - 1) / 80) + 2, 1};
    } else {
      const std::string said = want == ' ' ? "expected a hole" : want == '\n' ? "expected the end of the row" : want == 1 || got == ' ' || got == '\n' ? "expected text" : "expected " + found(drawn, agreed);
      fail_at(agreed, said.c_str());
    }
    text_at = agreed;
    return;
  }
  if (partial) return;  // no difference before the text's fault
  if (at_end) {
    redraw(best, at_end);
    message.clear();
    compare();
    return;
  }
  // The rest is compared hole by hole from the first row on, with carving
  // threads once it is long.
  Run &R = *run;
  R.carving.wanted = threads != 0 ? threads : redraw_threads();
  start(R, seed_for(best), out::append_to_string, &drawn);
  drawn.clear();
  masked = true;
  message.clear();
  message.shrink_to_fit();
  std::string kept;
  kept.swap(text);
  mask_text(kept.data(), kept.size());
}

namespace {
#if defined(RINGSTAR_SSE2)
// Set bits of a 16-bit mask, without the popcount instruction plain x86-64 lacks.
int ones16(std::uint32_t x) {
  x -= (x >> 1) & 0x5555u;
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}
#endif

// The first cell c in [0, to) where the row and the canvas's row differ in
// their holes (to when none does), and the spaces of the row before it:
// one pass over both. Both have row_bytes readable bytes.
std::pair<int, int> holes_and_spaces(const char *r, const char *want, int to) {
#if defined(RINGSTAR_SSE2)
  const __m128i space = _mm_set1_epi8(' ');
  int n = 0;
  for (int base = 0; base < to; base += 16) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + base)), space);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(want + base)), space);
    const std::uint32_t keep = base + 16 > to ? 0xFFFFu >> (base + 16 - to) : 0xFFFFu;
    const std::uint32_t holes = static_cast<std::uint32_t>(_mm_movemask_epi8(a)) & keep;
    if (const std::uint32_t differ = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_xor_si128(a, b))) & keep; differ != 0) {
      const int at = std::countr_zero(differ);
      return {base + at, n + ones16(holes & ((1u << at) - 1))};
    }
    n += ones16(holes);
  }
  return {to, n};
#else
  const int c = holes_differ(r, want, 0, to);
  return {c, static_cast<int>(std::count(r, r + c, ' '))};
#endif
}
}  // namespace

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
  if (++rows <= 3) {
    if (rows == 3) open_cells.store(sizeof emitted::head_text - 1 + cells - 38, std::memory_order_release);
    return;
  }
  const int to = std::min(len, cells);
  if (len < row_bytes) {  // the row's bytes padded, for whole-word loads
    std::memcpy(padded, r, static_cast<std::size_t>(len));
    std::memset(padded + len, 0, static_cast<std::size_t>(row_bytes - len));
    r = padded;
  }
  const auto [c, blanks] = holes_and_spaces(r, want, to);
  const std::uint64_t open = open_cells.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(c - blanks);
  if (c == to) {
    open_cells.store(open, std::memory_order_release);
    return;
  }
  char head[96];
  std::snprintf(head, sizeof head, "cell differs from the picture of random state 0x%08x: ", static_cast<unsigned>(v.state));
  v.ok = false;
  v.at = {rows, c + 1};
  v.chars = open;
  v.what = std::string(head) + (want[c] == ' ' ? "expected a hole, found " : "expected text, found ") + found(std::string(r, static_cast<std::size_t>(len)), static_cast<std::size_t>(c));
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
    const std::string said = want == ' ' ? "expected a hole" : want == '\n' ? "expected the end of the row" : got == ' ' || got == '\n' ? "expected text" : "expected " + found(drawn, drawn_at);
    fail(said.c_str());
    return;
  }
  if (text_at > (1u << 16)) erased += text_at, text.erase(0, text_at), text_at = 0;
  if (drawn_at > (1u << 16)) drawn.erase(0, drawn_at), drawn_at = 0;
}

// The redrawn program and the text differ at text_at.
void PictureCheck::State::fail(const char *what) {
  fail_at(text_at, what);
  v.at = place_of(erased + text_at);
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
  const emitted::Step st = emitted::step_for(s.ring, b);
  s.chars += 2 * static_cast<std::size_t>(st.v) + 16;
  s.ring = st.q;
  s.held.push_back(static_cast<char>(b));
  s.ends.push_back(s.chars);
  if (s.masked) return;  // the rows are compared without it, maybe on the thread beside
  if (!s.v.ok) return;
  if (!s.searched) {
    s.message.push_back(static_cast<char>(b));
    if (s.window_bytes != 0 && s.chars >= s.window_bytes) s.search(false, s.window_bytes);
    return;
  }
  feed(*s.run, &b, 1);
  out::drain(s.run->out);
  s.compare();
}

// Moves to out the held bytes whose statements end within the first
// chars characters of the head and statements.
static void hand_on(std::string &held, std::deque<std::uint64_t> &ends, std::uint64_t chars, std::string &out) {
  std::size_t n = 0;
  while (n < ends.size() && ends[n] <= chars) ++n;
  out.append(held, 0, n);
  held.erase(0, n);
  ends.erase(ends.begin(), ends.begin() + static_cast<long>(n));
}

void PictureCheck::take_confirmed(std::string &out) {
  State &s = *s_;
  hand_on(s.held, s.ends, s.masked ? s.open_cells.load(std::memory_order_acquire) : 0, out);
}

void PictureCheck::take_before(const Verdict &v, std::string &out) {
  State &s = *s_;
  hand_on(s.held, s.ends, v.ok ? ~std::uint64_t{0} : v.chars, out);
  s.held.clear(), s.ends.clear();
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
    s.search(true, s.text.size());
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
  // No hole reaches the first four lines, whose text every state draws
  // alike: a fault there is the first difference, whatever the state.
  if (fault.line <= 4 && !s.searched) return Verdict{};
  if (s.v.ok && !s.searched) s.search(false, s.offset_of(fault), true);
  if (s.v.ok && s.masked && s.part_len > 0) s.mask_row(s.part, s.part_len);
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
