#include "config/state.h"

#include <sys/stat.h>

#include "config/fileio.h"
#include "config/json_bind.h"
#include "config/paths.h"

namespace zuv::config {

void BindFields(json::Fields& f, State& s) {
  constexpr auto kSet = json::Write::kWhenSet;
  f.Add("panelPosition", s.PanelPosition, kSet)
      .Add("sidebarWidth", s.SidebarWidth, kSet)
      .Add("sidebarHidden", s.SidebarHidden, kSet)
      .Add("sidebarPanelOrder", s.SidebarPanelOrder, kSet)
      .Add("commitHistoryHeight", s.CommitHistoryHeight, kSet)
      .Add("panelHeight", s.PanelHeight, kSet)
      .Add("panelWidth", s.PanelWidth, kSet)
      .Add("recentFolders", s.RecentFolders, kSet);
}

StateRead ReadState() {
  auto found = FindFirst(ConfigPaths(), "state.json");
  if (!found.ok()) return {{}, IsNotExist(found.error()) ? base::Error{} : found.error()};
  State s;
  if (auto err = json::Unmarshal(found->data, s)) return {{}, base::Wrapf(err, "{}", found->path)};
  return {std::move(s), {}};
}

State LoadState() { return ReadState().state; }

namespace {

// A file is at path that cannot be read or decoded. Anything else there (a folder)
// is left for the write to fail on.
bool Unreadable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto old = ReadFile(path);
  if (!old.ok()) return true;
  State s;
  return bool(json::Unmarshal(*old, s));
}

}  // namespace

base::Error SaveState(const State& s) {
  auto path = ConfigFilePath("state.json");
  if (!path.ok()) return path.error();
  // What could not be read may still be worth something to the user.
  if (Unreadable(*path))
    if (auto err = SetAside(*path)) return err;
  return WriteFileAtomic(*path, json::MarshalIndent(s) + "\n");
}

}  // namespace zuv::config
