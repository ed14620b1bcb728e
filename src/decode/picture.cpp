// STUB of the picture check, to be replaced by the real one: it takes the text and the message and finds no fault.
#include "decode/picture.h"

namespace ringstar::decode {

struct PictureCheck::State {};

PictureCheck::PictureCheck() : s_(std::make_unique<State>()) {}
PictureCheck::~PictureCheck() = default;
void PictureCheck::text(const char *, std::size_t) {}
void PictureCheck::message_byte(unsigned char) {}
Verdict PictureCheck::end() { return Verdict{}; }
bool PictureCheck::failed() const { return false; }
Verdict PictureCheck::verdict() const { return Verdict{}; }

}  // namespace ringstar::decode
