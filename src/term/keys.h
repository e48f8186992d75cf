// Shortcut handling on key events: the Super key standing in for Ctrl when the user
// chose so, and the text of a paste delivered as key presses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tui/event.h"

namespace zuv::term {

using KeyEvent = tui::KeyEvent;

// Normalises a key event for shortcut matching. `allowed` holds ModCtrl, ModSuper or
// both; null or 0 means Ctrl only. Super+key becomes Ctrl+key (a letter becomes the
// Ctrl+letter code) when Super is allowed; a modifier that is not allowed, or Ctrl and
// Super together, give nothing.
std::optional<KeyEvent> ControlKeyEvent(const KeyEvent& ev, const uint16_t* allowed);

// Whether the event is the shortcut Ctrl plus `key` under the same rule.
bool ControlKeyMatches(const KeyEvent& ev, int key, const uint16_t* allowed);

// The text of a paste's key events: Tab, Enter as "\r", Ctrl+J as "\n", characters
// without Ctrl; line endings are then made "\n".
std::string CollectPasteText(std::span<const KeyEvent> events);
// raw with each CR LF pair and each lone CR made "\n".
std::string NormalizeLineEnds(std::string_view raw);

// The first code point of the event's text, 0 when empty.
char32_t KeyRune(const KeyEvent& ev);

// Whether Ctrl or Meta is held and belongs to `mask` (0 counts as Ctrl).
bool ControlModifierHeld(uint16_t mods, uint16_t mask);

}  // namespace zuv::term
