// Interface icons: 40 named glyphs, each with a plain form any font shows and a Nerd
// Font form; the appearance settings choose the form and may replace single icons.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::icons {

using Name = std::string_view;

// The variant that selects the Nerd Font glyphs.
inline constexpr std::string_view kNerdFont = "nerd-font";

// Sets the active variant and replaces the overrides (name to glyph); returns one
// warning per override that was refused. Call from the UI thread.
std::vector<std::string> Configure(std::string_view variant,
                                   const std::map<std::string, std::string>& overrides);

// The glyph for name: its override, else the Nerd Font or plain glyph by the active
// variant; empty for a name outside the table.
std::string Get(Name name);

// The first code point of Get(name); 0 when there is none.
char32_t Rune(Name name);

// The same under a widget's own variant instead of the active one: the override
// first, then that variant's glyph.
std::string Get(Name name, std::string_view variant);
char32_t Rune(Name name, std::string_view variant);

// Changes with every Configure: what a caller derived from the glyphs (and the active
// variant) is still right while the generation it read is the current one.
uint64_t Generation();

bool IsNerd(std::string_view variant);
bool ActiveIsNerd();

// The names of the table, in table order.
std::vector<Name> Names();

}  // namespace zuv::icons
