#include "config/state.h"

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

State LoadState() {
  auto data = ReadFirst(ConfigPaths(), "state.json");
  if (!data.ok()) return {};
  State s;
  if (json::Unmarshal(*data, s)) return {};
  return s;
}

base::Error SaveState(const State& s) {
  auto path = ConfigFilePath("state.json");
  if (!path.ok()) return path.error();
  return WriteFileAtomic(*path, json::MarshalIndent(s) + "\n");
}

}  // namespace zuv::config
