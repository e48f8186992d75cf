// Sidebar and bottom panel layout, and remembering it in "state.json".
#include <functional>
#include <string>

#include "app/shell/app.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/search_options.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/statusbar_widget.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

// Narrower or shorter than these is a transient drag result, never remembered.
constexpr int kMinSidebarWidth = 15;
// Used when the sidebar is shown while its divider stands below kMinSidebarWidth: from 10 it
// reopens at 30, from 15 it stays at 15.
constexpr int kDefaultSidebarWidth = 30;
constexpr int kMinPanelHeight = 5;
constexpr int kMinPanelWidth = 30;

// Another program may have changed other fields since our last write: re-read the file,
// change only our fields and write the whole record back.
void saveLayout(App& app, const std::function<void(config::State&)>& change, std::string_view failKey) {
  // The in-memory State is replaced before the save is tried. It thus picks up fields written by
  // others, and a failed save still leaves the new layout in force for this session.
  config::State cur = config::LoadState();
  change(cur);
  app.State = cur;
  if (auto err = config::SaveState(cur))
    app.StatusError(i18n::Format(failKey, {{"error", err.message()}}));
}

}  // namespace

// Changes the screen without saving, so a drag can call it repeatedly; ShowSidebar is the variant
// that also remembers the result.
void App::showSidebar() {
  if (Sidebar) Sidebar->Visible = true;
  if (!SplitPanel) return;
  SplitPanel->ShowLeft = true;
  if (SplitPanel->DividerPos < kMinSidebarWidth) SplitPanel->DividerPos = kDefaultSidebarWidth;
  applySearchHighlights();
  if (syncRepositoryObservation) syncRepositoryObservation();
}

void App::hideSidebar() {
  // Done while the sidebar is still visible, so the focus does not stay behind on a hidden widget.
  if (focusedRegion() == "sidebar") focusEditor();
  if (Sidebar) {
    Sidebar->InvalidatePointerInteraction();
    Sidebar->Visible = false;
  }
  if (SplitPanel) SplitPanel->ShowLeft = false;
  // The search panel's matches go with it.
  if (auto pane = EditorGroup ? EditorGroup->Editor : nullptr) {
    // These fields belong together: searchByLine is built from SearchMatches and would otherwise
    // still describe matches that are gone.
    pane->SearchQuery.clear();
    pane->SearchOptions = {};
    pane->SearchMatches.clear();
    pane->SearchActive = 0;
    pane->searchByLine.clear();
  }
  if (syncRepositoryObservation) syncRepositoryObservation();
}

// A non-empty query of the active search panel takes over the editor's highlights. In any other
// case the editor keeps its own query and merely searches again.
void App::applySearchHighlights() {
  auto buf = EditorGroup ? EditorGroup->ActiveBuffer() : nullptr;
  auto pane = EditorGroup ? EditorGroup->Editor : nullptr;
  if (!buf || !pane) return;
  SearchPanelQuery q;
  if (Sidebar && Sidebar->ActivePanel == "search" && searchPanelQuery) q = searchPanelQuery();
  if (q.Query.empty()) {
    pane->RefreshSearch();
    return;
  }
  ui::SearchOptions opts{q.CaseSensitive, q.UseRegex};
  auto found = ui::FindInLines(buf->Lines(), q.Query, opts);
  pane->SearchQuery = q.Query;
  pane->SearchOptions = opts;
  // A search that fails leaves an empty list instead of the matches of the previous query.
  pane->SearchMatches = found ? *found : std::vector<ui::FindMatch>{};
  // Must follow the assignment above, because the index is derived from the new matches.
  pane->buildSearchIndex();
}

void App::ShowSidebar() {
  showSidebar();
  persistSidebarLayout();
}

void App::HideSidebar() {
  hideSidebar();
  persistSidebarLayout();
}

void App::ToggleSidebar() {
  if (Sidebar && Sidebar->Visible)
    HideSidebar();
  else
    ShowSidebar();
}

// A width of 0 or less closes the sidebar and leaves DividerPos alone, so the earlier width is
// still there when it reopens.
void App::resizeSidebar(int width) {
  if (width <= 0) {
    hideSidebar();
    return;
  }
  // Showing comes first because showSidebar may reset a narrow divider to 30; the requested width
  // then overrides that.
  if (Sidebar && !Sidebar->Visible) showSidebar();
  if (SplitPanel) SplitPanel->DividerPos = width;
}

void App::SetSidebarWidth(int width) {
  resizeSidebar(width);
  persistSidebarLayout();
}

// A divider below 15 keeps the remembered width: with 40 stored and the divider at 10, 40 stays
// and at most the hidden flag changes. Nothing is written when both values equal those in State.
void App::persistSidebarLayout() {
  bool hidden = !(Sidebar && Sidebar->Visible);
  int width = State.SidebarWidth;
  if (SplitPanel && SplitPanel->DividerPos >= kMinSidebarWidth) width = static_cast<int>(SplitPanel->DividerPos);
  if (hidden == State.SidebarHidden && width == State.SidebarWidth) return;
  saveLayout(
      *this,
      [&](config::State& s) {
        s.SidebarHidden = hidden;
        s.SidebarWidth = width;
      },
      "status.failedToSaveSidebarLayout");
}

void App::ShowPanel(const std::string& id, const std::shared_ptr<widgets::Widget>& w) {
  if (Sidebar) {
    // The panel is chosen before the sidebar opens, since showSidebar reads the active panel to
    // decide which search to highlight.
    Sidebar->SetActivePanel(id);
    if (!Sidebar->Visible) ShowSidebar();
  }
  if (Root && w) Root->SetFocus(w);
}

void App::FocusSidebar() {
  if (Sidebar && !Sidebar->Visible) ShowSidebar();
  if (!Root || !Sidebar) return;
  if (auto w = Sidebar->ActiveWidget()) Root->SetFocus(w);
}

// Writes on each call, without comparing with the stored order as the other layout savers do.
void App::persistSidebarPanelOrder(const std::vector<std::string>& order) {
  saveLayout(*this, [&](config::State& s) { s.SidebarPanelOrder = order; }, "status.failedToSaveSidebarOrder");
}

std::vector<widgets::MenuEntry> App::sidebarMoveMenuItems() const {
  std::vector<widgets::MenuEntry> out;
  if (!Sidebar || Sidebar->ActivePanel.empty()) return out;
  auto ids = Sidebar->PanelIDs();
  size_t i = 0;
  while (i < ids.size() && ids[i] != Sidebar->ActivePanel) i++;
  // An active panel that is not in the list gets no entries. Of three panels the middle one gets
  // both, the outer ones a single entry, and a lone panel none.
  if (i == ids.size()) return out;
  if (i > 0) out.push_back({std::string(i18n::Text("menu.movePanelLeft")), "sidebar.movePanelLeft"});
  if (i + 1 < ids.size()) out.push_back({std::string(i18n::Text("menu.movePanelRight")), "sidebar.movePanelRight"});
  return out;
}

void App::SetPanelPosition(ui::SplitPosition position) {
  if (!ContentSplit || ContentSplit->Position == position) return;
  ContentSplit->Position = position;
  saveLayout(
      *this,
      [&](config::State& s) { s.PanelPosition = position == ui::SplitPosition::Right ? "right" : "bottom"; },
      "status.failedToSavePanelPosition");
}

// Height and width are judged separately: a height of 4 keeps the remembered height while a width
// of 30 in the same call is still taken over.
void App::persistPanelSize() {
  if (!ContentSplit) return;
  int height = State.PanelHeight, width = State.PanelWidth;
  if (ContentSplit->BottomH >= kMinPanelHeight) height = static_cast<int>(ContentSplit->BottomH);
  if (ContentSplit->RightW >= kMinPanelWidth) width = static_cast<int>(ContentSplit->RightW);
  if (height == State.PanelHeight && width == State.PanelWidth) return;
  saveLayout(
      *this,
      [&](config::State& s) {
        s.PanelHeight = height;
        s.PanelWidth = width;
      },
      "status.failedToSavePanelSize");
}

void App::resizePanel(int size) {
  if (!ContentSplit) return;
  // Recorded on the first call of a drag, before ShowBottom changes below; later calls would find
  // the panel already open. finishPanelResize ends the drag and resets both flags.
  if (!panelResizing) {
    panelResizing = true;
    panelResizeFromClosed = !ContentSplit->ShowBottom;
  }
  if (size <= 0) {
    ContentSplit->ShowBottom = false;
    return;
  }
  ContentSplit->ShowBottom = true;
  if (ContentSplit->Position == ui::SplitPosition::Right)
    ContentSplit->RightW = size;
  else
    ContentSplit->BottomH = size;
  fitTerminals();
}

void App::finishPanelResize() {
  bool fromClosed = panelResizeFromClosed;
  panelResizing = false;
  panelResizeFromClosed = false;
  // Starts a terminal if the drag opened a closed panel, left it open and no terminal exists.
  // Waiting for the end avoids starting one for a panel that is dragged shut again.
  if (fromClosed && ContentSplit && ContentSplit->ShowBottom && Terminals.empty() && TerminalPanel) SpawnTerminal();
  persistPanelSize();
}

void App::showTerminalPanel() {
  if (ContentSplit) ContentSplit->ShowBottom = true;
  if (Terminals.empty()) {
    if (TerminalPanel) SpawnTerminal();  // activates and focuses the new terminal
    return;
  }
  if (!BottomPanel) return;
  BottomPanel->SetActivePanel("terminal");
  if (auto w = BottomPanel->PanelWidget("terminal"); w && Root) Root->SetFocus(w);
}

// Saves nothing and starts no terminal. The focus moves on hiding alone, as it may lie inside the
// panel.
void App::ToggleBottomPanel() {
  if (!ContentSplit) return;
  if (!ContentSplit->ShowBottom) {
    ContentSplit->ShowBottom = true;
    return;
  }
  ContentSplit->ShowBottom = false;
  focusEditor();
}

void App::applyMenuBarVisibility(bool visible) {
  if (!RootBox || !MenuBar) return;
  MenuBar->Visible = visible;
  // The column is rebuilt from whichever widgets exist, so the menu bar takes no row while hidden
  // and returns to the top when shown.
  std::vector<widgets::WidgetPtr> children;
  if (visible) children.push_back(MenuBar);
  if (SplitPanel) children.push_back(SplitPanel);
  if (StatusBar) children.push_back(StatusBar);
  RootBox->Children = std::move(children);
  if (visible) return;
  MenuBar->Selected = -1;
  if (Root && Root->Focused.get() == static_cast<widgets::Widget*>(MenuBar.get())) focusEditor();
}

std::string App::menuBarRestoreHint() const {
  if (Reg) {
    // A command that is not registered and one without a shortcut both lead to the command palette
    // hint.
    auto [c, ok] = Reg->Get("menubar.toggle");
    if (ok && !c.Shortcut.empty()) return i18n::Format("menubar.hiddenShortcutHint", {{"shortcut", c.Shortcut}});
  }
  return std::string(i18n::Text("menubar.hiddenPaletteHint"));
}

}  // namespace zuv::app
