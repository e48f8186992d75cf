/*
 * Keeps the commands in a map ordered by identifier and serves lookups, runs and listings from it.
 * Lookups hand out copies, so a caller's Command does not change with later registrations. The two
 * optional hooks run inside Register and Execute: one before the command is stored, the other
 * before its handler is called.
 */
#include "command/command.h"

#include <algorithm>

namespace zuv::command {

void Registry::Register(Command cmd) {
  if (OnRegister) OnRegister(cmd);
  // Copied rather than moved out of cmd, so that the stored command keeps its ID.
  std::string id = cmd.ID;
  commands_.insert_or_assign(std::move(id), std::move(cmd));
}

void Registry::Unregister(std::string_view id) {
  if (auto it = commands_.find(id); it != commands_.end()) commands_.erase(it);
}

std::pair<Command, bool> Registry::Get(std::string_view id) const {
  auto it = commands_.find(id);
  if (it == commands_.end()) return {Command{}, false};
  return {it->second, true};
}

bool Registry::Execute(std::string_view id) {
  auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  auto handler = it->second.Handler;
  if (MayExecute && !MayExecute(id)) return false;
  // An empty handler still counts as a successful run. The iterator is not used after the call,
  // because the handler may have erased its entry.
  if (handler) handler();
  return true;
}

void Registry::SetShortcut(std::string_view id, std::string text) {
  if (auto it = commands_.find(id); it != commands_.end()) it->second.Shortcut = std::move(text);
}

void Registry::ClearAllShortcuts() {
  for (auto& [id, cmd] : commands_) cmd.Shortcut.clear();
}

std::pair<Command, bool> Registry::FindByTitle(std::string_view title) const {
  for (const auto& [id, cmd] : commands_) {
    if (cmd.Title == title) return {cmd, true};
  }
  return {Command{}, false};
}

std::vector<Command> Registry::List() const {
  std::vector<Command> out;
  for (const auto& [id, cmd] : commands_) {
    if (!cmd.Hidden) out.push_back(cmd);
  }
  // The map already orders by identifier; a stable sort keeps that among equal titles.
  std::stable_sort(out.begin(), out.end(), [](const Command& a, const Command& b) { return a.Title < b.Title; });
  return out;
}

}  // namespace zuv::command
