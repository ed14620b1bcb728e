// The pieces of text after the head as the decoder matches them, shared by the strict and the layout-free reading.
#pragma once

#include <string>
#include <string_view>

#include "generator/emitted.h"

namespace ringstar::decode {

// One character per entry: A is the current pointer variable, B the other;
// # is the walk's run of '*' and $ the cast's, which holds two more; \n is
// the trailer's line feed, which fills an open cell like any character.
// The decoder tells the pieces apart by address.
inline constexpr char backward[] = "o(A-(B=#(O$)A));";
inline constexpr char forward[] = "o((B=#(O$)A)-A);";
inline constexpr char filler[] = "{;}";
inline constexpr char trailer[] = "return+0;}\n";

static_assert(std::string_view(emitted::trailer) == trailer && std::string_view(emitted::filler) == filler);

// printf into a string, for the faults.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ringstar::decode
