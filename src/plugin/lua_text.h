// `zuv.text`: display widths, truncation and wrapping of terminal text by the
// editor's own cell-width rule.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace zuv::plugin {

class Plugin;

// How many leading characters fit in width cells.
size_t fitRunes(std::span<const char32_t> rs, int width);
// The lines of s wrapped to width cells (width >= 1): paragraphs at "\n", breaks at
// the last fitting space, words longer than a line cut hard.
std::vector<std::string> wrapToWidth(std::string_view s, int width);

// Preloads "zuv.text" ({width, truncate, wrap}; no permission needed).
void setupTextModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
