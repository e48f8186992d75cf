// The VT500-series parser state machine as one table shared by every parser.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace zuv::xterm {

// Each value selects a row of 256 entries in the table and is also stored as the low byte of an
// entry, so the values must stay contiguous from 0.
enum ParserState : uint8_t {
  GROUND = 0,
  ESCAPE = 1,
  ESCAPE_INTERMEDIATE = 2,
  CSI_ENTRY = 3,
  CSI_PARAM = 4,
  CSI_INTERMEDIATE = 5,
  CSI_IGNORE = 6,
  SOS_PM_STRING = 7,
  OSC_STRING = 8,
  DCS_ENTRY = 9,
  DCS_PARAM = 10,
  DCS_IGNORE = 11,
  DCS_INTERMEDIATE = 12,
  DCS_PASSTHROUGH = 13,
  APC_ENTRY = 14,
  APC_INTERMEDIATE = 15,
  APC_STRING = 16,
};
// Must stay one above the last state, since it sizes the table: 17 rows of 256 make 4352 entries.
inline constexpr int kParserStateCount = 17;

enum ParserAction : uint8_t {
  IGNORE = 0,
  ERROR = 1,
  PRINT = 2,
  EXECUTE = 3,
  OSC_START = 4,
  OSC_PUT = 5,
  OSC_END = 6,
  CSI_DISPATCH = 7,
  PARAM = 8,
  COLLECT = 9,
  ESC_DISPATCH = 10,
  CLEAR = 11,
  DCS_HOOK = 12,
  DCS_PUT = 13,
  DCS_UNHOOK = 14,
  APC_START = 15,
  APC_PUT = 16,
  APC_END = 17,
};

// Non-ASCII printable code points share this column.
inline constexpr uint32_t kNonAsciiPrintable = 0xA0;

// An entry packs the action in the high byte and the next state in the low byte: CSI_DISPATCH to
// GROUND is 7 << 8 | 0 = 0x700.
struct TransitionTable {
  std::array<uint16_t, kParserStateCount * 256> table{};

  // Overwrites every entry, so it has to run before any Add.
  constexpr void SetDefault(ParserAction action, ParserState next) {
    for (auto& e : table) e = static_cast<uint16_t>(action << 8 | next);
  }
  // The code must be below 256 and is not folded as in Lookup: 0x141 in state 0 would land in
  // state 1's row at 0x41.
  constexpr void Add(uint32_t code, ParserState state, ParserAction action, ParserState next) {
    table[state * 256u + code] = static_cast<uint16_t>(action << 8 | next);
  }
  // Both ends are included.
  constexpr void AddRange(uint32_t from, uint32_t to, ParserState state, ParserAction action,
                          ParserState next) {
    for (uint32_t c = from; c <= to; ++c) Add(c, state, action, next);
  }
  constexpr void AddMany(std::initializer_list<uint32_t> codes, ParserState state,
                         ParserAction action, ParserState next) {
    for (uint32_t c : codes) Add(c, state, action, next);
  }
  // Codes from 0xA0 up all read column 0xA0, so U+20AC does too, and entries added at 0xA1 to 0xFF
  // are never consulted.
  constexpr uint16_t Lookup(ParserState state, uint32_t code) const {
    return table[state * 256u + (code < kNonAsciiPrintable ? code : kNonAsciiPrintable)];
  }
};

// The shared table, built at compile time.
const TransitionTable& buildVT500TransitionTable();

}  // namespace zuv::xterm
