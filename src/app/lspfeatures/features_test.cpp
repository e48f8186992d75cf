/*
 * Drives the language features end to end in a LanguageWindow: source files and a server table are
 * set up first, then Start opens the window, and the checks read status segments, tab text and the
 * messages a FakeServer received. Servers are either scripted fakes, whose script must exist
 * before Start, or paths to programs that are missing. Effects that need the event loop come about
 * only while a test runs it, through LoopSteps or RunQueued. The last tests rely on this to hold
 * the loop still or end it while a server waits for an answer.
 */
#include "app/lspfeatures/features.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/lspfeatures/testing_features_test.h"
#include "app/lspsync/language_services.h"
#include "app/shell/testing_shell_test.h"
#include "base/filepath.h"
#include "core/buffer/buffer.h"
#include "lsp/fake_server_testing.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "term/style.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
using lsp::testing::FakeServer;
using lsp::testing::WaitUntil;

using testing::LanguageWindow;
using testing::received;

TEST(LanguageSegments, FollowTheActiveTab) {
  LanguageWindow lw;
  // Only the path is made here. No file exists there until the script is written further down, so
  // the same configuration is seen first with its program missing and then with it present.
  std::string program = lw.sb.Work("bin/zuv-test-server");
  lw.sb.Write("a.txt", "plain\n");
  lw.sb.Write("a.c", "int main;\n");
  lw.Start({}, {{"ghost", {{program}, {{".c", "c"}}}}});
  auto& app = *lw.w->app;

  // No document (the welcome page): both present, empty and taking no room.
  app.ShowWelcome();
  ASSERT_FALSE(app.EditorGroup->activeTab()->IsText());
  // The test syncs by hand after each change of tab or disk, so every group of checks sees the
  // segments for the state just set up.
  lw.features->SyncLanguageSegment();
  for (const char* id : {"language", "lsp"}) {
    const auto* s = lw.segment(id);
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->Text, "") << id;
    EXPECT_FALSE(s->OnClick) << id;
    EXPECT_FALSE(s->Attached) << id;
  }

  // OpenFile gives a value that tests true on failure, so ASSERT_FALSE means the file did open.
  ASSERT_FALSE(app.EditorGroup->OpenFile(lw.sb.Work("a.txt")));
  lw.features->SyncLanguageSegment();
  EXPECT_EQ(lw.segment("language")->Text, "Plain Text");
  EXPECT_EQ(lw.segment("lsp")->Text, "");

  // The server's program is missing: a warning before any start.
  ASSERT_FALSE(app.EditorGroup->OpenFile(lw.sb.Work("a.c")));
  lw.features->SyncLanguageSegment();
  EXPECT_NE(lw.segment("language")->Text, "");
  EXPECT_EQ(lw.segment("lsp")->Text, "⚠");
  EXPECT_EQ(lw.segment("lsp")->Style, term::StyleDanger);
  EXPECT_TRUE(lw.segment("lsp")->Attached);

  // The settings stay untouched here. Only the disk changes, so the next sync has to look for the
  // program again to drop the warning. The mode bits matter as much as the file, since 0755 is
  // what makes it executable.
  lw.sb.Write("bin/zuv-test-server", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  lw.features->SyncLanguageSegment();
  EXPECT_EQ(lw.segment("lsp")->Text, "◌");
  EXPECT_EQ(lw.segment("lsp")->Style, term::Style{0});

  lw.segment("lsp")->OnClick();
  EXPECT_EQ(app.BottomPanel->ActivePanel, "output");
  EXPECT_TRUE(app.ContentSplit->ShowBottom);
}

TEST(LanguageSegments, ServerLogNamesTheStateOrSaysThereIsNone) {
  LanguageWindow lw;
  lw.sb.Write("a.txt", "plain\n");
  lw.sb.Write("a.c", "int main;\n");
  lw.Start({"a.txt"}, {{"ghost", {{"/nonexistent/zuv-ghost"}, {{".c", "c"}}}}});
  auto& app = *lw.w->app;

  // a.txt has no entry in the server table, so there is no log to show: the user gets a
  // notification and the bottom panel stays closed.
  app.ShowLSPServerLog();
  EXPECT_EQ(app.Status.Notification, "No language server for this file");
  EXPECT_FALSE(app.ContentSplit->ShowBottom);

  ASSERT_FALSE(app.EditorGroup->OpenFile(lw.sb.Work("a.c")));
  // A configured server has a log to show even when its program cannot be found, so this time the
  // panel opens beside the notification.
  app.ShowLSPServerLog();
  EXPECT_EQ(app.Status.Notification, "ghost: not installed");
  EXPECT_EQ(app.BottomPanel->ActivePanel, "output");
  EXPECT_TRUE(app.ContentSplit->ShowBottom);
}

TEST(LanguageHooks, OpenChangeAndDiagnosticsReachTheWindow) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  std::string uri = lsp::FileURI(path);
  FakeServer fake("notify textDocument/didChange textDocument/publishDiagnostics {\"uri\":\"" + uri +
                  "\",\"diagnostics\":[{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,"
                  "\"character\":3}},\"severity\":1,\"message\":\"bad\"}]}\n");
  lw.Start({"a.x"}, {{"fake", {fake.Command(), {{".x", "xlang"}}}}});
  auto& app = *lw.w->app;

  // The order matters: the key is posted only once didOpen has arrived, so the edit must travel as
  // a didChange, which is what triggers the diagnostics. "Z" typed at the start of "one" makes
  // "Zone", the text waited for next.
  testing::LoopSteps(*lw.w)
      .Until([&] { return received(fake, "didOpen"); })
      .Do([&] { lw.w->Post(tui::KeyEvent{tui::KeyRune, "Z", tui::ModNone}); })
      .Until([&] { return received(fake, "Zone"); })
      .Until([&] {
        // The server's message reaches the tab through the loop, some time after the change was
        // sent, so the tab is polled rather than checked once.
        auto* t = app.EditorGroup->activeTab();
        return t && !t->Diagnostics.empty();
      })
      .Run();
  EXPECT_NE(fake.WaitFor("\"version\":2"), "");
  EXPECT_EQ(app.EditorGroup->activeTab()->Diagnostics.at(0).Message, "bad");
  EXPECT_EQ(app.Status.Segment("lsp")->Text, "◉");
}

TEST(LanguageHooks, AppliedSettingsReachTheManagerAndTheServices) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  lw.Start({"a.x"}, {});
  auto& app = *lw.w->app;
  EXPECT_FALSE(lw.features->Resolve(path, ""));

  // A copy is edited, so the app's own settings stay as they were until ApplySettings takes the
  // new ones.
  config::Settings s = app.Settings;
  s.LSP.Servers["ghost"] = {{"/nonexistent/zuv-ghost"}, {{".x", "xlang"}}};
  app.ApplySettings(s);
  // The program does not exist, yet Resolve succeeds: it answers whether a server is configured
  // for the path, not whether it can run.
  EXPECT_TRUE(lw.features->Resolve(path, ""));
  EXPECT_TRUE(lw.manager->ServerConfig("ghost").has_value());
}

// A server added to settings.json starts for the documents already open when the file
// is reloaded, not at their next edit; a document another server already has is not
// opened twice.
TEST(LanguageHooks, AServerAddedByReloadingTheSettingsGetsTheOpenDocuments) {
  LanguageWindow lw;
  const std::string a = lw.sb.Write("a.c", "int a;\n"), b = lw.sb.Write("b.c", "int b;\n");
  const std::string x = lw.sb.Write("c.x", "x\n");  // no language of its own; active
  lw.Start({"a.c", "b.c", "c.x"}, {});
  auto& app = *lw.w->app;
  // Makes sure a.c and b.c are background tabs, so the test also covers documents that are open
  // but not shown.
  ASSERT_EQ(base::Base(app.EditorGroup->ActiveFilePath()), "c.x");
  FakeServer fake("");
  config::Settings s = app.Settings;
  // One server takes both extensions, so three documents should share a single start.
  s.LSP.Servers["fake"] = {fake.Command(), {{".c", "c"}, {".x", "xlang"}}};
  // Points the app at a file in the test's own directory, so that the reload and the later save
  // both work on that file.
  app.settingsFile = lw.sb.Work("settings.json");
  ASSERT_FALSE(config::SaveSettingsFile(app.settingsFile, s));

  app.ReloadSettings();
  EXPECT_EQ(app.Status.Notification, "Settings reloaded");
  // Three opens are expected, one for each tab. The loop after this checks the URIs, since the
  // count alone would also be met by one document opened three times.
  ASSERT_TRUE(WaitUntil([&] { return testing::count(fake, "didOpen") == 3; })) << fake.Messages().size();
  for (const auto& path : {a, b, x}) EXPECT_TRUE(received(fake, lsp::FileURI(path))) << path;
  EXPECT_EQ(fake.Starts(), 1);
  // Applied again unchanged, nothing is opened twice.
  app.ReloadSettings();
  app.SaveAndApplySettings();
  EXPECT_EQ(testing::count(fake, "didOpen"), 3);
}

// A server that asks for an edit of a.x once the document is opened.
std::string applyEditScript(const std::string& uri) {
  return "request textDocument/didOpen workspace/applyEdit {\"edit\":{\"changes\":{\"" + uri +
         "\":[{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":0}},"
         "\"newText\":\"NEW \"}]}}}\n";
}

TEST(ServerEditRequest, IsAppliedOnTheLoopAndAnswered) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  FakeServer fake(applyEditScript(lsp::FileURI(path)));
  lw.Start({"a.x"}, {{"fake", {fake.Command(), {{".x", "xlang"}}}}});

  // Waits for the key alone, with either value, so that a refusal ends the loop too and the next
  // check tells the two apart.
  testing::LoopSteps(*lw.w).Until([&] { return received(fake, "\"applied\""); }).Run();
  EXPECT_NE(fake.WaitFor("\"applied\":true"), "");
  EXPECT_EQ(lw.text(), "NEW one\n");
  EXPECT_TRUE(lw.w->app->EditorGroup->activeTab()->Buf->Dirty) << "applied without saving";
}

TEST(ServerEditRequest, OnAReadOnlyTabIsRefused) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  FakeServer fake(applyEditScript(lsp::FileURI(path)));
  lw.Start({}, {{"fake", {fake.Command(), {{".x", "xlang"}}}}});
  lw.w->app->EditorGroup->OpenFileReadOnly(path, "a.x");
  std::string before = lw.text();
  // The open is announced by hand, because the script asks for its edit only on a didOpen. The two
  // strings are the lines of "one\n", the last one empty.
  lw.features->Services()->NotifyLSPOpen(path, "xlang", {"one", ""});

  testing::LoopSteps(*lw.w).Until([&] { return received(fake, "\"applied\""); }).Run();
  std::string answer = fake.WaitFor("\"applied\":false");
  EXPECT_NE(answer.find("The language server's workspace edit could not be applied"), std::string::npos) << answer;
  EXPECT_EQ(lw.text(), before);
}

TEST(ServerEditRequest, HeldLoopTimesOutAndTheEditIsNeverAppliedLater) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  FakeServer fake(applyEditScript(lsp::FileURI(path)));
  LanguageFeatures::Options opts;
  // Shortens the ten-second wait so that the timeout comes quickly.
  opts.ApplyEditWait = 200ms;
  lw.Start({"a.x"}, {{"fake", {fake.Command(), {{".x", "xlang"}}}}}, std::move(opts));

  // The loop does not run while the request waits.
  std::string answer = fake.WaitFor("\"applied\":false");
  EXPECT_NE(answer.find("timed out waiting to apply workspace edit"), std::string::npos) << answer;
  // Runs what the request left in the queue. The server already heard that the edit was not
  // applied, so applying it now would leave the two with different texts.
  lw.w->RunQueued();
  EXPECT_EQ(lw.text(), "one\n");
}

TEST(ServerEditRequest, AfterTheLoopEndedIsAnsweredAtOnce) {
  LanguageWindow lw;
  std::string path = lw.sb.Write("a.x", "one\n");
  FakeServer fake(applyEditScript(lsp::FileURI(path)));
  lw.Start({"a.x"}, {{"fake", {fake.Command(), {{".x", "xlang"}}}}}, {},
           [](App& app) { app.closeEventLoopDone(); });

  auto start = std::chrono::steady_clock::now();
  // The 20 seconds are longer than the ten-second wait on purpose: an answer that sat through that
  // wait would still arrive, and the 9-second bound would then report it as late.
  std::string answer = fake.WaitFor("\"applied\":false", 20s);
  EXPECT_NE(answer, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "the ten-second wait did not run";
}

}  // namespace
}  // namespace zuv::app
