/*
 * Drives the tab strip without a terminal: each test fills a bar with tabs, renders it into a
 * three-row cell grid and checks cells, counters or callbacks. Pointer positions are mostly worked
 * out from TabSpans(), the layout of the last frame, so a frame has to be rendered before events
 * are sent. Caching tests compare a long-lived bar with a new one holding the same tabs, which
 * shows stale state as a difference. Icon settings are global to the process, so tests that call
 * icons::Configure put the defaults back at their end.
 */
#include "ui/workbench/tabbar_widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "base/text.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/surface/fileicon.h"
#include "ui/surface/counting_test.h"
#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"

namespace zuv::ui {
namespace {

using testing::Mouse;

// ID stays empty, so the name is what identifies the tab when a list is replaced during a drag.
// Closable is set, but an inactive tab still gets no room for a close button.
Tab tab(std::string name, bool active = false) {
  Tab t;
  t.Name = std::move(name);
  t.Active = active;
  t.Closable = true;
  return t;
}

// Keeps one bar across frames and its latest output, so labels, spans and scroll position carry
// over from one render() to the next.
struct Strip {
  std::shared_ptr<TabBarWidget> bar = NewTabBarWidget(std::nullopt);
  CellGrid grid;
  int64_t w;
  // Members are initialised in declaration order, grid before w, so the grid is sized from the
  // parameter and not from w.
  explicit Strip(int64_t width) : grid(NewCellGrid(width, 3)), w(width) { bar->SetRect({0, 0, width, 3}); }
  // Starts from a new grid each time: a cell the bar fails to draw then shows up as blank instead
  // of keeping the last frame's content.
  void render() {
    grid = NewCellGrid(w, 3);
    RenderSurface s(&grid, {0, 0, w, 3});
    bar->Render(s);
  }
  // Characters only. Two rows that differ just in style compare equal here, so tests that care
  // about styles look at the cells.
  std::string row(int y) {
    std::string out;
    for (const auto& c : grid[y]) base::AppendRune(out, static_cast<int32_t>(c.Ch));
    return out;
  }
  // b is the set of buttons held: a repeated call with the same button at another x is a motion,
  // and 0 is the release.
  widgets::EventResult ev(int x, int y, uint16_t b) { return bar->HandleEvent(Mouse(x, y, b)); }
};

TEST(TabBarTest, LabelsCutNamesAndMarkReadOnly) {
  TabBarWidget bar;
  Tab t = tab("/src/" + std::string(40, 'n') + ".txt (diff)");
  t.ViewSuffix = " (diff)";
  auto l = bar.tabLabelParts(t);
  // Without its suffix the name is 44 columns, 40 n's and ".txt". It is cut to 32, 31 n's and the
  // ellipsis, and the 7 columns of " (diff)" are added whole, making 39.
  std::string shown = std::string(31, 'n') + "…" + " (diff)";
  EXPECT_EQ(l.text, " " + shown + " ");
  EXPECT_TRUE(l.cut);
  // The full name loses the directory but keeps the suffix, as the label does.
  EXPECT_EQ(l.fullName, std::string(40, 'n') + ".txt (diff)");

  Tab ro = tab("notes.md");
  ro.ReadOnly = true;
  bar.Icons = "nerd-font";
  // With an icon font the lock goes in front of the name; with the empty variant below, a word in
  // brackets follows it instead.
  EXPECT_EQ(bar.tabLabelParts(ro).text, " " + icons::Get("lock", "nerd-font") + " notes.md ");
  bar.Icons = "";
  EXPECT_EQ(bar.tabLabelParts(ro).text, " notes.md (readonly) ");

  Tab dirty = tab("a.go", true);
  dirty.Dirty = true;
  dirty.FilePath = "/src/a.go";
  bar.Icons = "nerd-font";
  auto [glyph, style] = FileIconForPath("nerd-font", "/src/a.go");
  ASSERT_FALSE(glyph.empty());
  auto dl = bar.tabLabelParts(dirty);
  std::string mark = icons::Get("dirty");
  EXPECT_EQ(dl.text.substr(0, 1 + mark.size() + 1), " " + mark + " ");
  // The leading space, the dirty mark and the space after it take columns 0 to 2, so the file-type
  // icon starts at 3.
  EXPECT_EQ(dl.iconStart, 3);
  EXPECT_EQ(dl.iconStyle, style);
  EXPECT_TRUE(dl.text.find(glyph + " a.go") != std::string::npos);
  bar.Icons = "";
  EXPECT_EQ(bar.tabLabelParts(dirty).iconWidth, 0) << "plain icons: no file-type icon";
  std::string closeMark = icons::Get("close").substr(0, 3);
  // dl is a copy made while the icon font was selected, so clearing Icons above did not change it.
  EXPECT_NE(dl.text.find(" a.go "), std::string::npos);
}

// A frame builds only the labels whose tab or glyphs changed, and draws what a fresh
// bar draws.
TEST(TabBarTest, FramesRebuildOnlyChangedLabels) {
  Strip s(80);
  // Writes the public field directly, without SetTabs, so the frame itself has to notice changes
  // by comparing each tab with the one its label was built from.
  s.bar->Tabs = {tab("a.txt", true), tab("b.txt"), tab("c.txt")};
  s.render();
  EXPECT_EQ(s.bar->LabelsBuilt(), 3u);
  EXPECT_EQ(s.bar->LabelInputReads(), 1u);
  s.render();
  EXPECT_EQ(s.bar->LabelsBuilt(), 3u) << "nothing changed";
  EXPECT_EQ(s.bar->LabelInputReads(), 1u) << "the glyphs are not read again";
  s.bar->Tabs[1].Dirty = true;
  s.render();
  // The counters run over the bar's whole life: 3 labels from the first frame and 1 for the dirty
  // tab make 4. Below, each change of variant or glyph adds 3 more, for 7 and then 10.
  EXPECT_EQ(s.bar->LabelsBuilt(), 4u) << "one tab changed";
  EXPECT_EQ(s.bar->LabelInputReads(), 1u);
  s.bar->Icons = "nerd-font";
  s.render();
  EXPECT_EQ(s.bar->LabelsBuilt(), 7u) << "the variant changed";
  EXPECT_EQ(s.bar->LabelInputReads(), 2u);
  (void)icons::Configure("nerd-font", {{"dirty", "D"}});
  s.render();
  EXPECT_EQ(s.bar->LabelsBuilt(), 10u) << "a glyph was replaced";
  EXPECT_EQ(s.bar->LabelInputReads(), 3u);
  (void)icons::Configure("nerd-font", {{"dirty", "D"}});
  // Configure makes the next frame read the glyphs again even if nothing differs; labels are
  // rebuilt only when what was read has changed.
  s.render();
  EXPECT_EQ(s.bar->LabelsBuilt(), 10u) << "settings applied again, glyphs the same";
  EXPECT_EQ(s.bar->LabelInputReads(), 4u);
  Strip fresh(80);
  fresh.bar->Icons = "nerd-font";
  fresh.bar->Tabs = s.bar->Tabs;
  // Compared before the icon settings are reset, as both bars must be drawn with the same replaced
  // glyph.
  fresh.render();
  for (int y = 0; y < 3; ++y) EXPECT_EQ(s.row(y), fresh.row(y));
  (void)icons::Configure("", {});
}

TEST(TabBarTest, LabelCellsKeptAcrossFramesDrawAsAFreshBar) {
  // Each label's clusters are made into cells once per build; every later frame, and a
  // replaced pinned glyph, must draw cell for cell what a new bar draws.
  auto tabs = [] {
    // Covers the cluster shapes that could go wrong when cells are kept: characters two columns
    // wide, a letter with two combining marks that share its cell, a custom icon, and a pinned
    // read-only tab.
    std::vector<Tab> t = {tab("a.txt", true), tab("\u4e2d\u6587.c"), tab("e\u0301\u0301.md"), tab("p.go")};
    t[1].Dirty = true;
    t[2].Icon = "*";
    t[3].Pinned = true;
    t[3].ReadOnly = true;
    return t;
  };
  Strip s(60);
  s.bar->Tabs = tabs();
  // Compares whole cells, styles included, which row() would miss.
  auto same = [&](const char* what) {
    Strip fresh(60);
    fresh.bar->Tabs = s.bar->Tabs;
    fresh.render();
    for (int y = 0; y < 3; ++y)
      for (int64_t x = 0; x < 60; ++x) EXPECT_TRUE(s.grid[y][x] == fresh.grid[y][x]) << what << " at " << x << "," << y;
  };
  s.render();
  // The second frame is the one under test: it draws from cells kept by the first.
  s.render();
  same("an unchanged frame");
  const size_t built = s.bar->LabelsBuilt();
  s.bar->Tabs[0].Active = false;
  s.bar->Tabs[3].Active = true;
  s.render();
  // Active is part of the tab comparison, so both the tab that lost the state and the one that
  // gained it are rebuilt.
  EXPECT_EQ(s.bar->LabelsBuilt(), built + 2);
  same("another active tab");
  s.bar->Tabs[1].Dirty = false;
  s.bar->Tabs[2].Name = "f.md";
  s.render();
  same("a saved tab and a renamed one");
  (void)icons::Configure("", {{"pinned", "P"}});
  s.render();
  same("a replaced pinned glyph");
  (void)icons::Configure("", {});
}

// The spans are laid out again only when a label changed or the geometry was cleared,
// and always equal a fresh bar's.
TEST(TabBarTest, FramesKeepTheSpansWhileNoLabelChanged) {
  Strip s(40);
  s.bar->Tabs = {tab("a.txt", true), tab("bb.txt"), tab("ccc.txt")};
  // From the scroll position the frame started at: a fresh bar starts at the left end.
  auto sameAsFresh = [&](const char* what, int64_t scroll) {
    Strip fresh(40);
    fresh.bar->Icons = s.bar->Icons;
    fresh.bar->ScrollOffset = scroll;
    fresh.bar->Tabs = s.bar->Tabs;
    fresh.render();
    const auto &got = s.bar->TabSpans(), &want = fresh.bar->TabSpans();
    // Stops this lambda on a size mismatch, so the loop below cannot index past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, want[i].start) << what << " tab " << i;
      EXPECT_EQ(got[i].end, want[i].end) << what << " tab " << i;
      EXPECT_EQ(got[i].active, want[i].active) << what << " tab " << i;
      EXPECT_EQ(got[i].label.text, want[i].label.text) << what << " tab " << i;
    }
    for (int y = 0; y < 3; ++y) EXPECT_EQ(s.row(y), fresh.row(y)) << what;
  };
  struct step {
    const char* what;
    std::function<void()> change;
    size_t builds;  // layouts added by the frame
  };
  // The steps run in order on one bar, each from the state the last one left. Three tabs drop to 2
  // when the active one closes, grow to 14 with the twelve appended, and fall to 13 when t0.txt is
  // erased, so Tabs[7] in the later step is t6.txt. Inserting or moving a step shifts these
  // indexes.
  const std::vector<step> steps = {
      {"the first frame", [] {}, 1},
      {"nothing changed", [] {}, 0},
      {"a tab became dirty", [&] { s.bar->Tabs[1].Dirty = true; }, 1},
      {"another tab is active",
       [&] {
         // Two labels change here but the expected count is 1: layouts are counted per frame, not
         // per tab.
         s.bar->Tabs[0].Active = false;
         s.bar->Tabs[2].Active = true;
       },
       1},
      {"a tab closed", [&] { s.bar->Tabs.pop_back(); }, 1},
      {"the geometry was cleared", [&] { s.bar->ClearRenderedGeometry(); }, 1},
      {"a frame too narrow, then a wide one", [&] {
         // The zero-width frame runs inside change(), after the counter was read, so the expected
         // 1 covers both this frame and the wide one after it.
         Strip narrow(0);
         RenderSurface none(&narrow.grid, {0, 0, 0, 3});
         s.bar->Render(none);
       }, 1},
      {"the variant changed", [&] { s.bar->Icons = "nerd-font"; }, 1},
      {"nothing changed again", [] {}, 0},
      {"many tabs appended, the last active",
       [&] {
         for (auto& t : s.bar->Tabs) t.Active = false;
         for (int i = 0; i < 12; i++) s.bar->Tabs.push_back(tab("t" + std::to_string(i) + ".txt", i == 11));
       },
       1},
      {"a tab out of view renamed", [&] { s.bar->Tabs[1].Name = "renamed.txt"; }, 1},
      {"a tab out of view closed", [&] { s.bar->Tabs.erase(s.bar->Tabs.begin() + 2); }, 1},
      {"a tab in the middle active",
       [&] {
         s.bar->Tabs.back().Active = false;
         s.bar->Tabs[7].Active = true;
       },
       1},
      {"nothing changed with the strip scrolled", [] {}, 0},
  };
  for (const auto& st : steps) {
    const size_t before = s.bar->SpansBuilt();
    // Read before the change and the frame, because rendering may move the offset to bring the
    // active tab into view. The new bar must start from the same place to end at the same one.
    const int64_t scroll = s.bar->ScrollOffset;
    st.change();
    s.render();
    EXPECT_EQ(s.bar->SpansBuilt() - before, st.builds) << st.what;
    sameAsFresh(st.what, scroll);
  }
}

TEST(TabBarTest, FrameAroundTheActiveTab) {
  Strip s(30);
  s.bar->SetTabs({tab("a.txt"), tab("b.txt", true)});
  s.render();
  // " a.txt " is 7 cells; the active tab spans 7..7+9+2.
  auto sp = s.bar->TabSpans();
  ASSERT_EQ(sp.size(), 2u);
  EXPECT_EQ(sp[1].start, 7);
  // end is exclusive: the tab covers 7 to 17, so the right side of the frame is at 18 - 1 = 17.
  // The label fills 8 to 14 and the close button sits at 15.
  int64_t L = sp[1].start, R = sp[1].end - 1;
  EXPECT_EQ(s.grid[0][L].Ch, U'┌');
  EXPECT_EQ(s.grid[0][R].Ch, U'┐');
  EXPECT_EQ(s.grid[1][L].Ch, U'│');
  // The corners look swapped because the base line runs in from the left, turns up into the frame,
  // and comes down again on the other side, leaving the bottom of the active tab open.
  EXPECT_EQ(s.grid[2][L].Ch, U'┘');
  EXPECT_EQ(s.grid[2][R].Ch, U'└');
  EXPECT_EQ(s.grid[2][L + 1].Ch, U' ');
  EXPECT_EQ(s.grid[2][0].Ch, U'─');
  EXPECT_EQ(s.grid[1][R - 2].Ch, icons::Rune("close")) << "the close button is the third cell from the right";
  // Column 9 is the "b" of the active label and column 1 the "a" of the inactive one, so the two
  // styles are told apart on letters.
  EXPECT_EQ(s.grid[1][L + 2].Style, 3);
  EXPECT_EQ(s.grid[1][1].Style, 4);
  EXPECT_FALSE(s.bar->HasOverflowLeft());
  EXPECT_EQ(s.bar->RenderArrowW(), 0);
}

// Rows 0 and 2 as the bar drew them cell by cell: the active tab's frame cut to the
// view between the arrows, over a bottom line across the whole width.
void ExpectFrameRows(const Strip& s, const std::string& what) {
  const auto& sp = s.bar->TabSpans();
  const term::BorderSet& b = term::SingleBorderSet;
  constexpr term::Style kLine = 11;
  CellGrid want = NewCellGrid(s.w, 3);
  auto put = [&](int64_t x, int64_t y, char32_t ch, term::Style st) {
    // Resets the cell first, so no field set by the blank grid or an earlier put survives into the
    // comparison.
    want[static_cast<size_t>(y)][static_cast<size_t>(x)] = term::Cell{};
    want[static_cast<size_t>(y)][static_cast<size_t>(x)].Ch = ch;
    want[static_cast<size_t>(y)][static_cast<size_t>(x)].Style = st;
  };
  for (int64_t x = 0; x < s.w; x++) want[0][static_cast<size_t>(x)] = widgets::StyledCell(U' ', 0);
  for (int64_t x = 0; x < s.w; x++) put(x, 2, b.Horizontal, kLine);
  // Read after the frame, like ScrollOffset below, since rendering settles all three.
  const int64_t arrow = s.bar->RenderArrowW(), right = s.bar->RenderInnerRight();
  for (size_t i = 0; i < sp.size(); i++) {
    if (!sp[i].active) continue;
    // Content columns to screen columns. With arrows 3 wide and an offset of 10, a tab spanning 20
    // to 31 has its sides at 13 and 23.
    const int64_t L = sp[i].start - s.bar->ScrollOffset + arrow, R = sp[i].end - 1 - s.bar->ScrollOffset + arrow;
    for (int64_t x = L; x <= R; x++) {
      // A side scrolled out of view is dropped, not moved to the edge: the frame then looks cut,
      // with plain line running up to the arrow.
      if (x < arrow || x >= right) continue;
      put(x, 0, x == L ? b.TopLeft : (x == R && R > L) ? b.TopRight : b.Horizontal, kLine);
      if (x == L)
        put(x, 2, b.BottomRight, kLine);
      else if (x == R && R > L)
        put(x, 2, b.BottomLeft, kLine);
      else
        put(x, 2, U' ', 0);
    }
  }
  // Row 1 is left out, as it holds labels and arrows that this model does not describe.
  for (int y : {0, 2})
    for (int64_t x = 0; x < s.w; x++)
      EXPECT_EQ(s.grid[static_cast<size_t>(y)][static_cast<size_t>(x)], want[static_cast<size_t>(y)][static_cast<size_t>(x)])
          << what << " row " << y << " column " << x;
}

TEST(TabBarTest, FrameRowsAreWrittenInRunsCutToTheView) {
  struct Case {
    const char* what;
    int64_t width;
    int tabs;
    int active;  // -1: none
    int64_t scroll;
  };
  const Case cases[] = {
      {"one active tab", 40, 1, 0, 0},        {"second of two", 40, 2, 1, 0},
      {"no active tab", 40, 3, -1, 0},        {"overflow, last active", 30, 8, 7, 0},
      {"overflow, middle active", 30, 8, 4, 0}, {"overflow, first active", 30, 8, 0, 0},
      {"active wider than the view", 12, 3, 1, 0}, {"narrowest bar", 9, 2, 1, 0},
      {"scrolled past the end", 30, 8, 2, 99},
  };
  for (const Case& c : cases) {
    Strip s(c.width);
    std::vector<Tab> tabs;
    for (int i = 0; i < c.tabs; i++) tabs.push_back(tab("name" + std::to_string(i) + ".txt", i == c.active));
    s.bar->SetTabs(tabs);
    // Set after the tabs and before the frame, so 99 reaches Render as it is and has to be brought
    // back into range there.
    s.bar->ScrollOffset = c.scroll;
    s.grid = NewCellGrid(c.width, 3);
    RenderSurface rs(&s.grid, {0, 0, c.width, 3});
    // Passes writes on to the grid while counting them, so one frame serves both the cell check
    // and the count.
    testing::CountingSurface counted(rs);
    s.bar->Render(counted);
    ExpectFrameRows(s, c.what);
    // Single writes are row 1's cells (labels, the active tab's sides, arrows) and the
    // four corners; the frame's edges and the bottom line are runs.
    int64_t row1 = 0;
    // Whole cells are compared, so a space inside a label counts too when its style is not 0.
    for (const auto& cell : s.grid[1]) row1 += cell == widgets::StyledCell(U' ', 0) ? 0 : 1;
    EXPECT_LE(counted.singles, row1 + 4) << c.what;
    EXPECT_GE(counted.runs, 1) << c.what;
  }
}

TEST(TabBarTest, OverflowScrollsJustEnough) {
  Strip s(30);
  std::vector<Tab> tabs;
  for (int i = 0; i < 8; i++) tabs.push_back(tab("file" + std::to_string(i) + ".txt"));
  tabs[7].Active = true;
  s.bar->SetTabs(tabs);
  s.render();
  EXPECT_EQ(s.bar->RenderArrowW(), 3);
  const auto& sp = s.bar->TabSpans();
  int64_t V = s.bar->RenderInnerRight() - s.bar->RenderArrowW();
  // Inactive tabs are 11 columns here (9 for the name, 2 spaces) and the active one 15, so the
  // last ends at 7 * 11 + 15 = 92. With a view of 24 columns the offset would be 68.
  EXPECT_EQ(s.bar->ScrollOffset, sp[7].end - V) << "just enough to show the right edge";
  EXPECT_TRUE(s.bar->HasOverflowLeft());
  EXPECT_FALSE(s.bar->HasOverflowRight());
  EXPECT_EQ(s.grid[1][1].Ch, icons::Rune("arrow-left"));
  tabs[7].Active = false;
  tabs[1].Active = true;
  s.bar->SetTabs(tabs);
  s.render();
  // Tab 1 now lies left of the view, so the offset falls only to its start, 11, and not to 0.
  EXPECT_EQ(s.bar->ScrollOffset, s.bar->TabSpans()[1].start) << "the left edge";
}

TEST(TabBarTest, CloseNeedsPressAndReleaseOnOneCell) {
  Strip s(40);
  s.bar->SetTabs({tab("a.txt"), tab("b.txt", true)});
  std::vector<int64_t> closed;
  s.bar->OnTabClose = [&](int64_t i) { closed.push_back(i); };
  s.render();
  // With the active tab spanning 7 to 18, this is column 15.
  int close = static_cast<int>(s.bar->TabSpans()[1].end - 3);
  EXPECT_EQ(s.ev(close, 1, tui::ButtonPrimary), 1);
  // Letting go one column away abandons the close, so a press on the button can still be taken
  // back.
  EXPECT_EQ(s.ev(close + 1, 1, 0), 0);
  EXPECT_TRUE(closed.empty());
  s.ev(close, 1, tui::ButtonPrimary);
  EXPECT_EQ(s.ev(close, 1, 0), 1);
  EXPECT_EQ(closed, std::vector<int64_t>{1});

  // Middle click closes, but not a pinned tab.
  s.ev(2, 1, tui::ButtonMiddle);
  s.ev(2, 1, 0);
  // Tab 0 is inactive and shows no close button, yet the middle click reports it. The callback
  // only records the index, so both tabs are still there for the next part.
  EXPECT_EQ(closed, (std::vector<int64_t>{1, 0}));
  auto tabs = s.bar->Tabs;
  tabs[0].Pinned = true;
  s.bar->SetTabs(tabs);
  // The press on a pinned tab is still consumed; only the close is withheld.
  EXPECT_EQ(s.ev(2, 1, tui::ButtonMiddle), 1);
  EXPECT_EQ(closed.size(), 2u);
}

TEST(TabBarTest, ClickOrDragByDistance) {
  Strip s(60);
  s.bar->SetTabs({tab("a.txt", true), tab("b.txt"), tab("c.txt")});
  std::vector<std::pair<int64_t, int64_t>> moves;
  std::vector<int64_t> clicks;
  s.bar->OnTabReorder = [&](int64_t f, int64_t t) { moves.push_back({f, t}); };
  s.bar->OnTabClick = [&](int64_t i) { clicks.push_back(i); };
  s.render();
  // A copy, since the drag below renders again while these columns are still in use.
  const auto sp = s.bar->TabSpans();
  int bx = static_cast<int>(sp[1].start + 2);
  // The tabs span 0 to 11, 11 to 18 and 18 to 25, so bx is 13. The press captures the pointer,
  // which keeps later motions coming to the bar.
  EXPECT_EQ(s.ev(bx, 1, tui::ButtonPrimary), widgets::EventCapture);
  EXPECT_EQ(s.ev(bx + 1, 1, tui::ButtonPrimary), 1) << "one column: still a click";
  s.ev(bx + 1, 1, 0);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(clicks, std::vector<int64_t>{1});

  s.ev(bx, 1, tui::ButtonPrimary);
  int far = static_cast<int>(sp[2].end - 1);
  EXPECT_EQ(s.ev(far, 1, tui::ButtonPrimary), widgets::EventCapture);
  EXPECT_TRUE(s.bar->Dragging());
  EXPECT_EQ(s.bar->PointerShapeAt(far, 1), "grabbing");
  // The drop indicator is only drawn by a frame, so one is needed after the motion.
  s.render();
  // Dragging to the right puts the indicator on the target's last column, 24, where the tab would
  // land after it.
  int64_t ix = sp[2].end - 1;
  for (int y = 0; y < 3; y++) {
    EXPECT_EQ(s.grid[y][ix].Ch, U'│') << y;
    EXPECT_EQ(s.grid[y][ix].Style, 12) << y;
  }
  s.ev(far, 1, 0);
  // Source index first, then the target index.
  EXPECT_EQ(moves, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}}));

  // Two columns and back onto its own place: a drag that reorders nothing.
  moves.clear();
  s.ev(bx, 1, tui::ButtonPrimary);
  // Two columns is the smallest distance that starts a drag. Coming back to the start does not
  // turn it into a click again.
  s.ev(bx + 2, 1, tui::ButtonPrimary);
  s.ev(bx, 1, tui::ButtonPrimary);
  s.ev(bx, 1, 0);
  EXPECT_TRUE(moves.empty());
}

TEST(TabBarTest, SourceFollowsItsTabOrCancels) {
  Strip s(60);
  s.bar->SetTabs({tab("a.txt", true), tab("b.txt"), tab("c.txt")});
  s.bar->OnTabReorder = [](int64_t, int64_t) {};
  int invalidated = 0;
  s.bar->SetPointerCaptureInvalidated([&] { invalidated++; });
  s.render();
  s.ev(static_cast<int>(s.bar->TabSpans()[1].start + 2), 1, tui::ButtonPrimary);
  EXPECT_TRUE(s.bar->PointerGestureActive());
  s.bar->SetTabs({tab("b.txt"), tab("a.txt", true), tab("c.txt")});
  // b.txt moved from index 1 to 0 and the gesture went with it, found by name.
  EXPECT_TRUE(s.bar->PointerGestureActive());
  s.bar->SetTabs({tab("a.txt", true), tab("c.txt")});
  EXPECT_FALSE(s.bar->PointerGestureActive());
  // One call in all: none for the move that kept the tab, and one when it vanished, although
  // PointerGestureActive checks the source again.
  EXPECT_EQ(invalidated, 1);
}

TEST(TabBarTest, AutoScrollTicksToTheLeftEdge) {
  Strip s(30);
  std::vector<Tab> tabs;
  for (int i = 0; i < 8; i++) tabs.push_back(tab("file" + std::to_string(i) + ".txt"));
  tabs[7].Active = true;
  s.bar->SetTabs(tabs);
  s.bar->OnTabReorder = [](int64_t, int64_t) {};
  std::vector<uint64_t> posted;
  std::mutex mu;
  s.bar->PostDragAutoScrollTick = [&](uint64_t g) {
    // The bar may call this from its timer thread, so the list is locked.
    std::lock_guard lock(mu);
    posted.push_back(g);
  };
  s.bar->dragAutoScrollDelay = std::chrono::hours(1);  // the test delivers the ticks
  s.render();
  int64_t start = s.bar->ScrollOffset;
  // Makes sure a full step of 3 fits, or the exact check after the first motion would be cut short
  // at 0.
  ASSERT_GT(start, 3);
  int tx = static_cast<int>(s.bar->RenderInnerRight() - 2);
  s.ev(tx, 1, tui::ButtonPrimary);
  // Four columns is past the drag distance, and still away from the left edge where scrolling
  // starts.
  s.ev(tx - 4, 1, tui::ButtonPrimary);
  ASSERT_TRUE(s.bar->Dragging());
  EXPECT_EQ(s.ev(1, 1, tui::ButtonPrimary), widgets::EventCapture);
  EXPECT_EQ(s.bar->ScrollOffset, start - 3) << "the motion itself scrolls once";

  uint64_t gen = s.bar->AutoScrollGeneration();
  // Each armed timer carries a generation, so a tick posted before the latest change is recognised
  // and ignored.
  EXPECT_FALSE(s.bar->HandleDragAutoScrollTick(gen - 1)) << "a stale tick does nothing";
  int ticks = 0;
  int64_t before = s.bar->ScrollOffset;
  // The generation is read afresh on each pass, as a tick that scrolls may arm the next one under
  // a new number.
  while (s.bar->HandleDragAutoScrollTick(s.bar->AutoScrollGeneration())) {
    // The last step is cut at the left end: from an offset of 2 it goes to 0, not to -1.
    EXPECT_EQ(s.bar->ScrollOffset, std::max<int64_t>(0, before - 3)) << "3 columns per tick";
    before = s.bar->ScrollOffset;
    ticks++;
    // Ends the test if the ticks never report that they are done.
    ASSERT_LT(ticks, 100);
  }
  EXPECT_EQ(s.bar->ScrollOffset, 0);
  EXPECT_GE(ticks, 1);
}

TEST(TabBarTest, DoubleClickOnEmptySpace) {
  Strip s(60);
  s.bar->SetTabs({tab("a.txt", true)});
  int64_t now = 1000;
  // Replaces the clock, so the gaps between clicks are exact and the test does not wait.
  s.bar->NowMillis = [&] { return now; };
  int doubles = 0;
  s.bar->OnDoubleClick = [&] { doubles++; };
  s.render();
  auto click = [&] {
    // The only tab ends at column 11, so column 50 is empty strip.
    s.ev(50, 1, tui::ButtonPrimary);
    s.ev(50, 1, 0);
  };
  click();
  now += 300;
  click();
  EXPECT_EQ(doubles, 1);
  now += 100;
  click();
  // Clicks fall at 1000, 1300, 1400 and 2000. The first two pair up; the third is only 100 ms
  // later, but the pair was used up. The fourth comes 600 ms after the third, too late to pair
  // with it.
  EXPECT_EQ(doubles, 1) << "a third click starts a new pair";
  now += 600;
  click();
  EXPECT_EQ(doubles, 1);
}

TEST(TabBarTest, CutTabAtAndMoreButton) {
  Strip s(60);
  s.bar->MoreButton = NewMoreButtonWidget();
  std::pair<int64_t, int64_t> at{-1, -1};
  s.bar->MoreButton->OnClick = [&](int64_t x, int64_t y) { at = {x, y}; };
  s.bar->SetTabs({tab(std::string(40, 'x') + ".txt", true)});
  s.render();
  auto cut = s.bar->CutTabAt(5, 1);
  EXPECT_TRUE(cut.ok);
  // The label is cut, as 44 columns exceed the 32 allowed for a name, but the lookup returns the
  // name in full.
  EXPECT_EQ(cut.fullName, std::string(40, 'x') + ".txt");
  EXPECT_EQ(cut.screenY, 1);
  EXPECT_EQ(s.grid[1][58].Ch, icons::Rune("more"));
  s.ev(58, 1, tui::ButtonPrimary);
  s.ev(58, 1, 0);
  // The click is reported one row below the button, at y 2 for a press at y 1, with x unchanged.
  EXPECT_EQ(at, std::make_pair(int64_t{58}, int64_t{2}));
  // The button's glyph follows the icon settings from the next frame on.
  (void)icons::Configure("", {{"more", "M"}});
  s.render();
  EXPECT_EQ(s.grid[1][58].Ch, U'M');
  (void)icons::Configure("", {});
  s.render();
  EXPECT_EQ(s.grid[1][58].Ch, icons::Rune("more"));
  // Guards the check above, which would also pass if the replacement were still in force and both
  // sides were "M".
  EXPECT_NE(s.grid[1][58].Ch, U'M');
}

}  // namespace
}  // namespace zuv::ui
