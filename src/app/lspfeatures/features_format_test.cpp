/*
 * Checks formatting from the request to the resulting text, status message and saved file. A
 * scripted language server stands behind a real window, and LoopSteps turns the event loop until
 * the server is ready or an effect shows. Stale results are handed straight to
 * applyFormattingResult, so those cases need no timing. The external formatter tests run ordinary
 * commands such as cat, tr, false and sleep, and the save tests read the file back from disk to
 * see which formatter had its turn.
 */
#include <gtest/gtest.h>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/testing_features_test.h"
#include "base/testing/testing.h"
#include "core/undo/undo_stack.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

using testing::received;

// "int  x;" loses one of its two spaces.
const std::string kFormatScript =
    "reply initialize {\"capabilities\":{\"documentFormattingProvider\":true}}\n"
    "reply textDocument/formatting [{\"range\":{\"start\":{\"line\":0,\"character\":3},\"end\":{\"line\":0,"
    "\"character\":5}},\"newText\":\" \"}]\n"
    "reply textDocument/rangeFormatting []\n";

// Opens one file, a.c, as language "c" against the scripted server. The default script's edit
// replaces characters 3 to 5, the two spaces of "int  x;", with one, so "int x;" is the sign that
// the server's edits were applied.
struct FormatWindow : testing::ScriptedWindow {
  explicit FormatWindow(const std::string& text = "int  x;\n", const std::string& script = kFormatScript,
                        LanguageFeatures::Options opts = {}) {
    // The file must exist before Serve is told to open it.
    lw.sb.Write("a.c", text);
    Serve({"a.c"}, script, {{".c", "c"}}, std::move(opts));
  }
  ui::EditorPaneWidget& pane() { return *group().Editor; }
  std::string path() { return group().ActiveFilePath(); }
};

TEST(Format, OnRequestTheServerEditsApplyAsOneUndoStepWithThePanesIndentation) {
  FormatWindow fw;
  // Settings and pane disagree in both values, so the request sent shows which pair was used: the
  // pane's 4 and tabs, not the settings' 8 and spaces.
  fw.app().Settings.Editor.TabSize = 8;
  fw.app().Settings.Editor.InsertSpaces = true;
  fw.group().SetTabSize(4);
  fw.group().SetUseTabs(true);
  testing::LoopSteps(*fw.lw.w)
      .Until([&] { return fw.ready(); })
      .Do([&] { fw.f().RequestFormatting(fw.path(), "c"); })
      .Until([&] { return fw.lw.text() == "int x;\n"; })
      .Run();
  const std::string sent = fw.fake->WaitFor("textDocument/formatting");
  EXPECT_NE(sent.find("\"tabSize\":4"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"insertSpaces\":false"), std::string::npos) << sent;
  // One Undo must restore the double space; edits applied as separate commands outside one step
  // would not be bound to do so.
  fw.pane().Undo->Undo(*fw.pane().Buf);
  EXPECT_EQ(fw.lw.text(), "int  x;\n");
}

// Each case alters one part of the snapshot and expects the matching reason, with the text
// untouched. The first has no edits and no server name, which must end without a message.
TEST(Format, AResultForAnotherOrChangedDocumentIsDiscardedWithItsReason) {
  FormatWindow fw;
  // Replaces "int", characters 0 to 3, with "long"; its length differs, so a wrongly applied edit
  // shows at once.
  const lsp::TextEdit e{{{0, 0}, {0, 3}}, "long"};
  const uint64_t id = fw.pane().Buf->Id(), version = fw.pane().Buf->Version();
  struct Case {
    FormattingResult r;
    std::string shown;
  };
  const Case cases[] = {
      {{fw.path(), id, version, {}}, ""},
      {{fw.lw.sb.Work("b.c"), id, version, {e}}, "Formatting result discarded: b.c is no longer the open file"},
      {{fw.path(), id + 100, version, {e}},
       "Formatting result discarded: the file was reopened while it was formatted"},
      {{fw.path(), id, version + 1, {e}}, "Formatting result discarded: the file changed while it was formatted"},
  };
  for (const auto& c : cases) {
    // A message left by the case before would otherwise pass for this one's.
    fw.app().Status.Notification.clear();
    fw.f().applyFormattingResult(c.r);
    EXPECT_EQ(fw.app().Status.Notification, c.shown);
    EXPECT_EQ(fw.lw.text(), "int  x;\n");
  }
  // The unaltered snapshot is accepted, which proves that the cases above failed on their changed
  // field and not on the edit.
  fw.f().applyFormattingResult({fw.path(), id, version, {e}});
  EXPECT_EQ(fw.lw.text(), "long  x;\n");
}

// An empty language stays silent, while "go" has no server here and is named in the message. The
// range part selects characters 1 to 4 after an emoji that is one character but two UTF-16 units,
// so the request must carry 2 and 5.
TEST(Format, WithoutAServerOnlyALanguageIsToldAndTheSelectionGoesInUTF16) {
  FormatWindow fw("😀ab cd\n", "reply initialize {\"capabilities\":{}}\n");
  fw.f().RequestFormatting("/w/plain", "");
  EXPECT_EQ(fw.app().Status.Notification, "");
  fw.f().RequestFormatting("/w/a.go", "go");
  EXPECT_EQ(fw.app().Status.Notification, "go language server is not configured");
  testing::LoopSteps(*fw.lw.w)
      .Until([&] { return fw.ready(); })
      .Do([&] { fw.f().RequestRangeFormatting(fw.path(), "c", 0, 1, 0, 4); })
      .Run();
  const std::string sent = fw.fake->WaitFor("textDocument/rangeFormatting");
  EXPECT_NE(sent.find("\"character\":2"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"character\":5"), std::string::npos) << sent;
}

// A server that cannot format, fails or has nothing to change says so in the status bar,
// as the external formatter does; the text stays.
TEST(Format, AServerThatCannotFormatSaysSo) {
  struct Case {
    const char* what;
    std::string script;
    std::string shown;
  } cases[] = {
      {"unknown method",
       "reply initialize {\"capabilities\":{}}\n"
       "error textDocument/formatting -32601 - Unhandled method textDocument/formatting\n",
       "The fake language server cannot format documents"},
      {"failed request",
       "reply initialize {\"capabilities\":{}}\nerror textDocument/formatting -32603 - formatter crashed\n",
       "Format: jsonrpc error -32603: formatter crashed"},
      {"no edits", "reply initialize {\"capabilities\":{}}\nreply textDocument/formatting null\n",
       "The fake language server made no formatting changes"},
      {"server fails to start", "exit initialize 3\n", "Format: "},
  };
  // Each case has its own window, because the script is fixed when the server is set up.
  for (const auto& c : cases) {
    FormatWindow fw("int  x;\n", c.script);
    // There is no wait for a ready server: the one that exits on initialize never becomes ready,
    // and the request itself has to report that.
    testing::LoopSteps(*fw.lw.w)
        .Do([&] {
          // The wait below ends at the first non-empty message, so an older one must be cleared
          // before the request.
          fw.app().Status.Notification.clear();
          fw.f().RequestFormatting(fw.path(), "c");
        })
        .Until([&] { return !fw.app().Status.Notification.empty(); })
        .Run();
    // rfind with position 0 tests for a prefix. The start failure can then be checked by "Format:
    // " alone, without fixing the wording that follows.
    EXPECT_EQ(fw.app().Status.Notification.rfind(c.shown, 0), 0u) << c.what << ": " << fw.app().Status.Notification;
    EXPECT_EQ(fw.lw.text(), "int  x;\n") << c.what;
  }
}

TEST(FormatOnSave, OnlyAReadyServerFormatsBeforeTheWrite) {
  {
    // Initialization is held back for 3000 ms, so the save comes while the server is still
    // starting and must write the text unformatted.
    FormatWindow fw("int  x;\n", "delay initialize 3000\n" + kFormatScript);
    fw.app().Settings.Editor.FormatOnSave = true;
    fw.pane().Buf->Dirty = true;
    fw.app().SaveFile();
    EXPECT_EQ(zuv::testing::ReadFile(fw.path()), "int  x;\n") << "a starting server is not waited for";
  }
  FormatWindow fw;
  fw.app().Settings.Editor.FormatOnSave = true;
  // Here the server is ready before the save, the one difference that lets its edit reach the
  // file.
  testing::LoopSteps(*fw.lw.w).Until([&] { return fw.ready(); }).Run();
  // Marks the buffer as edited without altering its text, so the file's new content can come from
  // formatting alone.
  fw.pane().Buf->Dirty = true;
  fw.app().SaveFile();
  EXPECT_EQ(zuv::testing::ReadFile(fw.path()), "int x;\n");
}

// Takes one document through unchanged output, changed output, no formatter for its extension and
// a failing command. The steps share the window, so the undo in the middle restores the text that
// the later steps expect to find.
TEST(ExternalFormatter, ReplacesTheDocumentAsOneUndoStep) {
  FormatWindow fw("int  x;\nint y;\n");
  auto& undo = *fw.pane().Undo;
  // cat returns its input, so no command may reach the undo stack and the buffer must stay clean.
  fw.app().Settings.Formatters = {{"c", "cat"}};
  fw.f().RunExternalFormatter();
  EXPECT_EQ(undo.UndoDepth(), 0u) << "the same text changes nothing";
  EXPECT_FALSE(fw.pane().Buf->Dirty);
  fw.app().Settings.Formatters = {{"c", "tr a-z A-Z"}};
  fw.f().RunExternalFormatter();
  // With the final-newline flag the buffer drops its last empty line; saving adds it.
  EXPECT_EQ(fw.lw.text(), fw.pane().Buf->InsertFinalNewline ? "INT  X;\nINT Y;" : "INT  X;\nINT Y;\n");
  // Deletion and paste count as one step, as the single Undo below confirms.
  EXPECT_EQ(undo.UndoDepth(), 1u);
  undo.Undo(*fw.pane().Buf);
  EXPECT_EQ(fw.lw.text(), "int  x;\nint y;\n");
  fw.app().Settings.Formatters = {{"go", "gofmt"}};
  fw.f().RunExternalFormatter();
  EXPECT_EQ(fw.app().Status.Notification, "No formatter configured for .c files");
  // false prints nothing and exits with 1; its empty output must not replace the document.
  fw.app().Settings.Formatters = {{"c", "false"}};
  fw.f().RunExternalFormatter();
  EXPECT_EQ(fw.app().Status.Notification, "Format: exit status 1");
  EXPECT_EQ(fw.lw.text(), "int  x;\nint y;\n");
}

// The short limit is for the formatter that hangs only: a failing or working one must not
// run into it on a loaded machine.
TEST(ExternalFormatter, OnSaveATimeOutKeepsTheTextAndAsksNoServer) {
  LanguageFeatures::Options opts;
  // sleep 100 would run for 100 seconds; a limit of 200 ms ends the test soon and still leaves no
  // doubt about which comes first.
  opts.FormatterTimeLimit = std::chrono::milliseconds(200);
  FormatWindow fw("int  x;\n", kFormatScript, opts);
  fw.app().Settings.Editor.FormatOnSave = true;
  testing::LoopSteps(*fw.lw.w).Until([&] { return fw.ready(); }).Run();
  fw.app().Settings.Formatters = {{"c", "sleep 100"}};
  fw.pane().Buf->Dirty = true;
  fw.app().SaveFile();
  EXPECT_EQ(fw.app().Status.Notification, "Format on save: Formatter timed out after 5 seconds");
  EXPECT_EQ(zuv::testing::ReadFile(fw.path()), "int  x;\n");
  // The server was ready and would have formatted, so the absence of a request shows that the
  // timeout counted as the save's one attempt.
  EXPECT_FALSE(received(*fw.fake, "textDocument/formatting"));
}

// After the failure the server's edit must reach the file, though the warning stays visible. The
// second save starts from "int x;" and must stop after tr: the server's edit on "INT X;" would
// replace characters 3 to 5, " X", with a space and leave "INT ;".
TEST(ExternalFormatter, OnSaveAFailureHandsOverToTheServer) {
  FormatWindow fw("int  x;\n");
  fw.app().Settings.Editor.FormatOnSave = true;
  testing::LoopSteps(*fw.lw.w).Until([&] { return fw.ready(); }).Run();
  fw.app().Settings.Formatters = {{"c", "false"}};
  fw.pane().Buf->Dirty = true;
  fw.app().SaveFile();
  EXPECT_EQ(fw.app().Status.Notification, "Format on save: exit status 1");
  EXPECT_EQ(zuv::testing::ReadFile(fw.path()), "int x;\n");
  fw.app().Settings.Formatters = {{"c", "tr a-z A-Z"}};
  fw.pane().Buf->Dirty = true;
  fw.app().SaveFile();
  EXPECT_EQ(zuv::testing::ReadFile(fw.path()), "INT X;\n");
}

}  // namespace
}  // namespace zuv::app
