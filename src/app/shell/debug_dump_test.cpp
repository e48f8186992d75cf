/*
 * Builds a window on a headless screen, feeds it temporary files, terminals, overlays and output,
 * and compares the dumped text and JSON with literals. Most tests go through DumpWindow: open
 * files, set focus or state, render a frame when the screen contents matter, then build a new
 * record. The JSON type keeps insertion order and compares by it, so an equality check on an
 * object covers key order as well as values. The last tests check the encoded text and the files
 * written from it.
 */
#include "app/shell/debug_dump.h"

#include <gtest/gtest.h>

#include <thread>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/app.h"
#include "terminal/terminal.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "core/buffer/buffer.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/statusbar_widget.h"
#include "widgets/containers.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

using Json = nlohmann::ordered_json;

// Binary mode keeps the bytes as they are, so a dump can be compared byte for byte. A file that
// can't be opened reads as an empty string.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The window as the application lays it out, on a headless screen.
struct DumpWindow {
  // Members are destroyed in reverse order: the folder outlives everything below it, and the
  // screen outlives the App, which holds only a raw pointer to it.
  base::TempDir dir{"zuv-dump"};
  term::HeadlessScreen hs;
  render::Renderer renderer;
  App app;
  int W, H;

  explicit DumpWindow(int w = 100, int h = 30) : hs(term::NewHeadlessScreen(w, h)), W(w), H(h) {
    config::SetConfigDirOverride(dir.path());
    // Drops the callback, so no status message is cleared by a timer while a test runs.
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.Screen = hs.screen.get();
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", std::make_shared<widgets::LabelWidget>(widgets::LabelConfig{"files"}));
    app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
    app.Output = std::make_shared<ui::OutputWidget>();
    app.BottomPanel->AddPanel("output", "Output", app.Output);
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    app.ContentSplit = std::make_shared<ui::ContentSplitWidget>();
    // The nesting is what the widget_tree checks walk: a stack of menu bar, split panel and status
    // bar, with the sidebar left of a content split that holds the editor group above the bottom
    // panel.
    app.ContentSplit->Top = app.EditorGroup;
    app.ContentSplit->Bottom = app.BottomPanel;
    app.SplitPanel = std::make_shared<ui::SplitPanelWidget>();
    app.SplitPanel->Left = app.Sidebar;
    app.SplitPanel->Right = app.ContentSplit;
    app.MenuBar = std::make_shared<ui::MenuBarWidget>();
    app.MenuBar->Items = {{"File"}, {"Edit"}};
    app.StatusBar = std::make_shared<ui::StatusBarWidget>();
    app.RootBox = std::make_shared<widgets::VStackWidget>(
        std::vector<widgets::WidgetPtr>{app.MenuBar, app.SplitPanel, app.StatusBar});
    app.Root = ui::NewRoot(app.RootBox);
    app.Root->SetSize(W, H);
  }
  // The body runs before the members are destroyed, so the override changes while the folder still
  // exists.
  ~DumpWindow() { config::SetConfigDirOverride(""); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir.Join(name);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  void Open(const std::string& name, const std::string& text) {
    // An ASSERT macro needs a function returning void, hence no result here. A failure leaves Open
    // but does not stop the test that called it.
    ASSERT_FALSE(app.EditorGroup->OpenFile(Write(name, text)));
  }
  // Paints the widgets into the renderer's grid, then sends the grid to the screen. Screenshot
  // reads the screen, so a test has to call this after its changes and before taking the text.
  void Frame() {
    auto& grid = renderer.Prepare(W, H);
    app.Root->Render(grid);
    renderer.Render(*hs.screen);
  }
  Json State() { return BuildDebugState(app); }
};

// Keys come out in insertion order, so comparing the result with a list checks the order too.
std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Screenshot, RowsCellsAndWideCharacters) {
  auto hs = term::NewHeadlessScreen(80, 25);
  App app;
  app.Screen = hs.screen.get();
  tui::Screen& s = hs.screen->Lib();
  s.Put(0, 0, "a", {});
  s.Put(1, 0, "b", {});
  // It fills columns 0 and 1, which is why the next character goes to column 2. The row must read
  // as the two characters with no gap between them.
  s.Put(0, 1, "\xE4\xB8\x96", {});  // a double-width character
  s.Put(2, 1, "x", {});
  // Column 0 holds a written space and columns 1 and 2 are untouched. All three come out as
  // spaces, giving three before the z.
  s.Put(0, 2, " ", {});
  s.Put(3, 2, "z", {});
  // Splitting at line feeds gives one row more than there are feeds. The 25 rows expected below
  // therefore mean 24 feeds and none after the last row.
  std::vector<std::string> rows{""};
  for (char c : app.Screenshot()) {
    if (c == '\n')
      rows.emplace_back();
    else
      rows.back().push_back(c);
  }
  ASSERT_EQ(rows.size(), 25u);
  // Blank cells after the last written one are dropped: two characters, not a row padded to 80.
  EXPECT_EQ(rows[0], "ab");
  EXPECT_EQ(rows[1], "\xE4\xB8\x96x");
  EXPECT_EQ(rows[2], "   z");
  EXPECT_EQ(rows[24], "");
}

TEST(Screenshot, ControlCharactersComeOutReplaced) {
  DumpWindow w(60, 12);
  w.app.SplitPanel->ShowLeft = false;
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  w.Open("a\x1b" "b.txt", "first line\n");
  w.Frame();
  std::string shot = w.app.Screenshot();
  EXPECT_EQ(shot.find('\x1b'), std::string::npos);
  // The three bytes are U+FFFD in UTF-8, one replacement character for the one control character
  // in the file name.
  EXPECT_NE(shot.find("a\xEF\xBF\xBD" "b.txt"), std::string::npos) << shot;
  EXPECT_NE(shot.find("first line"), std::string::npos);
}

TEST(DebugState, WindowWithOneDocument) {
  DumpWindow w;
  w.Open("file.txt", "first line\nsecond\n");
  w.app.Root->SetFocus(w.app.EditorGroup);
  w.Frame();
  Json st = w.State();
  // Keys for multiple cursors and terminals are left out when there are none, whereas overlay,
  // diagnostics and output stay in the record as null.
  EXPECT_EQ(keys(st), (std::vector<std::string>{"screen", "cursor", "buffer", "viewport", "focus", "sidebar",
                                                "bottom_panel", "tabs", "active_tab", "overlay", "selection",
                                                "diagnostics", "output", "widget_tree"}));
  EXPECT_EQ(st["screen"], (Json{{"width", 100}, {"height", 30}}));
  EXPECT_EQ(st["cursor"], (Json{{"line", 0}, {"col", 0}}));
  EXPECT_EQ(st["buffer"]["path"], w.dir.Join("file.txt"));
  EXPECT_EQ(st["buffer"]["modified"], false);
  EXPECT_EQ(st["buffer"]["text"][0], "first line");
  EXPECT_FALSE(st["buffer"].contains("text_truncated"));
  EXPECT_EQ(st["focus"], "editor");
  EXPECT_EQ(st["sidebar"], (Json{{"visible", true}, {"active", "explorer"}, {"panels", {"explorer"}}}));
  EXPECT_EQ(st["bottom_panel"], (Json{{"visible", false}, {"active", "output"}, {"panels", {"output"}}}));
  // The outermost braces make an array with one object in it; without them the value would be the
  // object itself.
  EXPECT_EQ(st["tabs"], (Json{{{"path", w.dir.Join("file.txt")}, {"modified", false}}}));
  EXPECT_EQ(st["overlay"], nullptr);
  EXPECT_EQ(st["selection"], (Json{{"active", false}}));
  EXPECT_EQ(st["diagnostics"], nullptr);
  EXPECT_EQ(st["output"], nullptr);

  const Json& tree = st["widget_tree"];
  EXPECT_EQ(tree["type"], "VStack");
  EXPECT_EQ(tree["rect"], (Json{{"x", 0}, {"y", 0}, {"w", 100}, {"h", 30}}));
  ASSERT_EQ(tree["children"].size(), 3u);
  EXPECT_EQ(tree["children"][0]["type"], "MenuBar");
  EXPECT_FALSE(tree["children"][0].contains("props"));
  EXPECT_EQ(tree["children"][2]["type"], "StatusBar");
  const Json& split = tree["children"][1];
  EXPECT_EQ(split["type"], "SplitPanel");
  EXPECT_EQ(split["props"], (Json{{"divider_pos", 30}, {"show_left", true}}));
  EXPECT_EQ(split["children"][0]["type"], "Sidebar");
  EXPECT_EQ(split["children"][0]["children"][0]["props"]["text"], "files");
  const Json& content = split["children"][1];
  EXPECT_EQ(content["type"], "ContentSplit");
  EXPECT_EQ(content["props"], (Json{{"bottom_h", 15}, {"show_bottom", false}}));
  // The bottom one is listed while hidden too.
  ASSERT_EQ(content["children"].size(), 2u);
  EXPECT_EQ(content["children"][1]["type"], "BottomPanel");
  const Json& group = content["children"][0];
  EXPECT_EQ(group["type"], "EditorGroup");
  // Props are in alphabetical order, cursor_col before cursor_line, unlike the fixed order of the
  // top-level keys.
  EXPECT_EQ(keys(group["props"]), (std::vector<std::string>{"active_tab", "cursor_col", "cursor_line", "path", "tabs"}));
  EXPECT_EQ(group["props"]["path"], w.dir.Join("file.txt"));
  // The walk stops at the editor group, whose state is told through its props.
  EXPECT_FALSE(group.contains("children"));
  EXPECT_EQ(group["focused"], true);
}

// With 1000 lines, l0 to l999 all fit and the final line feed adds no extra entry, so nothing is
// marked. With 1001, l1000 is cut and text_truncated appears.
TEST(DebugState, DocumentLinesAreCappedAtAThousand) {
  for (int n : {1000, 1001}) {
    DumpWindow w;
    std::string text;
    for (int i = 0; i < n; i++) text += "l" + std::to_string(i) + "\n";
    w.Open("f.txt", text);
    Json b = w.State()["buffer"];
    EXPECT_EQ(b["text"].size(), 1000u);
    EXPECT_EQ(b["text"][999], "l999");
    EXPECT_EQ(b.contains("text_truncated"), n > 1000) << n;
  }
}

TEST(DebugState, CursorsAndSelection) {
  DumpWindow w;
  w.Open("f.txt", "abcdef\nghijkl\nmnopqr\n");
  auto& pane = *w.app.EditorGroup->Editor;
  if (!pane.Multi) pane.Multi = std::make_shared<multicursor::MultiCursor>();
  EXPECT_FALSE(w.State().contains("multi_cursor"));
  multicursor::CursorState a{0, 1, {}}, b{1, 2, {}}, c{2, 3, {}};
  // The selection starts at column 0 while the cursor stands at column 2 of the same line;
  // sel_from reports the start, and only for the cursor that has a selection.
  b.Sel.Start(1, 0);
  pane.Multi->Cursors = {a, b, c};
  // An index into Cursors, so the second entry is the one marked primary.
  pane.Multi->Primary = 1;
  Json mc = w.State()["multi_cursor"];
  ASSERT_EQ(mc.size(), 3u);
  EXPECT_EQ(mc[0], (Json{{"line", 0}, {"col", 1}}));
  EXPECT_EQ(mc[1], (Json{{"line", 1}, {"col", 2}, {"primary", true}, {"sel_from", {{"line", 1}, {"col", 0}}}}));
  EXPECT_EQ(mc[2], (Json{{"line", 2}, {"col", 3}}));

  auto& tab = w.app.EditorGroup->tabs[0];
  tab.Cur->Line = 0;
  tab.Cur->Col = 1;
  tab.Sel->Start(2, 4);
  Json sel = w.State()["selection"];
  EXPECT_EQ(sel, (Json{{"active", true}, {"start", {{"line", 0}, {"col", 1}}}, {"end", {{"line", 2}, {"col", 4}}}}));
}

TEST(DebugState, OverlaysAndFocus) {
  DumpWindow w;
  w.Open("f.txt", "x\n");
  auto dialog = widgets::NewDialogWidget(40, term::SingleBorderSet);
  dialog->Title = "Go to Line";
  auto input = std::make_shared<widgets::InputWidget>(widgets::InputConfig{});
  w.app.Root->SetFocus(w.app.EditorGroup);
  // The second value says whether the overlay takes the focus. With false the dump still names the
  // editor; with true, below, it says overlay.
  w.app.Root->PushOverlay({dialog, false});
  Json st = w.State();
  EXPECT_EQ(st["overlay"], (Json{{"type", "dialog"}, {"title", "Go to Line"}}));
  EXPECT_EQ(st["focus"], "editor");
  w.app.Root->PopOverlay();
  w.app.Root->PushOverlay({dialog, true});
  EXPECT_EQ(w.State()["focus"], "overlay");
  w.app.Root->PopOverlay();
  // A widget that is neither a dialog nor a drawer is still reported, but as unknown and without a
  // title.
  w.app.Root->PushOverlay({input, true});
  EXPECT_EQ(w.State()["overlay"], (Json{{"type", "unknown"}}));
  w.app.Root->PopOverlay();
  // What the application shows goes inside an adapter.
  w.app.ShowDialog(ui::NewWidgetAdapter(dialog));
  EXPECT_EQ(w.State()["overlay"], (Json{{"type", "dialog"}, {"title", "Go to Line"}}));
  w.app.DismissDialog();
  w.app.ShowDrawer(widgets::NewDrawerWidget({}));
  EXPECT_EQ(w.State()["overlay"], (Json{{"type", "drawer"}}));
  w.app.DismissDialog();

  // A panel's widget counts as the area holding it: Output gives bottom_panel even though that
  // panel is hidden here.
  w.app.Root->SetFocus(w.app.Output);
  EXPECT_EQ(w.State()["focus"], "bottom_panel");
  w.app.Root->SetFocus(w.app.Sidebar);
  EXPECT_EQ(w.State()["focus"], "sidebar");
  w.app.Root->SetFocus(w.app.MenuBar);
  EXPECT_EQ(w.State()["focus"], "other");
}

TEST(DebugState, TerminalsWithTheirQuotedTail) {
  DumpWindow w;
  TerminalSpec spec;
  spec.Shell = "/bin/sh";
  // The sleep keeps the process running after its output, so the terminal is still live when the
  // state is read.
  spec.Args = {"-c", "printf 'ok\\n'; exec sleep 60"};
  spec.InEditor = true;
  ASSERT_TRUE(w.app.SpawnTerminalSpec(spec).ok());
  auto term = w.app.EditorTerminals[0].Term;
  // Output arrives on its own time, so this polls for up to 2000 times 5 ms, ten seconds. The
  // terminal turns the line feed into a carriage return and line feed.
  for (int i = 0; i < 2000 && term->RawTail() != "ok\r\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Json st = w.State();
  ASSERT_EQ(st["terminals"].size(), 1u);
  // The tail is quoted twice: once by the dump, which stores the text with quotes and escapes, and
  // again by dump() when it writes that string as JSON.
  EXPECT_EQ(st["terminals"][0]["raw_tail"].dump(), R"("\"ok\\r\\n\"")");
  EXPECT_EQ(st["terminals"][0]["location"], "editor");
  // The editor group showing a terminal tab has the focus.
  EXPECT_EQ(st["focus"], "terminal");
  EXPECT_EQ(st["active_terminal"], (Json{{"id", "terminal-0"}, {"index", 0}}));
  w.app.closeEveryTerminal();
}

TEST(DebugState, OutputLinesAndWidgetProps) {
  DumpWindow w;
  // The third value, warn, does not show in the line; the other three do.
  w.app.Output->Lines.push_back({"15:04:05", "notice", "warn", "Saved"});
  EXPECT_EQ(w.State()["output"], (Json{"15:04:05 [notice] Saved"}));

  // A masked input gives one bullet for each character, four for this text, so what was typed
  // stays out of the dump. Neither input is in a window: walkWidget takes any widget.
  auto masked = std::make_shared<widgets::InputWidget>(widgets::InputConfig{.Placeholder = "Password", .Mask = true});
  masked->SetText("pass");
  auto plain = std::make_shared<widgets::InputWidget>(widgets::InputConfig{.Placeholder = "Name"});
  plain->SetText("pass");
  Json m = walkWidget(masked.get());
  EXPECT_EQ(m["type"], "Input");
  EXPECT_EQ(m["props"], (Json{{"placeholder", "Password"}, {"text", "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"}}));
  EXPECT_EQ(walkWidget(plain.get())["props"]["text"], "pass");
}

TEST(DebugState, EncodingEscapesMarkup) {
  DumpWindow w;
  w.Open("f.txt", "<a & b>\n");
  std::string text = EncodeDebugState(w.State());
  EXPECT_NE(text.find(R"("\u003ca \u0026 b\u003e")"), std::string::npos);
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // Two spaces before a top-level key and four before a nested one show the default indent.
  EXPECT_NE(text.find("\n  \"screen\": {\n    \"width\": 100,"), std::string::npos);
}

TEST(DumpFiles, WrittenWholeWithTheirModeAndTheirRepositoryToldOnlyWhenWritten) {
  DumpWindow w(20, 3);
  std::vector<std::pair<std::string, RepositoryResource>> told;
  w.app.postRepositoryInvalidation = [&](const std::string& p, RepositoryResource r) { told.emplace_back(p, r); };
  w.app.MenuBar->Items = {{"File"}};
  w.Frame();
  std::string shot = w.dir.Join("s.txt");
  // Far longer than the text of a 20 by 3 screen, so any bytes left over from the old content
  // would break the comparison below.
  w.Write("s.txt", std::string(500, 'x'));
  ASSERT_FALSE(w.app.DumpScreenshot(shot));
  EXPECT_EQ(readFile(shot), w.app.Screenshot());
  std::string dump = w.dir.Join("d.json");
  ASSERT_FALSE(w.app.DumpDebugState(dump));
  struct stat sb {};
  ASSERT_EQ(::stat(dump.c_str(), &sb), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  EXPECT_EQ(readFile(dump), EncodeDebugState(w.State()));

  std::string missing = w.dir.Join("no/d.json");
  auto err = w.app.DumpDebugState(missing);
  EXPECT_EQ(err.message(), "open " + missing + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(w.dir.Join("no")));
  using Told = std::vector<std::pair<std::string, RepositoryResource>>;
  // Two entries in the order written; the failed dump added none.
  EXPECT_EQ(told, (Told{{shot, RepositoryResourceStatus}, {dump, RepositoryResourceStatus}}));
}

}  // namespace
}  // namespace zuv::app
