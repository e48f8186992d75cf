/*
 * Fills the key-binding editor from the command registry and turns its edits, resets and clears
 * into new binding lists. Each change is computed as a whole new list by one of the list functions
 * and handed to applyBindings, which stores it, saves it and rebinds the keys. When an edit or a
 * reset would take a key from another command, a question comes in between, and nothing has
 * changed until it is answered. The widget asks for shortcuts through a callback that reads the
 * app's current list, so it sees a change as soon as it is stored.
 */
#include "app/commands/keybindings_view.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "app/shell/app.h"
#include "app/shell/keys.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/panels/keybindings_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "view/status.h"
#include "widgets/dialog.h"
#include "widgets/keyvalue.h"

namespace zuv::app {
namespace {

// Reads the root's mask at the moment of the call; a fixed value serves while there is no root.
uint16_t controlMask(const App& app) { return app.Root ? *app.Root->ControlModifiers : 2; }

// Stores, writes and rebinds; a failed write is shown, the change stays applied. A
// file that could not be read is left alone (it holds the user's bindings), and the
// message says so.
void applyBindings(App& app, std::vector<config::KeyBinding> list) {
  // Editing a binding is the key-binding view's work.
  if (!app.mayRun("view.keybindings")) return;
  // Stored before any attempt to save, so neither of the failures below takes the change back.
  app.Keybindings = std::move(list);
  // Checked before saving, and SaveKeybindings is then not called at all: it could replace the
  // unreadable file, or remove it when the list matches the defaults.
  if (base::Error problem = config::KeybindingsFileProblem()) {
    app.statusMessage(i18n::Format("keybindings.notSaved", {{"error", problem.message()}}), view::NotifyError);
  } else if (base::Error err = config::SaveKeybindings(app.Keybindings)) {
    app.statusMessage(i18n::Format("keybindings.saveFailed", {{"error", err.message()}}), view::NotifyError);
  }
  // Runs after a failed save too. Without it the old keys would stay in force although the list
  // has changed.
  app.RebindKeys();
}

void showHelp(App& app) {
  // The table holds translation keys, not texts, so it can be static while the rows still follow
  // the language in use each time the help opens.
  static const std::pair<const char*, const char*> kRows[] = {
      {"Mod", "keybindings.modifierEither"},         {"Super", "keybindings.modifierSuper"},
      {"Enter", "keybindings.editSelectedShortcut"}, {"Backspace", "keybindings.resetToDefault"},
      {"Delete", "keybindings.clearShortcut"},       {"Up / k", "keybindings.moveUp"},
      {"Down / j", "keybindings.moveDown"},          {"Esc", "general.close"},
  };
  std::vector<widgets::KeyValueEntry> entries;
  for (const auto& [key, desc] : kRows) entries.push_back({key, i18n::TextString(desc)});
  App* a = &app;
  auto dlg = widgets::NewDialogWidget(50, app.Borders);
  dlg->Title = i18n::TextString("keybindings.keyboardShortcutsHelp");
  dlg->SetContent(widgets::NewKeyValueListWidget(entries));
  // The help lies over the key list, and one DismissDialog takes away only the help.
  dlg->Buttons = {{i18n::TextString("general.closeButton"), [a] { a->DismissDialog(); }}};
  dlg->OnDismiss = [a] { a->DismissDialog(); };
  dlg->Build();
  app.ShowDialog(ui::NewWidgetAdapter(dlg));
}

// Falls back to the id when the command is not registered or has no title, so that a question can
// still name the holder of a key.
std::string commandTitle(const App& app, const std::string& id) {
  if (app.Reg)
    if (auto [c, found] = app.Reg->Get(id); found && !c.Title.empty()) return c.Title;
  return id;
}

// A key that runs another command is taken only when the user says so; Enter keeps it
// where it is.
void askToTakeKey(App& app, const std::string& id, const std::string& key, const std::vector<std::string>& holders,
                  std::function<void()> take) {
  std::string names;
  for (const auto& h : holders) {
    if (!names.empty()) names += ", ";
    names += commandTitle(app, h);
  }
  // The key is shown in display form, so "ctrl+s" reads as "Ctrl+S" in the question.
  const std::string message = i18n::Format("keybindings.keyInUse", {{"key", FormatKeyBinding(key, controlMask(app))},
                                                                    {"commands", names},
                                                                    {"command", commandTitle(app, id)}});
  App* a = &app;
  // The user's own binding is taken: only the user answers.
  app.ShowUserQuestion("", message, {i18n::TextString("general.cancel"), i18n::TextString("keybindings.reassign")},
                       {[a] { a->DismissDialog(); },
                        [a, take = std::move(take)] {
                          // The question is closed before the change is applied, so take() runs
                          // with the key list on top again.
                          a->DismissDialog();
                          take();
                        }});
}

// The order of the defaults matters, because a command may have several: with ctrl+k and then
// ctrl+m for one command, ctrl+k is its default here. An empty result means that it has none.
std::string firstDefaultKey(const std::vector<config::KeyBinding>& defaults, const std::string& command) {
  for (const auto& b : defaults)
    if (b.Command == command) return b.Key;
  return "";
}

}  // namespace

bool sameKey(std::string_view a, std::string_view b) {
  // Comes before the parsing, so that a text the parser refuses, such as "bad+x", still matches
  // itself.
  if (a == b) return true;
  auto sa = config::ParseKeyString(a), sb = config::ParseKeyString(b);
  // All the steps are compared, so the chord "ctrl+k s" is not the same key as "ctrl+k" alone.
  return sa.ok() && sb.ok() && *sa == *sb;
}

std::vector<std::string> keyHolders(const std::vector<config::KeyBinding>& list, const std::string& command,
                                    const std::string& key) {
  std::vector<std::string> out;
  // The command's own bindings are passed over, since giving it a key it already has takes nothing
  // from anyone. The search in out keeps a command with two matching bindings from being named
  // twice.
  for (const auto& b : list)
    if (b.Command != command && sameKey(b.Key, key) && std::find(out.begin(), out.end(), b.Command) == out.end())
      out.push_back(b.Command);
  return out;
}

std::vector<config::KeyBinding> replaceKeyBinding(const std::vector<config::KeyBinding>& list,
                                                  const std::string& command, const std::string& key) {
  std::vector<config::KeyBinding> out;
  // A binding stays only if it belongs to another command and uses other keys. Giving f3 to d in a
  // list with f3=c and ctrl+l=d drops both of these, and f3=d is appended.
  for (const auto& b : list)
    if (b.Command != command && !sameKey(b.Key, key)) out.push_back(b);
  out.push_back({key, command, {}});
  return out;
}

std::vector<config::KeyBinding> resetKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::vector<config::KeyBinding>& defaults,
                                                const std::string& command) {
  const std::string d = firstDefaultKey(defaults, command);
  std::vector<config::KeyBinding> out;
  // Without a default, only the command's own bindings go. With one, a binding of that key to
  // another command goes as well, or the key would be bound twice after the append below.
  for (const auto& b : list)
    if (b.Command != command && (d.empty() || !sameKey(b.Key, d))) out.push_back(b);
  if (!d.empty()) out.push_back({d, command, {}});
  return out;
}

std::vector<config::KeyBinding> clearKeyBinding(const std::vector<config::KeyBinding>& list,
                                                const std::string& command) {
  std::vector<config::KeyBinding> out;
  for (const auto& b : list)
    if (b.Command != command) out.push_back(b);
  return out;
}

void showKeybindings(App& app, const std::string& commandID) {
  if (!app.Reg) return;
  const uint16_t mask = controlMask(app);
  // Shared with the callbacks below, which go on running long after this function has returned.
  auto defaults = std::make_shared<std::vector<config::KeyBinding>>(config::DefaultKeybindings());
  auto display = std::make_shared<std::map<std::string, std::string>>();
  // Keeps the first default of each command, because GetShortcut also reports the first match.
  // Keeping the last would make an untouched command with two keys look changed.
  for (const auto& b : *defaults)
    if (!display->count(b.Command)) (*display)[b.Command] = FormatKeyBinding(b.Key, mask);

  auto w = ui::NewKeybindingsWidget(app.Reg->List());
  App* a = &app;
  w->GetShortcut = [a](const std::string& id) -> std::string {
    // Reads the app's list on each call rather than a copy, so the widget shows a change without
    // being opened again.
    for (const auto& b : a->Keybindings)
      if (b.Command == id) return FormatKeyBinding(b.Key, controlMask(*a));
    return "";
  };
  w->GetDefault = [display](const std::string& id) {
    auto it = display->find(id);
    return it == display->end() ? std::string() : it->second;
  };
  w->OnEdit = [a](const std::string& id, const std::string& key) {
    // A key the parser refuses would take the command's keys and bind nothing.
    if (auto steps = config::ParseKeyString(key); !steps.ok()) {
      a->statusMessage(
          i18n::Format("keybindings.cannotBind", {{"key", key}, {"error", steps.error().message()}}),
          view::NotifyWarning);
      return;
    }
    // The new list is computed when take runs, not here, so it starts from the bindings in force
    // when the user answers. The id and key are captured by value, because the references passed
    // in may be gone by then.
    auto take = [a, id, key] { applyBindings(*a, replaceKeyBinding(a->Keybindings, id, key)); };
    auto holders = keyHolders(a->Keybindings, id, key);
    if (holders.empty()) return take();
    askToTakeKey(*a, id, key, holders, take);
  };
  // The default key may have gone to another command meanwhile: the same question.
  w->OnReset = [a, defaults](const std::string& id) {
    auto take = [a, defaults, id] { applyBindings(*a, resetKeyBinding(a->Keybindings, *defaults, id)); };
    const std::string d = firstDefaultKey(*defaults, id);
    // A command without a default takes no key from anyone, so its reset goes ahead without a
    // question.
    auto holders = d.empty() ? std::vector<std::string>{} : keyHolders(a->Keybindings, id, d);
    if (holders.empty()) return take();
    askToTakeKey(*a, id, d, holders, take);
  };
  // No question here: clearing gives up keys and takes none.
  w->OnClear = [a](const std::string& id) { applyBindings(*a, clearKeyBinding(a->Keybindings, id)); };
  w->OnHelp = [a] { showHelp(*a); };
  w->OnDismiss = [a] { a->DismissDialog(); };
  if (app.Root) w->ControlModifiers = app.Root->ControlModifiers;
  w->Borders = app.Borders;
  // An id the registry does not know sets no filter, and the whole list is shown.
  if (!commandID.empty())
    if (auto [c, found] = app.Reg->Get(commandID); found) w->SetFilter(c.Title);
  app.ShowDialog(w);
}

}  // namespace zuv::app
