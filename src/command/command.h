// The commands of the running application: one per identifier, run by identifier,
// found by title, listed for the palette.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuv::command {

struct Command {
  std::string ID;        // dotted lowerCamel, "file.save"
  std::string Title;     // already translated
  std::string Shortcut;  // display text of the bound key; empty when unbound
  std::vector<std::string> Keywords;
  std::function<void()> Handler;
  bool Hidden = false;  // runs by identifier, left out of List
};

// Not locked: created, filled and used on the UI loop only.
class Registry {
 public:
  // Told of every registration, in order (the start-up checks watch the sequence).
  std::function<void(const Command&)> OnRegister;
  // Asked before every run; false refuses it (Execute then returns false).
  std::function<bool(std::string_view id)> MayExecute;

  // Replaces any command with the same identifier, whole.
  void Register(Command cmd);
  void Unregister(std::string_view id);
  // The command and whether it exists.
  std::pair<Command, bool> Get(std::string_view id) const;
  // Runs the handler; false (and nothing run) for an unknown identifier or a run
  // MayExecute refuses. The handler is copied first, so it may re-register or unregister
  // its own command.
  bool Execute(std::string_view id);
  void SetShortcut(std::string_view id, std::string text);
  void ClearAllShortcuts();
  // The first command, in identifier order, whose title equals text exactly.
  std::pair<Command, bool> FindByTitle(std::string_view title) const;
  // Commands that are not hidden, by title in byte order; equal titles by identifier.
  std::vector<Command> List() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace zuv::command
