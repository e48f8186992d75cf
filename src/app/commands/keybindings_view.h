// The keyboard-shortcut list: the key-binding editor filled from the registry, every
// change applied to the effective bindings, written to keybindings.json and rebound at
// once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/keys.h"

namespace zuv::app {

class App;

// Opens the list; a registered command id narrows it to that command's title.
void showKeybindings(App& app, const std::string& commandID);

// Whether two key texts name the same keys: the same parsed steps (another order of
// the modifiers, other letter case or another name of a key), else the same text.
bool sameKey(std::string_view a, std::string_view b);
// The other commands bound to `key`, each once, in list order.
std::vector<std::string> keyHolders(const std::vector<config::KeyBinding>& list, const std::string& command,
                                    const std::string& key);

// The changes, on a copy of the effective list.
// c's keys and every other binding of the same keys go; (key, c) is appended.
std::vector<config::KeyBinding> replaceKeyBinding(const std::vector<config::KeyBinding>& list,
                                                  const std::string& command, const std::string& key);
// c's keys (and another binding of the keys of its first default) go; that default comes
// back.
std::vector<config::KeyBinding> resetKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::vector<config::KeyBinding>& defaults,
                                                const std::string& command);
std::vector<config::KeyBinding> clearKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::string& command);

}  // namespace zuv::app
