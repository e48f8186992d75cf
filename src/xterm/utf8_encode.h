// Small UTF-8 helpers for cell text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::xterm {

void appendUtf8(std::string& out, uint32_t cp);
// Number of code points of valid or invalid UTF-8 text (lead bytes counted).
int countCodePoints(std::string_view s);
// The last code point of the text; 0 for an empty text.
uint32_t lastCodePoint(std::string_view s);

}  // namespace zuv::xterm
