#include "app/sourcecontrol/explorer_colors.h"

#include <unordered_map>

#include "base/filepath.h"
#include "ui/commitview/badges.h"
#include "ui/commitview/decoration.h"

namespace zuv::app {

namespace {

// A path as git reports it, clean and relative: its folders are its own prefixes.
bool plainRelative(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  for (size_t start = 0;;) {
    const size_t slash = p.find('/', start);
    const std::string_view part = p.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Git lists paths in byte order, so a file's entry mostly goes last: the hint makes that
// insertion constant time, and a wrong one costs only the usual search.
void raiseStyle(std::map<std::string, term::Style>& styles, std::string path, term::Style style) {
  auto it = styles.emplace_hint(styles.end(), std::move(path), style);
  if (ui::GitDecorationRank(it->second) < ui::GitDecorationRank(style)) it->second = style;
}

std::string underRoot(const std::string& root, std::string_view rel) {
  std::string p;
  p.reserve(root.size() + 1 + rel.size());
  p += root;
  if (root != "/") p += '/';
  p += rel;
  return p;
}

}  // namespace

std::map<std::string, term::Style> explorerGitStyles(const std::vector<changesGroup>& groups) {
  std::map<std::string, term::Style> styles;
  for (const auto& g : groups) {
    const std::string top = base::Clean(g.Dir);
    const bool absolute = !top.empty() && top.front() == '/';
    // This group's folders by their path inside it ("" is the root). Every walk of the
    // group ends at its root, so a folder already as strong as the change has ancestors
    // as strong too, and the walk stops there: each folder is raised a few times, not
    // once per file below it.
    std::unordered_map<std::string_view, term::Style> folders;
    for (const auto& c : g.Changes) {
      if (!absolute || !plainRelative(c.Path)) {
        addExplorerGitStyle(styles, g.Dir, c);
        continue;
      }
      const term::Style style = ui::ChangeStyle(c, c.Group == scm::kStaged);
      if (style == 0) continue;
      const int rank = ui::GitDecorationRank(style);
      raiseStyle(styles, underRoot(top, c.Path), style);
      for (std::string_view p = c.Path; !p.empty();) {
        const size_t slash = p.rfind('/');
        p = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
        auto [it, added] = folders.emplace(p, style);
        if (!added) {
          if (ui::GitDecorationRank(it->second) >= rank) break;
          it->second = style;
        }
      }
    }
    for (const auto& [rel, style] : folders) raiseStyle(styles, rel.empty() ? top : underRoot(top, rel), style);
  }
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
