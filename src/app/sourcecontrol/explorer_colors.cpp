#include "app/sourcecontrol/explorer_colors.h"

#include "base/filepath.h"
#include "ui/commitview/badges.h"
#include "ui/commitview/decoration.h"

namespace zuv::app {

std::map<std::string, term::Style> explorerGitStyles(const std::vector<changesGroup>& groups) {
  std::map<std::string, term::Style> styles;
  for (const auto& g : groups)
    for (const auto& c : g.Changes) addExplorerGitStyle(styles, g.Dir, c);
  return styles;
}

void addExplorerGitStyle(std::map<std::string, term::Style>& styles, const std::string& root,
                         const scm::Change& change) {
  term::Style style = ui::ChangeStyle(change, change.Group == scm::kStaged);
  if (style == 0) return;
  const int rank = ui::GitDecorationRank(style);
  const std::string top = base::Clean(root);
  for (std::string p = base::Join(root, change.Path);;) {
    auto [it, added] = styles.emplace(p, style);
    if (!added && ui::GitDecorationRank(it->second) < rank) it->second = style;
    if (p == top) break;
    std::string parent = base::Dir(p);
    if (parent == p) break;
    p = std::move(parent);
  }
}

}  // namespace zuv::app
