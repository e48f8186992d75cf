// Between the protocol's UTF-16 columns and the editor's columns in code points
// ("runes"). A rune above U+FFFF is 2 units, every other rune 1, and a byte that does
// not start a valid UTF-8 sequence is one rune of 1 unit. Line numbers never change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lsp/protocol.h"

namespace zuv::lsp {

// The protocol column of a rune column on one line: the widths of its first `rune_col`
// runes (fewer at the end of the line); 0 for a column of 0 or less.
int64_t PositionToUTF16(std::string_view line, int64_t rune_col);

// The rune column of a protocol column on one line: as many whole runes as fit in the
// budget, so the middle of a rune above U+FFFF rounds down, a column past the end
// gives the line's rune count and a negative one 0.
int64_t UTF16ToRuneColumn(std::string_view line, int64_t utf16_col);

// Converts both ends of a protocol range on the given lines to rune columns; a line
// outside the list counts as empty text. The result's Character fields hold runes.
Range RangeToRunes(std::span<const std::string> lines, const Range& r);

}  // namespace zuv::lsp
