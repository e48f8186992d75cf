/*
 * Translates single bytes to code points for the terminal's selectable character sets. The tables
 * are built at compile time, and a lookup by designator byte returns a pointer to one of them, or
 * null when no translation applies. The service keeps four slots, G0 to G3, with the number of the
 * selected one and a direct pointer to its table. That pointer has to follow both a change of slot
 * and a change of the selected slot's table.
 */
#include "xterm/charsets.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace zuv::xterm {

namespace {

// Bytes not listed keep the value a default-constructed Charset gives them, so a table names only
// its differences. If a byte were listed twice, the later entry would win.
constexpr Charset make(std::initializer_list<std::pair<uint8_t, uint32_t>> entries) {
  Charset c;
  for (auto [b, cp] : entries) c.map[b] = cp;
  return c;
}

// Covers each byte from 0x60 to 0x7E without gaps; byte 0x71, for example, becomes code point
// 0x2500.
constexpr Charset kDecGraphics = make({
    {0x60, 0x25C6}, {0x61, 0x2592}, {0x62, 0x2409}, {0x63, 0x240C}, {0x64, 0x240D},
    {0x65, 0x240A}, {0x66, 0x00B0}, {0x67, 0x00B1}, {0x68, 0x2424}, {0x69, 0x240B},
    {0x6A, 0x2518}, {0x6B, 0x2510}, {0x6C, 0x250C}, {0x6D, 0x2514}, {0x6E, 0x253C},
    {0x6F, 0x23BA}, {0x70, 0x23BB}, {0x71, 0x2500}, {0x72, 0x23BC}, {0x73, 0x23BD},
    {0x74, 0x251C}, {0x75, 0x2524}, {0x76, 0x2534}, {0x77, 0x252C}, {0x78, 0x2502},
    {0x79, 0x2264}, {0x7A, 0x2265}, {0x7B, 0x03C0}, {0x7C, 0x2260}, {0x7D, 0x00A3},
    {0x7E, 0x00B7},
});
// A single difference: byte 0x23 becomes 0x00A3.
constexpr Charset kUK = make({{0x23, 0x00A3}});
// Like the other national tables below, it replaces a handful of punctuation positions; letters
// and digits are not listed.
constexpr Charset kDutch = make({{0x23, 0x00A3}, {0x40, 0x00BE}, {0x5B, 0x0069},
                                 {0x5C, 0x00BD}, {0x5D, 0x007C}, {0x7B, 0x00A8},
                                 {0x7C, 0x0066}, {0x7D, 0x00BC}, {0x7E, 0x00B4}});
constexpr Charset kFinnish = make({{0x5B, 0x00C4}, {0x5C, 0x00D6}, {0x5D, 0x00C5},
                                   {0x5E, 0x00DC}, {0x60, 0x00E9}, {0x7B, 0x00E4},
                                   {0x7C, 0x00F6}, {0x7D, 0x00E5}, {0x7E, 0x00FC}});
constexpr Charset kFrench = make({{0x23, 0x00A3}, {0x40, 0x00E0}, {0x5B, 0x00B0},
                                  {0x5C, 0x00E7}, {0x5D, 0x00A7}, {0x7B, 0x00E9},
                                  {0x7C, 0x00F9}, {0x7D, 0x00E8}, {0x7E, 0x00A8}});
constexpr Charset kFrenchCanadian = make({{0x40, 0x00E0}, {0x5B, 0x00E2}, {0x5C, 0x00E7},
                                          {0x5D, 0x00EA}, {0x5E, 0x00EE}, {0x60, 0x00F4},
                                          {0x7B, 0x00E9}, {0x7C, 0x00F9}, {0x7D, 0x00E8},
                                          {0x7E, 0x00FB}});
constexpr Charset kGerman = make({{0x40, 0x00A7}, {0x5B, 0x00C4}, {0x5C, 0x00D6},
                                  {0x5D, 0x00DC}, {0x7B, 0x00E4}, {0x7C, 0x00F6},
                                  {0x7D, 0x00FC}, {0x7E, 0x00DF}});
constexpr Charset kItalian = make({{0x23, 0x00A3}, {0x40, 0x00A7}, {0x5B, 0x00B0},
                                   {0x5C, 0x00E7}, {0x5D, 0x00E9}, {0x60, 0x00F9},
                                   {0x7B, 0x00E0}, {0x7C, 0x00F2}, {0x7D, 0x00E8},
                                   {0x7E, 0x00EC}});
constexpr Charset kNorwegianDanish = make({{0x40, 0x00C4}, {0x5B, 0x00C6}, {0x5C, 0x00D8},
                                           {0x5D, 0x00C5}, {0x5E, 0x00DC}, {0x60, 0x00E4},
                                           {0x7B, 0x00E6}, {0x7C, 0x00F8}, {0x7D, 0x00E5},
                                           {0x7E, 0x00FC}});
constexpr Charset kSpanish = make({{0x23, 0x00A3}, {0x40, 0x00A7}, {0x5B, 0x00A1},
                                   {0x5C, 0x00D1}, {0x5D, 0x00BF}, {0x7B, 0x00B0},
                                   {0x7C, 0x00F1}, {0x7D, 0x00E7}});
constexpr Charset kSwedish = make({{0x40, 0x00C9}, {0x5B, 0x00C4}, {0x5C, 0x00D6},
                                   {0x5D, 0x00C5}, {0x5E, 0x00DC}, {0x60, 0x00E9},
                                   {0x7B, 0x00E4}, {0x7C, 0x00F6}, {0x7D, 0x00E5},
                                   {0x7E, 0x00FC}});
constexpr Charset kSwiss = make({{0x23, 0x00F9}, {0x40, 0x00E0}, {0x5B, 0x00E9},
                                 {0x5C, 0x00E7}, {0x5D, 0x00EA}, {0x5E, 0x00EE},
                                 {0x5F, 0x00E8}, {0x60, 0x00F4}, {0x7B, 0x00E4},
                                 {0x7C, 0x00F6}, {0x7D, 0x00FC}, {0x7E, 0x00FB}});

// One entry for each case of the switch in CharsetForDesignator, plus 'B', which has no table. A
// designator added there belongs here too, and the array size must grow with it.
constexpr std::array<uint8_t, 16> kDesignators = {'B', '0', 'A', '4', 'C', '5', 'R', 'Q',
                                                  'K', 'Y', 'E', '6', 'Z', 'H', '7', '='};

}  // namespace

// Some sets answer to two bytes: 'C' and '5' give the same pointer, as do 'E' and '6', and 'H' and
// '7'. The tables are static, so callers may keep the pointer for the life of the program and must
// not free it.
const Charset* CharsetForDesignator(uint8_t f) {
  switch (f) {
    case '0': return &kDecGraphics;
    case 'A': return &kUK;
    case '4': return &kDutch;
    case 'C':
    case '5': return &kFinnish;
    case 'R': return &kFrench;
    case 'Q': return &kFrenchCanadian;
    case 'K': return &kGerman;
    case 'Y': return &kItalian;
    case 'E':
    case '6': return &kNorwegianDanish;
    case 'Z': return &kSpanish;
    case 'H':
    case '7': return &kSwedish;
    case '=': return &kSwiss;
    default: return nullptr;  // 'B' (ASCII) and unknown bytes: no translation
  }
}

const std::array<uint8_t, 16>& Designators() { return kDesignators; }
const Charset& DecSpecialGraphics() { return kDecGraphics; }

// Back to slot 0 with all four slots empty, which means no translation. Inside this class the name
// Charset is the current table pointer and hides the type, hence xterm::Charset in SetgCharset.
void CharsetService::Reset() {
  Charset = nullptr;
  GLevel = 0;
  charsets_.assign(4, nullptr);
}

void CharsetService::SetgLevel(int g) {
  GLevel = g;
  // Refreshes the current table from the chosen slot, which may be null. For a g outside the
  // slots, GLevel changes but the current table stays.
  if (g >= 0 && static_cast<std::size_t>(g) < charsets_.size()) Charset = charsets_[static_cast<std::size_t>(g)];
}

// Puts a table into a slot without selecting it; null clears the slot. The pointer is stored as
// given, so the table must outlive its use here.
void CharsetService::SetgCharset(int g, const xterm::Charset* table) {
  if (g < 0 || g > 3) return;  // G0-G3 only
  while (charsets_.size() <= static_cast<std::size_t>(g)) charsets_.push_back(nullptr);
  charsets_[static_cast<std::size_t>(g)] = table;
  // The selected slot changed, so the current table must change at once. With GLevel 0, setting
  // slot 1 has no visible effect until SetgLevel(1) picks it up.
  if (GLevel == g) Charset = table;
}

}  // namespace zuv::xterm
