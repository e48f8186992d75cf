// The explorer: the workspace folders as a tree of rows read lazily from disk, with git
// colours, file-type icons and three empty-state rows while no folder is open. It knows
// nothing of the application: it reports through its callback fields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "term/style.h"
#include "ui/panels/explorer_search.h"
#include "widgets/tree.h"
#include "widgets/widget.h"
#include "workspace/dirloader.h"

namespace zuv::ui {

// One piece of a folder's listing, in listing order; Last marks the final piece.
struct DirPage {
  std::vector<workspace::DirEntry> Entries;
  bool Last = false;
};

// Lists a folder away from the UI loop. `deliver` must be called on the UI loop, once
// per page, the last page with Last set (an empty folder: one empty last page).
using DirLister = std::function<void(const std::string& path, const config::ExplorerSettings& settings,
                                     std::function<void(DirPage)> deliver)>;

class NavigationPanel : public std::enable_shared_from_this<NavigationPanel> {
 public:
  // The filter box over the tree; the panel's root widget.
  std::shared_ptr<ExplorerSearchWidget> Search;
  // The rows.
  std::shared_ptr<widgets::TreeWidget> Tree;
  // Hosts the root widget in the workbench; the builder makes it.
  widgets::WidgetPtr Adapter;
  config::ExplorerSettings Settings;
  std::string Icons;  // "nerd-font" gives file rows their icons
  std::vector<std::string> Roots;

  // Unset ones are skipped.
  std::function<void(const std::string& path)> OnOpenFile;
  std::function<void(const std::string& command)> OnAction;
  // A row's menu, asked for at screen cell (x, y); OnRootMenu for a workspace folder.
  std::function<void(const widgets::TreeNodePtr& node, int64_t x, int64_t y)> OnRightClick;
  std::function<void(const widgets::TreeNodePtr& node, int64_t x, int64_t y)> OnRootMenu;

  // Unset: folders are listed in place. Set (ListInBackground): the open roots, and
  // folders opened by hand, show a loading row until their pages arrive.
  DirLister ListAsync;

  // The widget the workbench shows (the filter box with the tree).
  widgets::WidgetPtr RootWidget() const { return Search; }

  // New top level; folders open before stay open, a single folder opens.
  void SetRoots(std::vector<std::string> roots);
  // Reads every open folder again, keeping what is open and the selected path.
  void Reload();
  // Opens the folders down to path and selects its row; false for a root itself or a
  // path outside every root or not on disk.
  bool RevealPath(const std::string& path);
  // A file row opens (OnOpenFile); a folder row flips open or closed and is selected.
  // False when no row has the path.
  bool ActivatePath(const std::string& path);
  // Opens every folder under every root, except ".git" and links to folders.
  void ExpandAll();
  void CollapseAll();
  // The roots and every open folder, in tree order, once each.
  std::vector<std::string> WatchedDirs() const;
  // Git colours by path (every changed path and the folders above it); recolours
  // every loaded row.
  void ApplyGitStatus(std::map<std::string, term::Style> styles);
  // From now on lists through lister, starting with the open roots that still wait for
  // their listing (a panel made with listLater).
  void ListInBackground(DirLister lister);
  // Whether a listing of the folder is on its way.
  bool Loading(const std::string& path) const { return loading.count(path) > 0; }

 private:
  friend std::shared_ptr<NavigationPanel> NewNavigationPanel(config::ExplorerSettings, std::string,
                                                             std::vector<std::string>, bool);

  // A listing on its way: pages merge into `rows` (kept in listing order); `shown`
  // when the row shows them as they come (it had no rows before), else they replace
  // its rows at the end. `done` runs after the last page.
  struct pendingLoad {
    uint64_t gen = 0;
    std::weak_ptr<widgets::TreeNode> row;
    std::vector<widgets::TreeNodePtr> rows;
    bool shown = false;
    std::function<void()> done;
  };

  bool isRoot(const std::string& id) const;
  // The colour a row shows for path under the current settings; 0 for none.
  term::Style gitColor(const std::string& path) const;
  widgets::TreeNodePtr newRootRow(const std::string& path, bool expanded) const;
  // Lists the open folders under tops (and the chains that will form again) into
  // prefetched; loadEntries takes a folder's listing from there when it has one.
  // within: only folders below it (none: every folder).
  void prefetch(const std::vector<std::string>& tops, const std::string& within = "");
  widgets::TreeNodePtr entryRow(workspace::DirEntry e) const;
  void loadEntries(widgets::TreeNode& row);
  void loadChildren(widgets::TreeNode& row);
  // What follows a folder's listing: compaction and re-forming known chains.
  void afterListing(widgets::TreeNode& row);
  // Lists row's folder through ListAsync; a listing of it already on its way is
  // dropped. done runs once the rows are in.
  void startLoad(const widgets::TreeNodePtr& row, std::function<void()> done);
  void onPage(const std::string& path, uint64_t gen, DirPage page);
  // Opens again, below row, the folders of ids (as the tree's restore does).
  void restoreBelow(const widgets::TreeNodePtr& row, const widgets::IDSet& ids);
  // Drops every listing on its way (their pages find no entry).
  void dropLoads();
  // SetRoots and Reload with ListAsync set: the open roots list in the background and
  // the folders open below them open again once their rows are in.
  void setRootsInBackground(std::vector<std::string> roots);
  void reloadInBackground();
  widgets::TreeNodePtr rootContaining(const std::string& path) const;
  widgets::IDSet collectExpanded() const;
  void selectRow(const std::string& id);
  void applyGitStyles();
  void reflatten();
  // A chain of folders each holding one sub-folder shows as one row labelled
  // "a/b/c", whose ID is the deepest folder and whose children are that folder's.
  // compact joins a just-listed row with its chain; compactChain gives the folders a
  // row stands for, deepest first; splitCompactNode cuts a row at one of them;
  // compactSegmentAt finds the folder named under screen column x (a detached row
  // for a middle name).
  void compact(widgets::TreeNode& row);
  std::vector<std::string> compactChain(const std::string& id) const;
  void splitCompactNode(widgets::TreeNode& row, const std::string& path);
  widgets::TreeNodePtr compactSegmentAt(const widgets::TreeNodePtr& row, int64_t x) const;

  void onCommand(const std::string& command, const widgets::TreeNodePtr& node);
  bool onKey(const tui::KeyEvent& k);
  void onMenu(const widgets::TreeNodePtr& node, int64_t x, int64_t y);

  std::map<std::string, term::Style> gitStyles;
  // A compacted row's path → the first folder of its chain.
  std::map<std::string, std::string> compactStarts;
  // While SetRoots or Reload runs: the folders open before.
  std::optional<widgets::IDSet> restoring;
  // While SetRoots or Reload runs: the listings of the folders it will read, made in one
  // pass so git runs once per repository rather than twice per folder.
  std::map<std::string, std::vector<workspace::DirEntry>> prefetched;
  // Listings on their way, by folder path.
  std::map<std::string, pendingLoad> loading;
  uint64_t loadGen = 0;
  // Open roots made with listLater, listed once ListInBackground is called.
  std::vector<std::weak_ptr<widgets::TreeNode>> unlisted;
};

// listLater: open roots show the loading row and are listed once ListInBackground is
// called (the window's first frame need not wait for a large folder).
std::shared_ptr<NavigationPanel> NewNavigationPanel(config::ExplorerSettings settings, std::string icons,
                                                    std::vector<std::string> roots, bool listLater = false);

// The row a folder shows while its listing is on its way.
bool isLoadingRow(const widgets::TreeNode& row);

// Whether path itself is a symbolic link; false when it cannot be examined.
bool isSymlink(const std::string& path);

// The rows shown while no folder is open: a muted note and two command rows.
std::vector<widgets::TreeNodePtr> emptyExplorerNodes();

}  // namespace zuv::ui
