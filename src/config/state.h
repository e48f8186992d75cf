// The interface state file ("state.json"): what the user arranged rather than chose.
// Zero values mean nothing was recorded.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::config {

namespace json {
class Fields;
}

struct State {
  std::string PanelPosition;
  int SidebarWidth = 0;
  bool SidebarHidden = false;
  std::vector<std::string> SidebarPanelOrder;
  int CommitHistoryHeight = 0;
  int PanelHeight = 0;
  int PanelWidth = 0;
  std::vector<std::string> RecentFolders;
};
void BindFields(json::Fields& f, State& s);

// The first "state.json" on the read path; missing or broken gives the empty state.
State LoadState();
// Writes the whole record (two-space indent, one final "\n"), atomically.
base::Error SaveState(const State& s);

}  // namespace zuv::config
