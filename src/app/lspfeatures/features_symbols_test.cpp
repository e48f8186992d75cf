/*
 * Checks what the Outline panel shows for each kind of document and at each stage of a request.
 * OutlineWindow combines a scripted server with a manual clock, so the pause before the retry
 * passes only when a test advances it. Its rows() turns the panel into one string, either the rows
 * with their positions or the empty text in parentheses, which the tests compare and wait for. The
 * later tests build the panel alone, without window or server, to check selection, icons and
 * callbacks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/symbols_panel.h"
#include "app/lspfeatures/testing_features_test.h"
#include "asynctask/manual_clock_testing.h"
#include "icons/icons.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
using asynctask::testing::ManualClock;
using testing::count;
using testing::received;

// The range starts at character 0 and the selection range at 4. The expected row "main@1:4"
// therefore shows that the place comes from the selection range.
const std::string kSymbols =
    "reply textDocument/documentSymbol [{\"name\":\"main\",\"kind\":12,"
    "\"range\":{\"start\":{\"line\":1,\"character\":0},\"end\":{\"line\":1,\"character\":9}},"
    "\"selectionRange\":{\"start\":{\"line\":1,\"character\":4},\"end\":{\"line\":1,\"character\":8}}}]\n";

// Files of every kind the panel tells apart; ".x" served by the scripted server, ".y"
// by a program that does not exist. The Outline panel is the sidebar's active one.
struct OutlineWindow : testing::ScriptedWindow {
  // The constructor's second argument names the document opened first, which decides whether the
  // starting document has a local outline.
  explicit OutlineWindow(const std::string& script, const std::string& first = "a.x") {
    clock = std::make_shared<ManualClock>();
    lw.sb.Write("a.x", "x\nint main;\n");
    lw.sb.Write("b.x", "x\n");
    lw.sb.Write("c.c", "int c;\n");
    lw.sb.Write("d.y", "y\n");
    lw.sb.Write("e.txt", "text\n");
    lw.sb.Write("f.md", "# One\n## Two\n");
    lw.sb.Write("g.go", "package p\nfunc F() {}\n");
    // A second server is configured with a program name that can't be found, for the "not
    // installed" text.
    Serve({first}, script, {{".x", "xlang"}, {".md", "markdown"}}, {}, nullptr,
          {{"missing", {{"no-such-program-zuv"}, {{".y", "ylang"}}}}});
    app().Sidebar->SetActivePanel("outline");
  }
  SymbolsPanel& panel() { return *f().Symbols(); }
  // OpenFile returns an error that is false on success. The refresh is called by hand, so it also
  // happens in tests that don't run the loop.
  void open(const std::string& name) {
    ASSERT_FALSE(app().EditorGroup->OpenFile(lw.sb.Work(name)));
    f().RefreshSymbols();
  }
  // Each row is its label and its ID, a zero-based line:column, with a space after it; "One@0:0
  // Two@1:0 " is two rows.
  std::string rows() {
    std::string out;
    for (const auto& n : panel().Tree->FlatList()) out += n->Label + "@" + n->ID + " ";
    return out.empty() ? "(" + panel().Tree->Config.EmptyText + ")" : out;
  }
};

TEST(Outline, ThePanelTakesTheSidebarsOutlinePlaceAndAHiddenOneAsksNothing) {
  OutlineWindow w(kSymbols);
  EXPECT_EQ(w.app().Sidebar->ActiveWidget(), w.panel().Adapter);
  w.app().Sidebar->SetActivePanel("explorer");
  // A request that must not happen gives no event to wait for, so the loop runs on for a short
  // pause before the count.
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RefreshSymbols(); })
      .Do([&] { std::this_thread::sleep_for(50ms); })
      .Run();
  EXPECT_EQ(count(*w.fake, "textDocument/documentSymbol"), 0);
}

// The loop asks for the active document once it runs.
TEST(Outline, AServerThatFailsOnceIsAskedAgain1500msLater) {
  // The first request fails and later ones get the symbols, so rows can appear only after a second
  // request.
  OutlineWindow w("errortimes textDocument/documentSymbol 1 -32603 - boom\n" + kSymbols);
  // The request reaches the server before its error comes back, so the test also waits for the
  // timer to be armed; advancing the clock earlier would miss it.
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return count(*w.fake, "textDocument/documentSymbol") == 1; })
      .Until([&] { return w.clock->ArmedIn(1500ms); })
      .Do([&] {
        EXPECT_EQ(w.rows(), "(Loading symbols…)");
        w.clock->Advance(1499ms);
      })
      .Do([&] {
        // A real pause: the clock stands 1 ms short of the retry, and a worker that asked too soon
        // would have time to show up in the count.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(count(*w.fake, "textDocument/documentSymbol"), 1) << "not before the wait ends";
        w.clock->Advance(1ms);
      })
      .Until([&] { return w.rows() == "main@1:4 "; })
      .Run();
  EXPECT_EQ(count(*w.fake, "textDocument/documentSymbol"), 2);
}

TEST(Outline, AServerThatFailsTwiceShowsItsErrorOrTheLocalOutline) {
  // a.x has no local outline, so the error text shows; f.md keeps its headings and hides the
  // error.
  for (const std::string file : {"a.x", "f.md"}) {
    OutlineWindow w("error textDocument/documentSymbol -32603 - boom\n", file);
    testing::LoopSteps(*w.lw.w)
        .Until([&] { return w.clock->ArmedIn(1500ms); })
        .Do([&] { w.clock->Advance(1500ms); })
        .Until([&] { return count(*w.fake, "textDocument/documentSymbol") == 2; })
        // The second error's answer reaches the loop when it reaches it: a fixed pause
        // was too short on a loaded machine.
        .Until([&] { return w.rows() != "(Loading symbols…)"; })
        .Run();
    EXPECT_EQ(w.rows(), file == "a.x" ? "(LSP: jsonrpc error -32603: boom)" : "One@0:0 Two@1:0 ") << file;
  }
}

TEST(Outline, SwitchingTabsDuringTheRetryWaitShowsTheNewDocument) {
  // The script would answer a retry with "main", so an old request that carried on would be seen
  // both in the count and in the log.
  OutlineWindow w("errortimes textDocument/documentSymbol 1 -32603 - boom\n" + kSymbols);
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.clock->ArmedIn(1500ms); })
      .Do([&] { w.open("g.go"); })
      .Do([&] { w.clock->Advance(1500ms); })
      .Until([&] { return w.rows() == "F@1:5 "; })
      .Do([&] { std::this_thread::sleep_for(100ms); })
      .Do([] {})
      .Run();
  EXPECT_EQ(w.rows(), "F@1:5 ");
  EXPECT_EQ(count(*w.fake, "textDocument/documentSymbol"), 1) << "the waiting request ended without asking again";
}

TEST(Outline, WhatShowsWithoutAnAnswer) {
  // The server never answers, so each row of the table shows the state right after the refresh.
  // b.x comes after g.go, whose rows must give way to the loading text because the path is new.
  OutlineWindow w("never textDocument/documentSymbol\n");
  struct Case {
    const char* file;
    std::string shown;
  } cases[] = {
      {"e.txt", "(No symbols)"},
      {"c.c", "(No language server for c)"},
      {"d.y", "(no-such-program-zuv is not installed)"},
      {"g.go", "F@1:5 "},
      {"b.x", "(Loading symbols…)"},
      {"f.md", "One@0:0 Two@1:0 "},
  };
  for (const auto& c : cases) {
    w.open(c.file);
    EXPECT_EQ(w.rows(), c.shown) << c.file;
  }
  // An untitled document has no path, so the panel is cleared without a request.
  w.app().EditorGroup->NewFile();
  w.f().RefreshSymbols();
  EXPECT_EQ(w.rows(), "(No symbols)") << "an untitled document";
}

TEST(Outline, ARefreshOfTheSameDocumentKeepsItsRowsUntilTheAnswer) {
  // The delay keeps the second answer away long enough to check the rows in between.
  OutlineWindow w(kSymbols + "delay textDocument/documentSymbol 300\n");
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RefreshSymbols(); })
      .Until([&] { return w.rows() == "main@1:4 "; })
      .Do([&] {
        // The same path with rows present: they stay. Opening b.x changes the path, so they go at
        // once.
        w.f().RefreshSymbols();
        EXPECT_EQ(w.rows(), "main@1:4 ");
        w.open("b.x");
        EXPECT_EQ(w.rows(), "(Loading symbols…)");
      })
      .Run();
}

TEST(Outline, AMarkdownFileShowsItsHeadingsThenTheServersAnswerEvenAnEmptyOne) {
  // The delay leaves time to see the local headings. The empty reply is a success, so it replaces
  // them.
  OutlineWindow w("reply textDocument/documentSymbol []\ndelay textDocument/documentSymbol 200\n", "f.md");
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] {
        w.f().RefreshSymbols();
        EXPECT_EQ(w.rows(), "One@0:0 Two@1:0 ");
      })
      .Until([&] { return w.rows() == "(No symbols)"; })
      .Run();
}

// Range and selection range are the same single character, so the row's place is exactly the given
// line and character.
lsp::DocumentSymbol sym(const std::string& name, int64_t kind, int64_t line, int64_t ch,
                        std::vector<lsp::DocumentSymbol> children = {}) {
  lsp::DocumentSymbol s;
  s.Name = name;
  s.Kind = kind;
  s.Range = s.SelectionRange = {{line, ch}, {line, ch + 1}};
  s.Children = std::move(children);
  return s;
}

// A row's place comes from the server, as large as 64 bits allow.
TEST(Outline, ARowBeyondTheDocumentJumpsToItsLastLine) {
  OutlineWindow w("");
  // The text's final newline leaves an empty line at index 2. Its length is 0, so the huge column
  // becomes the line's start.
  w.panel().OnJump(INT64_MAX, INT64_MAX);
  EXPECT_EQ(w.app().EditorGroup->Editor->Cursor->Line, 2);
  EXPECT_EQ(w.app().EditorGroup->Editor->Cursor->Col, 0);
}

TEST(SymbolsPanel, TheNearestRowAboveTheCursor) {
  auto p = NewSymbolsPanel();
  // In display order the rows are a, b, T, f and g at indexes 0 to 4, with f a child of T.
  p->SetSymbols({sym("a", 12, 2, 0), sym("b", 12, 2, 9), sym("T", 23, 4, 5, {sym("f", 8, 6, 1)}), sym("g", 12, 8, 0)});
  auto selected = [&] { return p->Tree->Selected() ? p->Tree->Selected()->Label : std::string("-"); };
  // Starts on g, so that an unchanged selection can be told from one moved to the first row.
  p->Tree->SetSelectedIndex(4);
  p->SelectNearest(1);
  EXPECT_EQ(selected(), "g") << "above the first symbol the selection stays";
  p->SelectNearest(2);
  EXPECT_EQ(selected(), "b") << "the later of two rows on the line";
  p->SelectNearest(7);
  EXPECT_EQ(selected(), "f");
  p->Tree->Config.Items[2]->Expanded = false;
  p->Tree->SetItems(p->Tree->Config.Items);
  p->SelectNearest(7);
  EXPECT_EQ(selected(), "T") << "collapsed children are not candidates";
}

TEST(SymbolsPanel, RowsIconsAndCallbacks) {
  auto p = NewSymbolsPanel();
  std::vector<std::string> calls;
  p->OnReveal = [&](int64_t l, int64_t c) { calls.push_back("reveal " + std::to_string(l) + ":" + std::to_string(c)); };
  p->OnJump = [&](int64_t l, int64_t c) { calls.push_back("jump " + std::to_string(l) + ":" + std::to_string(c)); };
  // Kind 99 has no icon of its own and must fall back to the general symbol.
  p->SetSymbols({sym("T", 23, 0, 5, {sym("f", 8, 1, 1)}), sym("n", 99, 3, 0)});
  const auto& rows = p->Tree->FlatList();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0]->Expandable && rows[0]->Expanded);
  EXPECT_EQ(rows[0]->Icon, icons::Get("class", ""));
  EXPECT_EQ(rows[2]->Icon, icons::Get("symbol", ""));
  // Changing the icon set must also reach the rows already shown, children included.
  p->SetIcons(std::string(icons::kNerdFont));
  EXPECT_EQ(p->Tree->FlatList()[1]->Icon, icons::Get("field", icons::kNerdFont));
  // Selecting a row reveals its place and activating it jumps there; both read the position from
  // the row's ID.
  p->Tree->Config.OnSelect(rows[1]);
  p->Tree->Config.OnCommand("activate", rows[0]);
  EXPECT_EQ(calls, (std::vector<std::string>{"reveal 1:1", "jump 0:5"}));
  // Text that isn't a number and an ID without a colon give no position, while a negative column
  // is accepted as it stands.
  EXPECT_FALSE(nodePos("1:x"));
  EXPECT_FALSE(nodePos("12"));
  EXPECT_EQ(nodePos("3:-1"), (std::pair<int64_t, int64_t>{3, -1}));
}

// Several kinds share an icon, and kinds without one, such as 0 and 26, get the general symbol.
TEST(SymbolsPanel, SymbolKindsChooseIconAndStyle) {
  struct Case {
    int64_t kind;
    const char* icon;
  } cases[] = {{1, "module"},   {5, "class"},     {6, "function"}, {8, "field"},  {9, "function"},
               {11, "interface"}, {13, "variable"}, {14, "constant"}, {15, "string"}, {26, "symbol"}, {0, "symbol"}};
  for (const auto& c : cases) EXPECT_EQ(symbolIcon(c.kind).first, c.icon) << c.kind;
  EXPECT_NE(symbolIcon(6).second, symbolIcon(12).second) << "methods and functions differ in style";
}

}  // namespace
}  // namespace zuv::app
