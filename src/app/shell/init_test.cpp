/*
 * Builds an application window from command-line arguments inside a sandbox folder, runs Init, and
 * checks what Init delivers and connects. Notices and file openings that arise while the window is
 * built wait until Init, so the tests can still install hooks between the two steps. After Init
 * the tests act on the widgets or call their callbacks directly and read the effect in the output
 * list, the status bar, the problem list or a vector of recorded calls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "ui/group/editor_group.h"
#include "ui/panels/lists.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

// The two missing text files produce "New file" notices, while the missing workspace and the fifo
// produce problems. The notices come out first even though the workspace is named before both
// files, because notices and problems wait in separate queues.
TEST(Init, QueuedNoticesThenStartupProblemsInOrder) {
  testing::Sandbox sb;
  // A fifo exists but is no regular file, so naming it gives an error instead of a "New file"
  // notice.
  ASSERT_EQ(mkfifo(sb.Work("fifo").c_str(), 0600), 0);
  testing::Window w({"--workspace", "missing.zuv", "notes.txt", "fifo", "other.txt"});
  App& a = *w.app;
  EXPECT_TRUE(a.Status.Notification.empty()) << "nothing is shown before Init";
  EXPECT_TRUE(a.Output->Lines.empty());

  w.Init();
  std::vector<std::string> shown;
  for (const auto& l : a.Output->Lines) shown.push_back(l.Level + " " + l.Message);
  // The checks below index four entries, so a shorter list has to stop the test here.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], "info New file: notes.txt");
  EXPECT_EQ(shown[1], "info New file: other.txt");
  // The prefix "warn Error: " is 12 characters long; what follows it is left open except for the
  // file name.
  EXPECT_EQ(shown[2].substr(0, 12), "warn Error: ") << shown[2];
  EXPECT_NE(shown[2].find("missing.zuv"), std::string::npos) << shown[2];
  EXPECT_EQ(shown[3].substr(0, 6), "error ") << shown[3];
  EXPECT_NE(shown[3].find("fifo"), std::string::npos) << shown[3];
  EXPECT_TRUE(a.EditorGroup->pendingNotify.empty());
  EXPECT_TRUE(a.pendingStartupMessages.empty());

  // Later notices go straight to the status bar.
  a.EditorGroup->OpenFile(sb.Work("third.txt"));
  EXPECT_EQ(a.Status.Notification, "New file: third.txt");
}

TEST(Init, FileOpenedByTheBuildIsAnnouncedOnce) {
  testing::Sandbox sb;
  std::string file = sb.Write("main.c", "int x;\n");
  testing::Window w({"main.c"});
  std::vector<std::string> opened;
  // The window has already opened main.c by now, yet the hook still hears of it, because the
  // announcement is held back until Init.
  w.app->hooks.NotifyLSPOpen = [&](const std::string& path, const std::string& lang,
                                   const std::vector<std::string>& lines) {
    opened.push_back(path + " " + lang + " " + std::to_string(lines.size()));
  };
  w.Init();
  // "int x;\n" counts as 2 lines, the text and the empty line after the final newline.
  EXPECT_EQ(opened, std::vector<std::string>{file + " c 2"});
  std::string other = sb.Write("b.c", "int y;\n");
  w.app->EditorGroup->OpenFile(other);
  EXPECT_EQ(opened.size(), 2u);
}

TEST(Init, ChangeCallbackRunsItsStepsInOrder) {
  testing::Sandbox sb;
  std::string file = sb.Write("a.txt", "abc\n");
  testing::Window w({"a.txt"});
  std::vector<std::string> calls;
  auto& h = w.app->hooks;
  // Kept outside the hook so that the signature-help step can be checked to receive the very
  // signal that NotifyLSPChange returned.
  DoneSignal sent = DoneSignal::Make();
  h.NotifyLSPChange = [&](const std::string& p, const std::string&) {
    calls.push_back("NotifyLSPChange " + p);
    return sent;
  };
  h.cancelBackgroundPull = [&](const std::string&, const std::string&) { calls.push_back("cancelBackgroundPull"); };
  h.ScheduleDiagnosticPull = [&](const std::string&, bool first) {
    calls.push_back(std::string("ScheduleDiagnosticPull ") + (first ? "first" : "edit"));
  };
  h.ScheduleAutocomplete = [&] { calls.push_back("ScheduleAutocomplete"); };
  h.CheckSignatureHelpTrigger = [&](const DoneSignal& s) {
    calls.push_back(std::string("CheckSignatureHelpTrigger ") + (s == sent ? "sent" : "other"));
  };
  h.ScheduleGitGutter = [&] { calls.push_back("ScheduleGitGutter"); };
  h.scheduleFindRefresh = [&] { calls.push_back("scheduleFindRefresh"); };
  h.DispatchPluginEvent = [&](const std::string& ev, const std::vector<PluginArg>& args) {
    calls.push_back(ev + " " + std::get<std::string>(args.at(0)));
  };
  w.Init();
  // Drops whatever Init itself triggered, leaving the calls of one change.
  calls.clear();
  w.app->EditorGroup->Editor->OnChange();
  // Comparing the whole vector checks the order and also that no further recorded hook ran. The
  // diagnostic pull reports "edit" because its flag is false here.
  EXPECT_EQ(calls, (std::vector<std::string>{"NotifyLSPChange " + file, "cancelBackgroundPull",
                                             "ScheduleDiagnosticPull edit", "ScheduleAutocomplete",
                                             "CheckSignatureHelpTrigger sent", "ScheduleGitGutter", "scheduleFindRefresh",
                                             "editor.change " + file}));
}

TEST(Init, AProblemRowOpensItsFileAtItsLineAndFocusesTheEditor) {
  testing::Sandbox sb;
  sb.Write("a.txt", "abc\n");
  std::string other = sb.Write("b.txt", "1\n2\n3\n4\n5\n");
  testing::Window w({"a.txt"});
  w.Init();
  auto& app = *w.app;
  ui::Diagnostic d;
  // The diagnostic and the cursor count lines alike: 3 goes in here and Cur->Line is 3 after
  // Enter, without a shift.
  d.StartLine = 3;
  d.Message = "bad";
  // Any source publishing through the group reaches the list, a plugin's as a server's.
  app.EditorGroup->SetDiagnosticsSource("plugin:p", other, {d});
  ASSERT_EQ(app.Problems->Items.size(), 1u);
  EXPECT_EQ(app.Problems->Items[0].File, other);

  // The focus starts on the list, so finding it on the editor group afterwards proves that Enter
  // moved it.
  app.Root->SetFocus(app.Problems);
  tui::KeyEvent enter;
  enter.key = tui::KeyEnter;
  app.Problems->HandleEvent(enter);
  EXPECT_EQ(app.EditorGroup->ActiveFilePath(), other);
  EXPECT_EQ(app.EditorGroup->activeTab()->Cur->Line, 3);
  EXPECT_EQ(app.Root->Focused, app.EditorGroup);
  app.EditorGroup->ClearDiagnosticsSource("plugin:p");
  EXPECT_TRUE(app.Problems->Items.empty());
}

TEST(Init, GutterClicksGoToPluginsOnlyWhenOneHandlesThem) {
  testing::Sandbox sb;
  sb.Write("a.txt", "abc\n");
  testing::Window w({"a.txt"});
  w.Init();
  auto& g = *w.app->EditorGroup;
  // With no plugin handling the event the callback returns false, which tells the caller that the
  // click was not taken.
  EXPECT_FALSE(g.OnGutterClick("a", 0));
  std::vector<std::string> events;
  // These hooks are replaced after Init and still take effect, so the connected callbacks look
  // them up at the time of the call.
  w.app->hooks.DispatchPluginEvent = [&](const std::string& ev, const std::vector<PluginArg>& args) {
    events.push_back(ev + " " + std::to_string(std::get<int64_t>(args.at(1))));
  };
  w.app->hooks.PluginHandles = [](const std::string& ev) { return ev == "gutter.click"; };
  EXPECT_TRUE(g.OnGutterClick("a", 4));
  g.OnBookmarkChanged("a", 2, "note", U'★', 0);
  EXPECT_EQ(events, (std::vector<std::string>{"gutter.click 5", "bookmark.change 3"}));
}

}  // namespace
}  // namespace zuv::app
