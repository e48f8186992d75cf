// The Changes panel's rows from arbitrary change lists: one change per input line, its
// first byte choosing kind and group, the rest its path; a line starting with "#" makes
// a chain of as many folders as its second byte says (times 16). Both views and a
// rebuild must never crash; every change shows exactly once as a file row, and row ids
// are unique whenever no (path, side) pair repeats.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/sourcecontrol/changes_panel.h"
#include "widgets/tree.h"

namespace {

using zuv::widgets::TreeNodePtr;

std::vector<zuv::scm::Change> changesFrom(std::string_view in) {
  static const zuv::scm::ChangeKind kinds[] = {zuv::scm::kModified,  zuv::scm::kAdded,   zuv::scm::kDeleted,
                                               zuv::scm::kRenamed,   zuv::scm::kUntracked, zuv::scm::kConflicted,
                                               zuv::scm::kTypeChanged, zuv::scm::kUnknown};
  static const char* groups[] = {"working-tree", "staged", "stash"};
  std::vector<zuv::scm::Change> out;
  size_t start = 0;
  while (start < in.size() && out.size() < 2000) {
    size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    zuv::scm::Change c;
    uint8_t sel = static_cast<uint8_t>(line[0]);
    c.Kind = kinds[sel % 8];
    c.Group = groups[(sel / 8) % 3];
    c.Detail = c.Kind == zuv::scm::kConflicted ? "UU" : "";
    if (line[0] == '#' && line.size() >= 2) {
      int depth = (static_cast<uint8_t>(line[1]) + 1) * 16;
      for (int i = 0; i < depth; ++i) c.Path += "d/";
      c.Path += std::string(line.substr(2));
    } else {
      c.Path = std::string(line.substr(1));
    }
    out.push_back(std::move(c));
  }
  return out;
}

void check(const zuv::app::ChangesPanel& p, size_t changes, bool uniquePairs) {
  std::multiset<std::string> ids;
  size_t files = 0;
  std::vector<TreeNodePtr> stack = p.rows();
  while (!stack.empty()) {
    TreeNodePtr n = stack.back();
    stack.pop_back();
    if (!n) std::abort();
    ids.insert(n->ID);
    if (p.workFile(n->ID)) ++files;
    for (const auto& c : n->Children) stack.push_back(c);
  }
  if (files != changes) std::abort();
  if (uniquePairs) {
    std::set<std::string> distinct(ids.begin(), ids.end());
    if (distinct.size() != ids.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto changes = changesFrom(std::string_view(reinterpret_cast<const char*>(data), size));
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& c : changes) pairs.emplace(c.Path, c.Group);
  const bool unique = pairs.size() == changes.size();

  auto panel = zuv::app::NewChangesPanelWithProvider(nullptr, {"/r"});
  panel->applyWorkingTree({zuv::app::changesGroup{nullptr, "/r", "r", changes}});
  check(*panel, changes.size(), unique);
  panel->SetFileView("tree");
  check(*panel, changes.size(), unique);
  panel->applyWorkingTree({zuv::app::changesGroup{nullptr, "/r", "r", changes}});
  check(*panel, changes.size(), unique);
  panel->SetFileView("list");
  check(*panel, changes.size(), unique);
  return 0;
}
