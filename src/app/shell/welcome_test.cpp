/*
 * Checks the welcome page from two sides: through an App in a sandboxed window, and on a bare
 * welcomeView drawn onto an in-memory surface. The App tests change the workspace, settings or
 * state, call the method under test, then compare live values with what reached the disk or the
 * tabs. The view tests fill a page with pageWith, and draw must run before positions are read or
 * pointer events sent, since Render sets rowX, rowY and copyX. The six start actions come first,
 * so index 6 is the first folder row.
 */
#include "app/shell/welcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/testing_shell_test.h"
#include "command/command.h"
#include "config/paths.h"
#include "config/settings.h"
#include "config/state.h"
#include "textwidth/textwidth.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// A file that cannot be opened reads as an empty string, so it shows up as a failed comparison
// rather than an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the folder as well as naming it, because the page lists only folders that exist:
// RowsActionsFavouritesAndRecent names two uncreated ones and expects no rows for them.
std::string dirs(const testing::Sandbox& sb, const std::string& rel) {
  std::filesystem::create_directories(sb.Work(rel));
  return sb.Work(rel);
}

TEST(Welcome, TildePath) {
  testing::Sandbox sb;
  std::string home = sb.dir.Join("home");
  struct Case {
    std::string in, want;
  } cases[] = {
      {home + "/src/zuv", "~/src/zuv"},
      {home + "/a/", "~/a"},
      {home, home},
      {home + "2/x", home + "2/x"},  // shares the prefix, not inside
      {"/elsewhere/x", "/elsewhere/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(tildePath(c.in), c.want) << c.in;
}

TEST(Welcome, RecentFoldersPutTheWorkspaceFirstAndWriteOnlyOnChange) {
  testing::Sandbox sb;
  std::vector<std::string> stored;
  // C to L makes ten stored folders, which is also the length the list is held to below.
  for (char c = 'C'; c <= 'L'; c++) stored.push_back(dirs(sb, std::string(1, c)));
  config::State st;
  st.RecentFolders = stored;
  ASSERT_FALSE(config::SaveState(st));
  testing::Window w({});
  App& a = *w.app;
  // Any folder the window opened with would join the list, so the workspace is reduced to exactly
  // A, B and C.
  a.Workspace.Folders.clear();
  for (const char* f : {"A", "B", "C"}) a.Workspace.AddFolder(dirs(sb, f));

  a.RememberRecentFolders();
  // The workspace folders lead, and C is not repeated although it was stored too. Ten entries
  // stay, A and B plus C to J, so K and L fall off the end.
  std::vector<std::string> want{sb.Work("A"), sb.Work("B")};
  want.insert(want.end(), stored.begin(), stored.begin() + 8);
  EXPECT_EQ(config::LoadState().RecentFolders, want);
  EXPECT_EQ(a.State.RecentFolders, want);

  // The same folders again: nothing is written (a rewrite would change the bytes).
  auto statePath = *config::ConfigFilePath("state.json");
  // Trailing blank lines leave the meaning of the JSON unchanged, so the stored list still
  // compares equal and only a rewrite would remove them.
  std::string text = readFile(statePath) + "\n\n";
  std::ofstream(statePath) << text;
  a.RememberRecentFolders();
  EXPECT_EQ(readFile(statePath), text);

  // Switched off: the list is emptied at the next change.
  a.Settings.Welcome.RecentFolders = false;
  a.RememberRecentFolders();
  EXPECT_TRUE(config::LoadState().RecentFolders.empty());
  EXPECT_TRUE(a.State.RecentFolders.empty());

  // And whenever the settings are applied while it is off; the page loses its section.
  st.RecentFolders = stored;
  // The list is put back on disk and in memory, so its being empty after ApplySettings is the work
  // of that call.
  ASSERT_FALSE(config::SaveState(st));
  a.State.RecentFolders = stored;
  // With the option unset the section is still shown: six start actions and ten stored folders
  // make 16 rows.
  a.Settings.Welcome.RecentFolders = std::nullopt;
  a.ShowWelcome();
  ASSERT_EQ(a.welcomeView->items.size(), 16u);
  // The switch is made on a copy, so a.Settings still holds the old value when ApplySettings runs.
  // The open view's rows are rebuilt, leaving the six start actions.
  auto off = a.Settings;
  off.Welcome.RecentFolders = false;
  a.ApplySettings(off);
  EXPECT_TRUE(config::LoadState().RecentFolders.empty());
  EXPECT_EQ(a.welcomeView->items.size(), 6u);
}

TEST(Welcome, FavouritesAreWrittenAloneIntoTheSettingsFile) {
  testing::Sandbox sb;
  std::string settings = sb.dir.Join("config/settings.json");
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(settings) << R"({"editor": {"tabSize": 8}})";
  std::string proj = sb.dir.Join("home/proj");
  std::filesystem::create_directories(proj);
  testing::Window w({});
  App& a = *w.app;
  a.Settings.Editor.TabSize = 2;  // a live change that must not reach the file

  a.addFavorite(proj);
  // Read back from disk, the favourite is there in its ~/ form while tabSize is still 8, not the
  // live 2. Writing out the whole of a.Settings would fail here.
  auto read = config::ReadSettingsFile(settings);
  ASSERT_FALSE(read.error) << read.error.message();
  EXPECT_EQ(read.settings.Welcome.Favorites, std::vector<std::string>{"~/proj"});
  EXPECT_EQ(read.settings.Editor.TabSize, 8);
  EXPECT_EQ(a.Settings.Welcome.Favorites, std::vector<std::string>{"~/proj"});
  EXPECT_EQ(a.Status.Notification, "Added proj to favorites");
  // The stored ~/proj is found from the absolute path, even with a trailing slash.
  EXPECT_EQ(a.favoriteIndex(proj + "/"), 0);

  a.addFavorite(proj);
  EXPECT_EQ(a.Status.Notification, "proj is already a favorite");
  EXPECT_EQ(a.Settings.Welcome.Favorites.size(), 1u);

  a.removeFavorite(0);
  EXPECT_TRUE(config::ReadSettingsFile(settings).settings.Welcome.Favorites.empty());
  EXPECT_EQ(a.Status.Notification, "Removed proj from favorites");

  // A broken file is left alone and the live list does not change.
  std::ofstream(settings) << "{broken";
  // The list is empty after the removal, so an add that changed it before the failed save would
  // leave an entry behind.
  a.addFavorite(proj);
  EXPECT_EQ(readFile(settings), "{broken");
  EXPECT_TRUE(a.Settings.Welcome.Favorites.empty());
  // rfind at position 0 tests for a prefix; the reason that follows it is not pinned down.
  EXPECT_EQ(a.Status.Notification.rfind("Failed to save favorites: ", 0), 0u) << a.Status.Notification;
}

TEST(Welcome, AddFavoriteOffersOnlyFoldersThatAreNotFavourites) {
  testing::Sandbox sb;
  testing::Window w({});
  App& a = *w.app;
  a.Workspace.Folders.clear();
  a.AddFavorite();
  EXPECT_EQ(a.Status.Notification, "No open folder to add to favorites");
  a.RemoveFavorite();
  EXPECT_EQ(a.Status.Notification, "No favorites");

  a.Workspace.AddFolder(dirs(sb, "one"));
  a.Workspace.AddFolder(dirs(sb, "two"));
  // With one already a favourite, two is the only candidate left, and the overlay check below
  // confirms that no choice was asked for.
  a.Settings.Welcome.Favorites = {sb.Work("one")};
  a.AddFavorite();  // a single candidate is added at once
  EXPECT_EQ(a.Settings.Welcome.Favorites, (std::vector<std::string>{sb.Work("one"), sb.Work("two")}));
  EXPECT_FALSE(a.Root->HasOverlay());

  // The explorer's context row wins.
  a.ExplorerContextNode = std::make_shared<widgets::TreeNode>();
  // Two favourites exist, so the node's ID decides which one goes. The call also clears the node,
  // so a later command does not act on an old row.
  a.ExplorerContextNode->ID = sb.Work("one");
  a.RemoveFavorite();
  EXPECT_EQ(a.Settings.Welcome.Favorites, std::vector<std::string>{sb.Work("two")});
  EXPECT_EQ(a.ExplorerContextNode, nullptr);
}

TEST(Welcome, RowsActionsFavouritesAndRecent) {
  testing::Sandbox sb;
  testing::Window w({});
  App& a = *w.app;
  command::Registry reg;
  // This registry holds just file.new, so the other start actions have no command behind them.
  a.Reg = &reg;
  int newFiles = 0;
  reg.Register({"file.new", "New File", "Ctrl+N", {}, [&] { newFiles++; }, false});
  std::string fav = dirs(sb, "fav"), recent = dirs(sb, "recent");
  // Neither gone nor missing is created on disk, and fav is in both lists. Six start actions, one
  // favourite and one recent folder make the 8 rows below; fav is not repeated under Recent.
  a.Settings.Welcome.Favorites = {fav, sb.Work("gone")};
  a.State.RecentFolders = {fav, sb.Work("missing"), recent};

  auto rows = a.welcomeItems();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].label, "Open Folder\u2026");
  EXPECT_EQ(rows[0].detail, "");  // not registered: listed, no shortcut, runs nothing
  rows[0].run();
  EXPECT_EQ(rows[2].label, "New File");
  EXPECT_EQ(rows[2].detail, "Ctrl+N");
  rows[2].run();
  EXPECT_EQ(newFiles, 1);
  EXPECT_FALSE(rows[2].copy);
  EXPECT_EQ(rows[5].label, "Command Palette");
  EXPECT_EQ(rows[6].section, "Favorites");
  EXPECT_EQ(rows[6].label, "fav");
  EXPECT_EQ(rows[6].detail, fav);
  EXPECT_FALSE(rows[6].tight);
  EXPECT_EQ(rows[7].section, "Recent");
  EXPECT_EQ(rows[7].label, "recent");
  std::string opened;
  // The hook records the path instead of opening it, showing that the row hands over the full path
  // and not its label.
  a.viewHooks.openFolderPath = [&](const std::string& p) { opened = p; };
  rows[7].run();
  EXPECT_EQ(opened, recent);

  a.Settings.Welcome.RecentFolders = false;
  EXPECT_EQ(a.welcomeItems().size(), 7u);
}

TEST(Welcome, PageReplacesABlankTabAndEndsTheEmptyStateOnASecondTab) {
  testing::Sandbox sb;
  {
    // Each block has its own window, because the second case needs a fresh editor to put text
    // into.
    testing::Window w({});
    App& a = *w.app;
    ASSERT_TRUE(a.editorIsBlank());
    a.ShowEmptyState();
    ASSERT_EQ(a.EditorGroup->TabCount(), 1);
    EXPECT_EQ(a.EditorGroup->PluginTabKey(0), "welcome");
    EXPECT_EQ(a.EditorGroup->EmptyStateID, "welcome");
    EXPECT_TRUE(a.welcomeIsEmptyState);
    EXPECT_FALSE(a.Sidebar->Visible);
    ASSERT_TRUE(a.welcomeView);
    EXPECT_EQ(a.welcomeView->note, "Right-click a folder in the Explorer to add it to favorites");

    // Shown again: the same tab.
    a.ShowWelcome();
    EXPECT_EQ(a.EditorGroup->TabCount(), 1);

    a.SyncEmptyState();
    EXPECT_TRUE(a.welcomeIsEmptyState);
    // With a second tab open the page is no longer the empty state, so SyncEmptyState closes it.
    // The tab left has no plugin key: it is the new file.
    a.EditorGroup->NewFile();
    a.SyncEmptyState();
    EXPECT_FALSE(a.welcomeIsEmptyState);
    EXPECT_EQ(a.EditorGroup->TabCount(), 1);
    EXPECT_EQ(a.EditorGroup->PluginTabKey(0), "");
  }
  {
    testing::Window w({});
    App& a = *w.app;
    // One inserted line stops the tab counting as blank, so the page opens beside the draft
    // instead of replacing it.
    a.EditorGroup->activeTab()->Buf->InsertLine(0, "draft");
    EXPECT_FALSE(a.editorIsBlank());
    a.ShowWelcome();
    EXPECT_EQ(a.EditorGroup->TabCount(), 2);
  }
}

// A view filled with the six start actions and `folders` recent rows.
std::shared_ptr<welcomeView> pageWith(int folders, bool copy = true) {
  auto v = std::make_shared<welcomeView>();
  auto text = initWelcomeText();
  v->banners = text.banners;
  v->tagline = text.tagline;
  for (const auto& act : text.actions) v->items.push_back({act.label, "", "", false, [] {}, nullptr});
  for (int i = 0; i < folders; i++) {
    // Only the first folder row names the section. The others leave it empty and are tight, which
    // is how rows belong to the heading above them.
    welcomeItem it{"dir" + std::to_string(i + 1), "~/dir" + std::to_string(i + 1), i == 0 ? "Recent" : "", i > 0,
                   [] {}, nullptr};
    if (copy) it.copy = [] {};
    v->items.push_back(std::move(it));
  }
  return v;
}

// Besides returning the screen, this leaves the row positions in the view. They match surface
// coordinates because the surface starts at 0, 0.
std::string draw(welcomeView& v, int w, int h) {
  widgets::VirtualSurface s(w, h);
  v.SetRect({0, 0, w, h});
  v.Render(s);
  std::string out;
  for (int y = 0; y < h; y++) out += s.RowText(y) + "\n";
  return out;
}

TEST(WelcomeView, BannerGivesWayToTheWidth) {
  auto text = initWelcomeText();
  ASSERT_EQ(text.banners.size(), 3u);
  EXPECT_EQ(text.banners[0].size(), 6u);
  EXPECT_EQ(text.banners[1].size(), 3u);
  for (const auto& line : text.banners[0]) EXPECT_EQ(textwidth::String(line), 27) << line;
  for (const auto& line : text.banners[1]) EXPECT_EQ(textwidth::String(line), 11) << line;

  // The widths sit at the limits: 27 columns just hold the large banner, 26 do not, and 10 are one
  // short of the 11-column one. The height of 40 leaves width as the only constraint.
  struct Case {
    int width;
    std::string want, not_;
  } cases[] = {
      {27, text.banners[0][0], ""},
      {26, text.banners[1][0], text.banners[0][0]},
      {10, "ZUV Editor", text.banners[1][0]},
  };
  for (const auto& c : cases) {
    auto v = pageWith(0);
    std::string screen = draw(*v, c.width, 40);
    EXPECT_NE(screen.find(c.want), std::string::npos) << c.width << "\n" << screen;
    if (!c.not_.empty()) {
      EXPECT_EQ(screen.find(c.not_), std::string::npos) << c.width << "\n" << screen;
    }
  }
}

TEST(WelcomeView, Layout) {
  // The first banner is five columns wide and the title one, so a width of 4 rules out the first
  // and keeps the second.
  std::vector<std::vector<std::string>> banners{{"BBBBB", "BBBBB"}, {"T"}};
  struct Case {
    int64_t w, h, n, t, s;
    int banner, gap;
    bool hint;
    int64_t top, total;
  } cases[] = {
      // 1 + 2 + 6 + 5 + 0 + 1 + 2 = 17, hint 19.
      {40, 40, 6, 0, 0, 0, 1, true, 10, 19},
      {40, 18, 6, 0, 0, 0, 1, false, 0, 17},
      // Too narrow for the first: the one-line title, 1 + 1 + 6 + 5 + 1 = 14.
      {4, 40, 6, 0, 0, 1, 1, true, 12, 16},
      // Spacing goes before the banner: gap 0 gives 0 + 2 + 6 + 0 + 1 + 2 = 11.
      {40, 12, 6, 0, 0, 0, 0, false, 0, 11},
      // Nothing fits.
      {40, 3, 6, 0, 0, -1, 0, false, 0, 3},
  };
  // The top is half the spare rows, rounded down: (40 - 19) / 2 = 10 and (18 - 17) / 2 = 0. In the
  // last case even the title without spacing needs 1 + 6 + 1 = 8 rows, more than the 3 there are.
  for (const auto& c : cases) {
    auto r = layoutWelcome(c.w, c.h, c.n, c.t, c.s, banners);
    EXPECT_EQ(r.banner, c.banner) << c.w << "x" << c.h;
    EXPECT_EQ(r.gap, c.gap) << c.w << "x" << c.h;
    EXPECT_EQ(r.hint, c.hint) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.total, c.total) << c.w << "x" << c.h;
  }
}

TEST(WelcomeView, ManyFoldersAreCutOnlyAsFarAsNeededAndScroll) {
  auto v = pageWith(20);
  v->note = "note";
  std::string screen = draw(*v, 80, 40);
  int drawn = 0;
  // Twelve is the most that keeps the large banner, the spacing and the hint. With 18 rows in all,
  // 1 + 6 + 18 + 6 + 4 + 1 + 2 = 38, and the hint's 2 bring it to exactly 40; the 4 is for the
  // Recent heading and the note.
  for (size_t i = 6; i < v->items.size(); i++) drawn += v->rowY[i] >= 0;
  EXPECT_EQ(drawn, 12) << screen;
  EXPECT_NE(screen.find(initWelcomeText().banners[0][0]), std::string::npos) << screen;
  EXPECT_NE(screen.find("Recent  1\u201312 of 20"), std::string::npos) << screen;
  EXPECT_NE(screen.find("enter open"), std::string::npos) << screen;

  // Moving the selection past the window scrolls it.
  v->selected = 6 + 14;
  screen = draw(*v, 80, 40);
  EXPECT_EQ(v->secOff, 3);
  EXPECT_NE(screen.find("Recent  4\u201315 of 20"), std::string::npos) << screen;
  EXPECT_EQ(v->rowY[6 + 2], -1);
  EXPECT_GE(v->rowY[6 + 3], 0);
}

TEST(WelcomeView, SectionHeadingRange) {
  auto v = pageWith(20);
  v->items.push_back({"x", "", "Other", false, [] {}, nullptr});
  // The section starts at row 6, so rows 9 to 14 are its 4th to 9th; the upper bound is exclusive.
  EXPECT_EQ(v->sectionHeading(6 + 5, 6 + 3, 6 + 9), "Recent  4\u20139 of 20");
  EXPECT_EQ(v->sectionHeading(6 + 5, 6, 6 + 20), "Recent");
  EXPECT_EQ(v->sectionHeading(26, 6, 27), "Other");
}

TEST(WelcomeView, TooSmallForABannerTheListScrolls) {
  auto v = pageWith(10, false);
  v->note = "note";
  // Five screen rows ending at the selection show items 8 to 12, which are dir3 to dir7. Headings,
  // note and hint are dropped to leave the height to the rows.
  v->selected = 12;
  std::string screen = draw(*v, 40, 5);
  EXPECT_EQ(screen.find("note"), std::string::npos);
  EXPECT_EQ(screen.find("Recent"), std::string::npos);
  EXPECT_EQ(screen.find("select"), std::string::npos);
  EXPECT_NE(screen.find("dir7"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("dir2 "), std::string::npos) << screen;
}

TEST(WelcomeView, KeysWheelAndPointer) {
  auto v = pageWith(2);
  std::vector<std::string> ran;
  v->items[0].run = [&] { ran.push_back("open"); };
  v->items[6].run = [&] { ran.push_back("run6"); };
  v->items[6].copy = [&] { ran.push_back("copy6"); };
  v->items[7].run = [&] { ran.push_back("run7"); };
  // Pointer events are matched against the last drawn positions, so the page has to be drawn
  // first.
  draw(*v, 80, 40);
  using widgets::testing::Key;
  auto n = static_cast<int64_t>(v->items.size());

  v->HandleEvent(Key(tui::KeyUp));
  EXPECT_EQ(v->selected, n - 1);
  v->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(v->selected, 0);
  EXPECT_EQ(v->HandleEvent(Key(tui::KeyRune, "c")), widgets::EventNotHandled);  // a start action cannot copy
  v->HandleEvent(Key(tui::KeyEnter));
  v->HandleEvent(Key(tui::KeyEnd));
  EXPECT_EQ(v->selected, n - 1);
  // The wheel stops at the ends where the arrow keys wrap, and it works even at 0, 0, outside the
  // row column.
  v->HandleEvent(tui::MouseEvent{0, 0, tui::WheelDown});
  EXPECT_EQ(v->selected, n - 1);
  v->HandleEvent(Key(tui::KeyHome));
  v->HandleEvent(tui::MouseEvent{0, 0, tui::WheelUp});
  EXPECT_EQ(v->selected, 0);

  // A press runs; dragging over other rows only selects them.
  int64_t x = v->rowX + 3;
  v->HandleEvent(tui::MouseEvent{static_cast<int>(x), static_cast<int>(v->rowY[6]), tui::ButtonPrimary});
  // The button is still down from the previous event, so this counts as a drag: row 7 is selected
  // but run7 never appears in the result.
  v->HandleEvent(tui::MouseEvent{static_cast<int>(x), static_cast<int>(v->rowY[7]), tui::ButtonPrimary});
  EXPECT_EQ(v->selected, 7);
  // Without this release the next press would be taken for more of the same drag and would copy
  // nothing.
  v->HandleEvent(tui::MouseEvent{static_cast<int>(x), static_cast<int>(v->rowY[7]), tui::ButtonNone});
  // The copy marker copies instead of opening.
  v->HandleEvent(tui::MouseEvent{static_cast<int>(v->copyX), static_cast<int>(v->rowY[6]), tui::ButtonPrimary});
  v->HandleEvent(tui::MouseEvent{static_cast<int>(v->copyX), static_cast<int>(v->rowY[6]), tui::ButtonNone});
  // The pointer left row 6 selected, so the key copies that row a second time.
  v->HandleEvent(Key(tui::KeyRune, "c"));
  EXPECT_EQ(ran, (std::vector<std::string>{"open", "run6", "copy6", "copy6"}));
  // Outside the row column nothing is handled.
  EXPECT_EQ(v->HandleEvent(tui::MouseEvent{0, static_cast<int>(v->rowY[6]), tui::ButtonNone}), widgets::EventNotHandled);
}

}  // namespace
}  // namespace zuv::app
