// A stand-in picture check for testing how ringstar-decode reports its verdicts, steered by RINGSTAR_FAKE_PICTURE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/picture/picture.h"

// RINGSTAR_FAKE_PICTURE: unset for a picture without stars; "state:N" for
// one drawn from state N; "fail:LINE:COLUMN:WHAT" for a cell that differs,
// known from the first text on; "end:LINE:COLUMN:WHAT" for one found only
// at the end.
namespace ringstar::decode {

struct PictureCheck::State {
  Verdict verdict;
  bool early = false;  // the failure is known once text has come
  bool seen = false;  // text has come
  std::string held;  // message bytes, handed on at once
};

PictureCheck::PictureCheck(int) : s_(std::make_unique<State>()) {
  const char *how = std::getenv("RINGSTAR_FAKE_PICTURE");
  if (how == nullptr) return;
  unsigned long long state = 0;
  long long line = 0;
  int column = 0, used = 0;
  if (std::sscanf(how, "state:%lli", &state) == 1) {
    s_->verdict.state = static_cast<std::uint32_t>(state), s_->verdict.state_known = true;
  } else if (std::sscanf(how, "%*[a-z]:%lld:%d:%n", &line, &column, &used) == 2 && used > 0) {
    s_->verdict = Verdict{false, Place{line, column}, how + used, 0, false, 0};
    s_->early = std::strncmp(how, "fail:", 5) == 0;
  }
}
PictureCheck::~PictureCheck() = default;
void PictureCheck::text(const char *, std::size_t) { s_->seen = true; }
void PictureCheck::settle() noexcept {}
void PictureCheck::message_byte(unsigned char b) { s_->held.push_back(static_cast<char>(b)); }
void PictureCheck::take_confirmed(std::string &out) { out += s_->held, s_->held.clear(); }
void PictureCheck::take_before(const Verdict &, std::string &out) { take_confirmed(out); }
Verdict PictureCheck::end() { return s_->verdict; }
Verdict PictureCheck::before(const Place &fault) {
  return failed() && earlier(s_->verdict.at, fault) ? s_->verdict : Verdict{};
}
bool PictureCheck::failed() const { return s_->early && s_->seen && !s_->verdict.ok; }
Verdict PictureCheck::verdict() const { return failed() ? s_->verdict : Verdict{}; }

}  // namespace ringstar::decode
