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
// The same, with the problem of a file that exists but could not be read or decoded.
struct StateRead {
  State state;
  base::Error error;
};
StateRead ReadState();
// Writes the whole record (two-space indent, one final "\n"), atomically. A file
// that cannot be read or decoded is first set aside (SetAsidePath), not replaced.
base::Error SaveState(const State& s);

}  // namespace zuv::config
