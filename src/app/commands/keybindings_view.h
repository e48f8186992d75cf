// The keyboard-shortcut list: the key-binding editor filled from the registry, every
// change applied to the effective bindings, written to keybindings.json and rebound at
// once.
#pragma once

#include <string>
#include <vector>

#include "config/keys.h"

namespace zuv::app {

class App;

// Opens the list; a registered command id narrows it to that command's title.
void showKeybindings(App& app, const std::string& commandID);

// The changes, on a copy of the effective list.
// c's keys and every other binding of exactly `key` go; (key, c) is appended.
std::vector<config::KeyBinding> replaceKeyBinding(const std::vector<config::KeyBinding>& list,
                                                  const std::string& command, const std::string& key);
// c's keys (and another binding of its first default key) go; that default comes back.
std::vector<config::KeyBinding> resetKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::vector<config::KeyBinding>& defaults,
                                                const std::string& command);
std::vector<config::KeyBinding> clearKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::string& command);

}  // namespace zuv::app
