/*
 * Runs the navigation requests against a scripted language server and checks the cursor, the
 * panels, the notices and the messages the server received. NavWindow writes two files and passes
 * their URIs to a function that builds the script, since the replies must name those files.
 * Round-trip tests step the window's loop: wait until the server is ready, send the request, then
 * wait for a visible effect. Tests of column and empty-answer handling skip the server and pass a
 * result straight to the handler.
 */
#include <gtest/gtest.h>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/testing_features_test.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/panels/lists.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

using testing::received;

std::string location(const std::string& uri, int line, int ch) {
  return "{\"uri\":\"" + uri + "\",\"range\":{\"start\":{\"line\":" + std::to_string(line) +
         ",\"character\":" + std::to_string(ch) + "},\"end\":{\"line\":" + std::to_string(line) +
         ",\"character\":" + std::to_string(ch + 1) + "}}}";
}

// a.c open and served; b.c only on disk. The script is made from both URIs.
struct NavWindow : testing::ScriptedWindow {
  std::string a, b;
  // The script is a function because the URIs exist only after the files are written.
  // beforeConnect is handed to Serve, so a test can change settings ahead of the connection.
  explicit NavWindow(const std::function<std::string(const std::string&, const std::string&)>& script,
                     const std::function<void(App&)>& beforeConnect = nullptr) {
    // The second line has leading blanks, which the reference rows trim, and an emoji that is one
    // rune but two UTF-16 units, which the column cases need.
    a = lw.sb.Write("a.c", "int x;\n  \tint y😀z = x;\n");
    b = lw.sb.Write("b.c", "int b;\nint bb;\n");
    Serve({"a.c"}, script(lsp::FileURI(a), lsp::FileURI(b)), {{".c", "c"}}, {}, beforeConnect);
  }
  // Line and column both count from zero, the column in runes.
  std::pair<int64_t, int64_t> cursor() { return {group().Editor->Cursor->Line, group().Editor->Cursor->Col}; }
  bool editorFocused() { return app().Root->Focused == app().EditorGroup; }
};

// A script without replies, for tests that call a handler directly or expect no request.
std::string none(const std::string&, const std::string&) { return ""; }

TEST(Definition, MovesToTheFirstLocationOpeningItsFile) {
  NavWindow w([](const std::string& a, const std::string& b) {
    return "reply textDocument/definition [" + location(b, 1, 4) + "," + location(a, 0, 0) + "," +
           location(b, 0, 0) + "]\n";
  });
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestDefinition(w.a, "c", 1, 5); })
      .Until([&] { return w.group().ActiveFilePath() == w.b; })
      .Run();
  EXPECT_EQ(w.cursor(), (std::pair<int64_t, int64_t>{1, 4}));
  EXPECT_TRUE(w.editorFocused());
  const std::string sent = w.fake->WaitFor("textDocument/definition");
  // Column 5 lies before the emoji, so the rune column and the sent character are equal.
  EXPECT_NE(sent.find("\"position\":{\"line\":1,\"character\":5}"), std::string::npos) << sent;
}

TEST(Definition, AnEmptyAnswerChangesNothing) {
  NavWindow w([](const std::string&, const std::string&) { return "reply textDocument/typeDefinition []\n"; });
  *w.group().Editor->Cursor = {1, 3};
  // An ignored answer leaves nothing to wait for. The pause after the server got the request, and
  // the empty step after it, give a wrongly posted result time to reach the loop.
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestTypeDefinition(w.a, "c", 1, 3); })
      .Until([&] { return received(*w.fake, "textDocument/typeDefinition"); })
      .Do([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); })
      .Do([] {})
      .Run();
  EXPECT_EQ(w.group().ActiveFilePath(), w.a);
  EXPECT_EQ(w.cursor(), (std::pair<int64_t, int64_t>{1, 3}));
  EXPECT_EQ(w.app().Status.Notification, "");
}

// The second line has 15 runes, with the emoji at rune 8 and units 8 and 9. That is why 10 maps to
// 9, 9 falls back to 8, and 99 stops at 15.
TEST(Definition, AColumnInTheActiveFileCountsUtf16Units) {
  NavWindow w(none);
  struct Case {
    int ch;
    int64_t col;
  } cases[] = {
      {10, 9},   // after the emoji's two units: the character after it
      {9, 8},    // between them: the emoji
      {99, 15},  // past the end: the line's end
  };
  for (const auto& c : cases) {
    // One location whose range starts and ends at the same place; the handler reads only the
    // start.
    w.f().HandleLocationResult({{{lsp::FileURI(w.a), {{1, c.ch}, {1, c.ch}}}}});
    EXPECT_EQ(w.cursor(), (std::pair<int64_t, int64_t>{1, c.col})) << c.ch;
  }
  EXPECT_EQ(w.group().tabs.size(), 1u) << "the active file only moves the cursor";
}

// A server may send any 64-bit line: the jump goes to the last line.
TEST(Definition, ALineBeyondTheProtocolsRangeGoesToTheLastLine) {
  NavWindow w(none);
  w.f().HandleLocationResult({{{lsp::FileURI(w.a), {{INT64_MAX, 3}, {INT64_MAX, 3}}}}});
  // The text's final newline leaves an empty third line, so the last line is 2 and character 3
  // shrinks to column 0.
  EXPECT_EQ(w.cursor(), (std::pair<int64_t, int64_t>{2, 0}));
}

TEST(References, RowsFillThePageShownWithoutTakingTheFocus) {
  NavWindow w([](const std::string& a, const std::string& b) {
    return "reply textDocument/references [" + location(a, 1, 5) + "," + location(b, 1, 4) + "]\n";
  });
  // The panel starts hidden and with row 1 selected, so the checks below prove that the answer
  // changed both.
  w.app().ContentSplit->ShowBottom = false;
  w.app().References->selected = 1;
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestReferences(w.a, "c", 1, 5); })
      .Until([&] { return !w.app().References->Items.empty(); })
      .Run();
  // The row text loses its leading blanks, but the column still counts from the start of the full
  // line: 5, not 2.
  const std::vector<ui::ReferenceItem> want = {{w.a, 1, 5, "int y😀z = x;"}, {w.b, 1, 4, "int bb;"}};
  EXPECT_EQ(w.app().References->Items, want);
  EXPECT_EQ(w.app().References->selected, 0);
  EXPECT_TRUE(w.app().ContentSplit->ShowBottom);
  EXPECT_EQ(w.app().BottomPanel->ActivePanel, "references");
  EXPECT_TRUE(w.editorFocused());
  EXPECT_NE(w.fake->WaitFor("\"includeDeclaration\":true"), "");
}

TEST(References, AnEmptyAnswerSaysSoAndKeepsTheList) {
  NavWindow w(none);
  // The seeded row must survive the empty answer.
  w.app().References->Items = {{w.a, 0, 0, "int x;"}};
  w.f().HandleReferencesResult({});
  EXPECT_EQ(w.app().Status.Notification, "No references found");
  EXPECT_EQ(w.app().References->Items.size(), 1u);
}

TEST(Rename, TheServersEditChangesEveryFile) {
  NavWindow w([](const std::string& a, const std::string& b) {
    // Builds one member of the edit's "changes" object: a URI with a single replacement on one
    // line, from one character up to but not including another.
    auto e = [](const std::string& uri, int line, int from, int to) {
      return "\"" + uri + "\":[{\"range\":{\"start\":{\"line\":" + std::to_string(line) + ",\"character\":" +
             std::to_string(from) + "},\"end\":{\"line\":" + std::to_string(line) + ",\"character\":" +
             std::to_string(to) + "}},\"newText\":\"renamed\"}]";
    };
    return "reply textDocument/rename {\"changes\":{" + e(a, 0, 4, 5) + "," + e(b, 0, 4, 5) + "}}\n";
  });
  // The notice counts both files, although b.c is only on disk and has no tab.
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestRename(w.a, "c", 0, 4, "renamed"); })
      .Until([&] { return w.app().Status.Notification == "Renamed across 2 file(s)"; })
      .Run();
  // The x on the second line stays, because the server's edit doesn't mention it: the answer is
  // applied as given, with no search for further uses.
  EXPECT_EQ(w.lw.text(), "int renamed;\n  \tint y😀z = x;\n");
  EXPECT_NE(w.fake->WaitFor("\"newName\":\"renamed\""), "");
}

TEST(LanguageRequests, WithLanguageServicesOffNothingIsSent) {
  // The setting is turned off before the connection is made, so no language resolves to a server.
  NavWindow w(none, [](App& app) { app.Settings.LSP.Enabled = false; });
  const std::function<void(LanguageFeatures&)> requests[] = {
      [&](LanguageFeatures& f) { f.RequestDefinition(w.a, "c", 0, 4); },
      [&](LanguageFeatures& f) { f.RequestImplementation(w.a, "c", 0, 4); },
      [&](LanguageFeatures& f) { f.RequestTypeDefinition(w.a, "c", 0, 4); },
      [&](LanguageFeatures& f) { f.RequestReferences(w.a, "c", 0, 4); },
      [&](LanguageFeatures& f) { f.RequestRename(w.a, "c", 0, 4, "y"); },
      [&](LanguageFeatures& f) { f.RequestCodeAction(w.a, "c", "source.fixAll"); },
      [&](LanguageFeatures& f) { f.RequestInteractiveCodeActions(); },
  };
  for (const auto& r : requests) {
    // Cleared before each request, so a notice left by the previous one can't satisfy the check.
    w.app().Status.Notification.clear();
    r(w.f());
    EXPECT_EQ(w.app().Status.Notification, "c language server is not configured");
  }
  // The requests must stop before a client is asked for; even starting the server process would
  // fail this.
  EXPECT_EQ(w.fake->Starts(), 0);
}

}  // namespace
}  // namespace zuv::app
