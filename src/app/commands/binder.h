// Key bindings into the root's key tables, and the one display form of a key text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/keys.h"

namespace zuv::command {
class Registry;
}
namespace zuv::ui {
class Root;
struct GlobalKeyBinding;
}  // namespace zuv::ui

namespace zuv::app {

// Whether a chord for the command works only outside raw-key focus (the terminal).
bool editorChordCommand(std::string_view id);

// Adds the chord; its handler runs the command by identifier when the chord completes.
void bindCommandChord(ui::Root& root, command::Registry& reg, std::vector<ui::GlobalKeyBinding> steps,
                      const std::string& id);

// The chord steps of the combos as key bindings without handlers.
std::vector<ui::GlobalKeyBinding> keySteps(const std::vector<config::KeyCombo>& combos);

// Appends the bindings to the root's tables and sets the shortcut texts; removes
// nothing, so binding twice doubles every entry.
void BindKeys(ui::Root& root, command::Registry& reg, const std::vector<config::KeyBinding>& bindings);

}  // namespace zuv::app
