// The welcome page's rows and tab, the empty state, favourite folders (in the settings
// file) and recent folders (in state.json).
#include "app/shell/welcome.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/shell/app.h"
#include "command/command.h"
#include "config/fileio.h"
#include "config/paths.h"
#include "config/settings.h"
#include "config/state.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/select.h"
#include "workspace/workspace.h"

namespace zuv::app {

namespace fs = std::filesystem;

namespace {

std::string t(std::string_view key) { return std::string(i18n::Text(key)); }

// The name shown for a folder: "/home/u/proj/" gives "proj", and a path without a slash comes back
// unchanged.
std::string lastElement(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The absolute, lexically normal form; "" when it cannot be made.
std::string absolute(const std::string& path) {
  if (path.empty()) return "";
  std::error_code ec;
  auto a = fs::absolute(path, ec);
  if (ec) return "";
  // Works on the text alone and follows no links: "/a/b/../c/" becomes "/a/c/", and the loop below
  // then drops the last slash. Without that step two spellings of one folder would not compare
  // equal in favoriteIndex.
  std::string s = a.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Shortens a path below the home folder: with home "/home/u", "/home/u/proj" becomes "~/proj". The
// prefix ends in a slash, so "/home/user2" does not match. The home folder itself, paths outside
// it and paths that cannot be resolved come back as given.
std::string tildePath(const std::string& path) {
  std::string home = config::HomeDir();
  if (home.empty()) return path;
  std::string h = absolute(home), p = absolute(path);
  if (h.empty() || p.empty() || p == h) return path;
  std::string prefix = h == "/" ? "/" : h + "/";
  if (p.rfind(prefix, 0) != 0) return path;
  return "~/" + p.substr(prefix.size());
}

// Looks up the page's fixed texts once; callers test ready and build them again only while it is
// false.
welcomeText initWelcomeText() {
  welcomeText w;
  w.ready = true;
  // Each action pairs a label with a command ID. welcomeItems uses the ID to find the shortcut and
  // to run the command, so the two must stay in step.
  w.actions = {
      {t("welcome.openFolder"), "workspace.openFolder"}, {t("welcome.cloneRepository"), "workspace.clone"},
      {t("general.newFile"), "file.new"},                {t("welcome.openWorkspace"), "workspace.open"},
      {t("general.settings"), "settings.openUI"},         {t("welcome.commandPalette"), "command.palette"},
  };
  w.favoritesHint = t("welcome.favoritesHint");
  // The same title at three sizes, in this order: six rows, three rows, and one line of plain
  // text.
  w.banners = {
      {
          "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2557 \u2588\u2588\u2557   \u2588\u2588\u2557\u2588\u2588\u2557   "
          "\u2588\u2588\u2557",
          "\u255A\u2550\u2550\u2588\u2588\u2588\u2554\u255D \u2588\u2588\u2551   \u2588\u2588\u2551\u2588\u2588\u2551   "
          "\u2588\u2588\u2551",
          "  \u2588\u2588\u2588\u2554\u255D  \u2588\u2588\u2551   \u2588\u2588\u2551\u2588\u2588\u2551   \u2588\u2588\u2551",
          " \u2588\u2588\u2588\u2554\u255D   \u2588\u2588\u2551   \u2588\u2588\u2551\u255A\u2588\u2588\u2557 \u2588\u2588\u2554\u255D",
          "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2557 \u255A\u2588\u2588\u2588\u2588\u2588\u2588\u2554\u255D "
          "\u255A\u2588\u2588\u2588\u2588\u2554\u255D ",
          "\u255A\u2550\u2550\u2550\u2550\u2550\u2550\u255D  \u255A\u2550\u2550\u2550\u2550\u2550\u255D   "
          "\u255A\u2550\u2550\u2550\u255D  ",
      },
      {
          "\u257A\u2501\u2513 \u257B \u257B \u257B \u257B",
          "\u250F\u2501\u251B \u2503 \u2503 \u2572 \u2571",
          "\u2517\u2501\u2578 \u2517\u2501\u251B  \u2579 ",
      },
      {t("welcome.zuvEditor")},
  };
  w.tagline = t("welcome.zonalUtilityVault");
  return w;
}

// Brings an existing welcome tab to the front, or else builds a new view and opens it. The view
// must be set before refreshWelcome, which does nothing without one.
void App::ShowWelcome() {
  if (!EditorGroup) return;
  if (EditorGroup->FocusPluginTab("welcome")) {
    focusEditor();
    return;
  }
  if (!welcomeTexts.ready) welcomeTexts = initWelcomeText();
  // The type needs its namespace here because the member of the same name hides it.
  welcomeView = std::make_shared<app::welcomeView>();
  welcomeView->banners = welcomeTexts.banners;
  welcomeView->tagline = welcomeTexts.tagline;
  refreshWelcome();
  auto adapter = ui::NewWidgetAdapter(welcomeView);
  // Must be asked before the page opens: afterwards there are two tabs and editorIsBlank would
  // answer false. The answer decides whether the untouched empty tab is closed, so a tab with
  // content is kept.
  bool blank = editorIsBlank();
  EditorGroup->OpenPluginTab("welcome", t("welcome.welcome"), adapter);
  if (blank) EditorGroup->CloseOtherTabs();
  focusEditor();
  adapter->SetFocused(true);
}

void App::refreshWelcome() {
  if (!welcomeView) return;
  if (!welcomeTexts.ready) welcomeTexts = initWelcomeText();
  welcomeView->items = welcomeItems();
  // The hint stays unless a row carries the favourites heading, which happens only when at least
  // one favourite folder exists on disk.
  welcomeView->note = welcomeTexts.favoritesHint;
  std::string favorites = t("general.favorites");
  for (const auto& it : welcomeView->items) {
    if (it.section == favorites) welcomeView->note.clear();
  }
  // Signed arithmetic keeps an empty list from wrapping around: last is then -1 and the selection
  // ends at 0. When 10 rows shrink to 8, a selection of 9 moves to 7.
  auto last = static_cast<int64_t>(welcomeView->items.size()) - 1;
  welcomeView->selected = std::max<int64_t>(std::min(welcomeView->selected, last), 0);
}

// Builds the rows in display order: actions, favourites, recent folders. The callbacks hold copies
// of their IDs and paths, so they stay valid after the lists they came from change; they do rely
// on the App outliving them.
std::vector<welcomeItem> App::welcomeItems() {
  if (!welcomeTexts.ready) welcomeTexts = initWelcomeText();
  App* a = this;
  std::vector<welcomeItem> out;
  for (const auto& action : welcomeTexts.actions) {
    welcomeItem it;
    it.label = action.label;
    if (Reg) {
      // An unregistered command still gets a row, just without a shortcut.
      auto [c, ok] = Reg->Get(action.command);
      if (ok) it.detail = c.Shortcut;
    }
    it.run = [a, id = action.command] {
      if (a->Reg) a->Reg->Execute(id);
    };
    out.push_back(std::move(it));
  }
  // Rows start out tight and without a heading; the loops below give the first row of each section
  // its heading and clear tight.
  auto folderRow = [a](const std::string& abs, std::string detail) {
    welcomeItem it;
    it.label = lastElement(abs);
    it.detail = std::move(detail);
    it.tight = true;
    it.run = [a, abs] {
      if (a->viewHooks.openFolderPath) a->viewHooks.openFolderPath(abs);
    };
    it.copy = [a, abs] {
      if (a->viewHooks.copyAbsolutePath) a->viewHooks.copyAbsolutePath(abs);
    };
    return it;
  };
  bool firstRow = true;
  for (const auto& f : favoriteDirs()) {
    // The row shows the entry as written in the settings but opens and copies the resolved path.
    auto it = folderRow(f.abs, f.path);
    if (firstRow) {
      it.section = t("general.favorites");
      it.tight = false;
      firstRow = false;
    }
    out.push_back(std::move(it));
  }
  if (!Settings.Welcome.IsRecentFoldersEnabled()) return out;
  firstRow = true;
  for (const auto& p : State.RecentFolders) {
    // A folder that is already a favourite is not listed twice, and one that is gone is skipped.
    // Neither is removed from the remembered list, so a folder that comes back shows up again.
    if (favoriteIndex(p) >= 0 || !isDirectory(p)) continue;
    auto it = folderRow(p, tildePath(p));
    if (firstRow) {
      it.section = t("welcome.recent");
      it.tight = false;
      firstRow = false;
    }
    out.push_back(std::move(it));
  }
  return out;
}

// True for a single, clean, empty text tab with no file behind it. ShowWelcome closes such a tab,
// so any looser test here could lose something the user opened.
bool App::editorIsBlank() const {
  if (!EditorGroup || EditorGroup->TabCount() != 1) return false;
  const auto* tab = EditorGroup->activeTab();
  if (!tab || tab != &EditorGroup->tabs.front() || tab->Content || !tab->Buf) return false;
  // A tab with a real file is not blank even when that file is empty.
  if (!tab->Virtual && !tab->FilePath.empty()) return false;
  if (tab->Buf->Dirty) return false;
  const auto& lines = tab->Buf->Lines();
  // An empty text may be held as no lines or as one empty line.
  return lines.empty() || (lines.size() == 1 && lines[0].empty());
}

void App::ShowEmptyState() {
  ShowWelcome();
  if (EditorGroup) EditorGroup->EmptyStateID = "welcome";
  welcomeIsEmptyState = true;
  welcomeWhenEmpty = true;
  hideSidebar();
}

// The welcome page counts as a tab itself, so a count of two means something else was opened and
// the page can go. A page the user asked for has no welcomeIsEmptyState flag and stays.
void App::SyncEmptyState() {
  if (welcomeIsEmptyState && EditorGroup && EditorGroup->TabCount() > 1) closeWelcome();
}

void App::closeWelcome() {
  // Cleared even without a group, so later SyncEmptyState calls stop at the flag. welcomeWhenEmpty
  // is left as it is.
  welcomeIsEmptyState = false;
  if (!EditorGroup) return;
  EditorGroup->EmptyStateID.clear();
  EditorGroup->ClosePluginTab("welcome");
}

// Leaves out entries that do not resolve to an existing folder, so a position in this list is not
// an index into the settings; use favoriteIndex for that.
std::vector<favoriteDir> App::favoriteDirs() const {
  std::vector<favoriteDir> out;
  for (const auto& entry : Settings.Welcome.Favorites) {
    std::string abs = absolute(workspace::ExpandPath(entry));
    if (abs.empty() || !isDirectory(abs)) continue;
    out.push_back({entry, abs});
  }
  return out;
}

// Returns the index in the settings list, or -1. Both sides are compared in absolute form, so
// "~/proj" matches its full path, and entries whose folder is gone still count and can be removed.
int App::favoriteIndex(const std::string& path) const {
  std::string want = absolute(path);
  const auto& favs = Settings.Welcome.Favorites;
  for (size_t i = 0; i < favs.size(); i++) {
    std::string abs = absolute(workspace::ExpandPath(favs[i]));
    if (!abs.empty() && abs == want) return static_cast<int>(i);
  }
  return -1;
}

void App::AddFavorite() {
  // A folder taken from the explorer's context goes first and skips the dialog.
  if (std::string node = takeExplorerContextPath(); !node.empty()) {
    addFavorite(node);
    return;
  }
  std::vector<widgets::SelectItem> choices;
  for (const auto& p : Workspace.Paths()) {
    if (favoriteIndex(p) < 0) choices.push_back({p, lastElement(p)});
  }
  if (choices.empty()) {
    statusMessage(t("status.noOpenFolderToAddToFavorites"), view::NotifyWarning);
    return;
  }
  // With a single candidate there is nothing to choose, so it is added directly.
  if (choices.size() == 1) {
    addFavorite(choices.front().ID);
    return;
  }
  App* a = this;
  ShowSelectDialog(
      t("welcome.addToFavorites"), choices, [a](const std::string& id) { a->addFavorite(id); }, nullptr);
}

void App::RemoveFavorite() {
  if (std::string node = takeExplorerContextPath(); !node.empty()) {
    // A context folder that is not a favourite ends the command without a message.
    if (int i = favoriteIndex(node); i >= 0) removeFavorite(i);
    return;
  }
  const auto& favs = Settings.Welcome.Favorites;
  if (favs.empty()) {
    statusMessage(t("status.noFavorites"), view::NotifyWarning);
    return;
  }
  std::vector<widgets::SelectItem> choices;
  // The ID is the index and not the text, so two equal entries remain separate choices.
  for (size_t i = 0; i < favs.size(); i++) choices.push_back({std::to_string(i), favs[i]});
  App* a = this;
  ShowSelectDialog(
      t("welcome.removeFromFavorites"), choices,
      [a](const std::string& id) {
        int i = -1;
        // The whole ID must parse as a number. The range is checked again below because the list
        // may have changed while the dialog was open.
        auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), i);
        if (ec != std::errc() || end != id.data() + id.size()) return;
        if (i < 0 || i >= static_cast<int>(a->Settings.Welcome.Favorites.size())) return;
        a->removeFavorite(i);
      },
      nullptr);
}

void App::addFavorite(const std::string& path) {
  if (favoriteIndex(path) >= 0) {
    statusMessage(i18n::Format("status.isAlreadyAFavorite", {{"filename", lastElement(path)}}), view::NotifyInfo);
    return;
  }
  auto list = Settings.Welcome.Favorites;
  // Works on a copy; the live settings change in saveFavorites, after its checks have passed. The
  // entry is stored in short form, such as "~/proj".
  list.push_back(tildePath(absolute(path)));
  saveFavorites(list, i18n::Format("welcome.addedToFavorites", {{"filename", lastElement(path)}}));
}

void App::removeFavorite(int index) {
  auto list = Settings.Welcome.Favorites;
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  // The name is taken before the erase, while the index still points at the entry.
  std::string name = lastElement(list[static_cast<size_t>(index)]);
  list.erase(list.begin() + index);
  saveFavorites(list, i18n::Format("welcome.removedFromFavorites", {{"name", name}}));
}

// Reads the settings file afresh and replaces just the favourites, so other values in the file are
// kept instead of being overwritten from memory.
void App::saveFavorites(const std::vector<std::string>& list, const std::string& success) {
  std::string path = settingsFile;
  if (path.empty()) {
    auto p = config::ConfigFilePath("settings.json");
    if (!p) {
      StatusError(i18n::Format("status.failedToSaveFavorites", {{"error", p.error().message()}}));
      return;
    }
    path = *p;
  }
  auto read = config::ReadSettingsFile(path);
  // A file that does not exist yet is fine and gets created by the save. Any other read error
  // stops here, before a file that could not be read is replaced.
  if (read.error && !config::IsNotExist(read.error)) {
    StatusError(i18n::Format("status.failedToSaveFavorites", {{"error", read.error.message()}}));
    return;
  }
  config::Settings next = read.settings;
  next.Welcome.Favorites = list;
  // The welcome page's buttons change the setting as its commands do.
  if (auto err = settingsRefusal(next)) {
    StatusError(i18n::Format("status.failedToSaveFavorites", {{"error", err.message()}}));
    return;
  }
  // Memory and page change before the write, so when the write fails the new list still holds for
  // this session and the user sees the error.
  Settings.Welcome.Favorites = list;
  refreshWelcome();
  if (auto err = config::SaveSettingsFile(path, next)) {
    StatusError(i18n::Format("status.failedToSaveFavorites", {{"error", err.message()}}));
    return;
  }
  statusMessage(success, view::NotifyInfo);
}

void App::RememberRecentFolders() {
  if (!Settings.Welcome.IsRecentFoldersEnabled()) {
    clearRecentFolders();
    return;
  }
  auto folders = Workspace.Paths();
  // Closing the last folder leaves the remembered list alone.
  if (folders.empty()) return;
  config::State cur = config::LoadState();
  std::vector<std::string> next;
  // Keeps the first ten distinct paths. Open folders are added first: with C open and A, B, C
  // saved, the result is C, A, B. When ten others are saved, a new folder pushes out the last one.
  auto add = [&](const std::string& p) {
    if (next.size() < 10 && std::find(next.begin(), next.end(), p) == next.end()) next.push_back(p);
  };
  for (const auto& p : folders) add(p);
  for (const auto& p : cur.RecentFolders) add(p);
  State.RecentFolders = next;
  // Memory is already up to date at this point; an unchanged list costs no write.
  if (next == cur.RecentFolders) return;
  cur.RecentFolders = next;
  if (auto err = config::SaveState(cur))
    StatusError(i18n::Format("status.failedToSaveRecentFolders", {{"error", err.message()}}));
}

void App::clearRecentFolders() {
  State.RecentFolders.clear();
  // The state is loaded from disk so its other values survive the save, and nothing is written
  // when the saved list is already empty.
  config::State cur = config::LoadState();
  if (cur.RecentFolders.empty()) return;
  cur.RecentFolders.clear();
  if (auto err = config::SaveState(cur))
    StatusError(i18n::Format("status.failedToClearRecentFolders", {{"error", err.message()}}));
}

void wireWelcome(App& app) {
  // The hooks keep this pointer, so the App must stay at its address for as long as they can be
  // called.
  App* a = &app;
  app.workspaceHooks.RememberRecentFolders = [a] { a->RememberRecentFolders(); };
  app.workspaceHooks.EditorIsBlank = [a] { return a->editorIsBlank(); };
  app.workspaceHooks.ShowEmptyState = [a] { a->ShowEmptyState(); };
  app.hooks.SyncEmptyState = [a] { a->SyncEmptyState(); };
}

}  // namespace zuv::app
