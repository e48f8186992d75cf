/*
 * Turns the configured key bindings into entries in the root's key tables and shortcut texts in
 * the command registry. A binding of one step becomes a global key, with a second entry in a force
 * table when its command is a forced one; a longer binding becomes a chord whose scope follows
 * from the command's identifier. The handlers keep a bare pointer to the registry, so it must
 * outlive the bound keys. Binding only appends, which is why a rebind clears both sides first.
 */
#include "app/commands/binder.h"

#include "app/shell/app.h"
#include "app/shell/build.h"
#include "app/shell/keys.h"
#include "base/text.h"
#include "command/command.h"
#include "config/settings.h"
#include "ui/workbench/root.h"

namespace zuv::app {

namespace {

std::function<void()> runCommand(command::Registry& reg, const std::string& id) {
  // Looked up at key time, so a command registered later under the id is the one run.
  return [r = &reg, id] { r->Execute(id); };
}

}  // namespace

bool editorChordCommand(std::string_view id) {
  // Both identifiers have the area "editor", so without this early exit the area test below would
  // limit their chords to the editor.
  if (id == "editor.focus" || id == "editor.quit") return false;
  // Without a dot the whole identifier is the area, so "diff" alone matches, while "editorx.y"
  // gives "editorx" and does not.
  std::string_view area = id.substr(0, id.find('.'));
  if (area == "diff" || area == "fold" || area == "editor" || area == "multicursor") return true;
  static constexpr std::string_view kEditorScoped[] = {
      "file.save",      "file.saveAs",     "file.reloadFromDisk", "search.find",
      "search.findNext", "search.findPrev", "search.replace",      "search.clearFind",
      "view.scrollUp",  "view.scrollDown", "view.scrollLineUp",   "view.scrollLineDown",
  };
  for (auto s : kEditorScoped) {
    if (id == s) return true;
  }
  return false;
}

void bindCommandChord(ui::Root& root, command::Registry& reg, std::vector<ui::GlobalKeyBinding> steps,
                      const std::string& id) {
  ui::ChordKeyBinding b{std::move(steps), runCommand(reg, id), false};
  if (editorChordCommand(id)) {
    root.AddEditorChordKey(std::move(b));
  } else {
    root.AddChordKey(std::move(b));
  }
}

std::vector<ui::GlobalKeyBinding> keySteps(const std::vector<config::KeyCombo>& combos) {
  std::vector<ui::GlobalKeyBinding> steps;
  for (const auto& step : combos) {
    TcellKey k = comboToTcell(step);
    ui::GlobalKeyBinding s;
    s.Key = k.key;
    s.Mod = k.mod;
    s.Rune = k.rune;
    steps.push_back(std::move(s));
  }
  return steps;
}

void BindKeys(ui::Root& root, command::Registry& reg, const std::vector<config::KeyBinding>& bindings) {
  uint16_t mask = root.ControlModifiers ? *root.ControlModifiers : uint16_t{tui::ModCtrl};
  for (const auto& kb : bindings) {
    if (kb.Steps.empty()) continue;
    // A later binding of the same command overwrites this text, whereas KeyFor returns the first
    // one: with f10 and then alt+f the registry shows "Alt+F" and KeyFor gives "F10".
    if (reg.Get(kb.Command).second) reg.SetShortcut(kb.Command, FormatKeyBinding(kb.Key, mask));
    if (kb.Steps.size() == 1) {
      ui::GlobalKeyBinding g = keySteps(kb.Steps).front();
      g.Handler = runCommand(reg, kb.Command);
      root.AddGlobalKey(g);
      // A forced command stays in the global table too; the force entry is an addition.
      if (!config::IsForcedCommand(kb.Command)) continue;
      if (kb.Command == "terminal.sendNextKey") {
        root.AddTerminalForceKey(g);
      } else if (kb.Command == "terminal.toggleShortcutForwarding") {
        root.AddTerminalToggleKey(g);
      } else {
        root.AddForceKey(g);
      }
      continue;
    }
    bindCommandChord(root, reg, keySteps(kb.Steps), kb.Command);
  }
}

std::string App::KeyFor(const std::string& command) const {
  uint16_t mask = controlModifierMask(Settings.Keyboard.ModifierKey);
  for (const auto& kb : Keybindings) {
    if (kb.Command == command) return FormatKeyBinding(kb.Key, mask);
  }
  return "";
}

void App::RebindKeys() {
  if (!Root || !Reg) return;
  // Clearing the root also drops a half-typed chord, which could otherwise complete with an old
  // binding.
  Root->ClearKeys();
  Reg->ClearAllShortcuts();
  (void)config::ParseKeyBindings(Keybindings);
  BindKeys(*Root, *Reg, Keybindings);
  // Plugin keys come after the built-in ones, so a built-in key still wins.
  if (pluginHooks.RebindPluginKeys) pluginHooks.RebindPluginKeys();
  if (refreshSettingsShortcutLabels) refreshSettingsShortcutLabels();
}

}  // namespace zuv::app
