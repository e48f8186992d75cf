/*
 * Drives code actions through a whole editor window: the interactive list, a single source action
 * and the actions run on save. Some tests talk to a scripted server and step the UI loop with
 * LoopSteps until a condition holds. Others skip the request, pass a CodeActionsResult made by
 * answer() to HandleCodeActionsResult and pick an entry through the dialog's own callback.
 * Commands of chosen actions end in RecordingCommands, so a test can see what ran and decide how
 * it ends.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/testing_features_test.h"
#include "base/testing/testing.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
using testing::action;
using testing::received;

// Builds one member of a "changes" object: the URI as key and a list with one edit. There are no
// outer braces, so two results can be joined with a comma. The text is inserted unescaped and must
// not contain quotes or backslashes.
std::string edit(const std::string& uri, int sl, int sc, int el, int ec, const std::string& text) {
  return "\"" + uri + "\":[{\"range\":{\"start\":{\"line\":" + std::to_string(sl) + ",\"character\":" +
         std::to_string(sc) + "},\"end\":{\"line\":" + std::to_string(el) + ",\"character\":" + std::to_string(ec) +
         "}},\"newText\":\"" + text + "\"}]";
}

// The commands a chosen action ran, and the error they answer.
struct RecordingCommands : codeActionCommandClient {
  // Commands run on a worker while the test reads from its own thread, so both sides lock.
  std::mutex mu;
  std::vector<std::string> ran;
  // The default value means success. Set it before choosing an action, as the worker reads it when
  // the command runs.
  base::Error answer;
  base::Error ExecuteCommand(const std::string& command, const std::vector<lsp::RawMessage>&) override {
    std::lock_guard<std::mutex> lock(mu);
    ran.push_back(command);
    return answer;
  }
  // Returns a copy, so the caller can compare it after the lock is released.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu);
    return ran;
  }
};

// a.c open and served by the scripted server; b.c open too; c.c only on disk. The
// script is made from the three files' URIs.
struct ActionsWindow : testing::ScriptedWindow {
  std::string a, b, c;
  std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();

  // The files are written before the script is made, because the script needs their URIs.
  // beforeConnect is for settings that must be in place before the language features are
  // connected.
  explicit ActionsWindow(
      const std::function<std::string(const std::string&, const std::string&, const std::string&)>& script =
          [](const std::string&, const std::string&, const std::string&) { return std::string(); },
      const std::function<void(App&)>& beforeConnect = nullptr) {
    // The two spaces at columns 3 and 4 are the flaw the scripted fix repairs: replacing 3 to 5
    // with one space gives "int x;".
    a = lw.sb.Write("a.c", "int  x;\nint y;\n");
    b = lw.sb.Write("b.c", "int b;\n");
    c = lw.sb.Write("c.c", "int c;\n");
    // The tests rely on a.c being the active document afterwards, with b.c open behind it.
    Serve({"b.c", "a.c"}, script(lsp::FileURI(a), lsp::FileURI(b), lsp::FileURI(c)), {{".c", "c"}}, {},
          beforeConnect);
    // Whatever server and directory are asked for, the recorder is the answer. The lambda shares
    // ownership of it.
    f().lookupCodeActionClient = [cmds = commands](const std::string&, const std::string&) {
      return base::Result<std::shared_ptr<codeActionCommandClient>>(cmds);
    };
  }
  std::string shown() { return app().Status.Notification; }
  // Reads the buffer and not the disk, so unsaved edits show. Lines are joined with newlines, and
  // a buffer with the lines "int b;" and "" reads "int b;\n". A path without a tab gives a marker
  // that no expected text matches.
  std::string text(const std::string& path) {
    for (auto& t : group().tabs)
      if (t.FilePath == path && t.Buf) {
        std::string out;
        for (size_t i = 0; i < t.Buf->Lines().size(); ++i) out += (i ? "\n" : "") + t.Buf->Lines()[i].str();
        return out;
      }
    return "<not open>";
  }
  ui::editorTab* tab(const std::string& path) {
    for (auto& t : group().tabs)
      if (t.FilePath == path) return &t;
    return nullptr;
  }
  // Unwraps the top overlay layer by layer and gives null as soon as one is of another type, so
  // null also stands for "no list is shown".
  std::shared_ptr<widgets::SelectWidget> dialog() {
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(app().Root->TopOverlayWidget());
    auto dlg = ad ? std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner()) : nullptr;
    return dlg ? std::dynamic_pointer_cast<widgets::SelectWidget>(dlg->Content) : nullptr;
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    if (auto d = dialog())
      for (const auto& it : d->Config.Items) out.push_back(it.Label);
    return out;
  }
  // Calls the select callback with the entry's id, so no key press or loop step is needed. An
  // unlisted label fails the test.
  void choose(const std::string& label) {
    auto d = dialog();
    ASSERT_TRUE(d) << "no dialog";
    for (const auto& it : d->Config.Items)
      if (it.Label == label) return d->Config.OnSelect(it.ID);
    ADD_FAILURE() << label << " is not listed";
  }
  // A road-3 answer as if requested now against the active document.
  CodeActionsResult answer(std::vector<lsp::CodeAction> actions) {
    // Takes id, version and snapshot at the moment of the call, so the answer is fresh. Tests make
    // it stale by changing the record or a buffer afterwards.
    auto& buf = *group().Editor->Buf;
    CodeActionsResult r;
    r.Path = group().ActiveFilePath();
    r.Server = "fake";
    r.Buffer = buf.Id();
    r.Version = buf.Version();
    r.OpenBuffers = f().snapshotCodeActionBuffers();
    r.Actions = std::move(actions);
    return r;
  }
};

lsp::WorkspaceEdit changes(std::vector<std::pair<std::string, lsp::TextEdit>> list) {
  lsp::WorkspaceEdit e;
  // Several edits for the same path are gathered under one URI, in the order given.
  for (auto& [path, te] : list) e.Changes[lsp::FileURI(path)].push_back(te);
  return e;
}

const lsp::TextEdit kRename{{{0, 4}, {0, 5}}, "z"};

TEST(CodeActions, TheServersFixIsListedChosenAppliedAndItsCommandRun) {
  ActionsWindow w([](const std::string& a, const std::string&, const std::string&) {
    // The first action has an empty edit and no command, so it must be missing from the list.
    return "reply textDocument/codeAction [{\"title\":\"Nothing\",\"edit\":{\"changes\":{}}},"
           "{\"title\":\"Fix spacing\",\"edit\":{\"changes\":{" +
           edit(a, 0, 3, 0, 5, " ") + "}},\"command\":{\"title\":\"After\",\"command\":\"tweak.after\"}}]\n";
  });
  w.group().SetDiagnosticsSource("lsp:fake", w.a, {{0, 3, 0, 5, ui::DiagnosticSeverity::Warning, 0, "two spaces", "lint", "7"},
                                                   {1, 0, 1, 3, ui::DiagnosticSeverity::Error, 0, "elsewhere", "", ""}});
  *w.group().Editor->Cursor = {0, 4};
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestInteractiveCodeActions(); })
      .Until([&] { return w.dialog() != nullptr; })
      .Do([&] {
        EXPECT_EQ(w.listed(), std::vector<std::string>{"Fix spacing"});
        w.choose("Fix spacing");
        EXPECT_EQ(w.text(w.a), "int x;\nint y;\n");
        EXPECT_EQ(w.shown(), "Code action applied");
      })
      .Until([&] { return !w.commands->seen().empty(); })
      .Do([&] { std::this_thread::sleep_for(50ms); })
      .Do([] {})
      .Run();
  // The sleep and the empty step before this give the command's result time to reach the loop, so
  // an unwanted completion notice would already have replaced the text checked next.
  EXPECT_EQ(w.commands->seen(), std::vector<std::string>{"tweak.after"});
  EXPECT_EQ(w.shown(), "Code action applied") << "no completion notice after an applied edit";
  const std::string sent = w.fake->WaitFor("textDocument/codeAction");
  EXPECT_NE(sent.find("\"message\":\"two spaces\""), std::string::npos) << sent;
  // The code was stored as the text "7" and must leave as a number.
  EXPECT_NE(sent.find("\"code\":7"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("elsewhere"), std::string::npos) << "only the diagnostics at the cursor: " << sent;
  // The interactive request asks for all kinds and so carries no filter.
  EXPECT_EQ(sent.find("\"only\""), std::string::npos) << sent;
}

// Without an edit there is no "applied" notice, so the command's own result has to be shown,
// whether success or failure.
TEST(CodeActions, ACommandAloneRunsWithACompletionNoticeOrItsError) {
  for (const bool fails : {false, true}) {
    ActionsWindow w;
    if (fails) w.commands->answer = base::Error::New("no such command");
    w.f().HandleCodeActionsResult(w.answer({action("Run it", std::nullopt, "do.it")}));
    w.choose("Run it");
    const std::string want = fails ? "no such command" : "Code action completed";
    // The result comes back from a worker as a posted record, so the loop must run before the
    // notice can appear.
    testing::LoopSteps(*w.lw.w).Until([&] { return w.shown() == want; }).Run();
    EXPECT_EQ(w.commands->seen(), std::vector<std::string>{"do.it"});
  }
}

TEST(CodeActions, AnEditOfAFileOperationOnlyWarns) {
  ActionsWindow w;
  lsp::WorkspaceEdit del;
  lsp::DocumentChange d;
  d.Kind = "delete";
  // The change holds a file operation and no text edit, which workspaceTextEdits refuses with a
  // warning.
  del.DocumentChanges = std::vector<lsp::DocumentChange>{d};
  w.f().HandleCodeActionsResult(w.answer({action("Delete it", del, "after.delete")}));
  w.choose("Delete it");
  EXPECT_EQ(w.shown(), std::string(i18n::Text("status.unsupportedWorkspaceEdit")));
  EXPECT_EQ(w.text(w.a), "int  x;\nint y;\n");
  // Leaves time for a wrongly started worker to record its command before the list is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(w.commands->seen().empty()) << "nothing else";
}

TEST(CodeActions, AnotherOpenFileEditedSinceTheRequestRefusesSilently) {
  ActionsWindow w;
  // Made before b.c is edited, so the snapshot holds the older version of that buffer.
  auto r = w.answer({action("Both", changes({{w.a, kRename}, {w.b, kRename}}))});
  w.tab(w.b)->Buf->SetLine(0, "// int b;");
  w.f().HandleCodeActionsResult(r);
  w.choose("Both");
  // The edit lists a.c too, and a.c itself has not changed. That it stays as it was shows that
  // nothing is applied until every file has been checked.
  EXPECT_EQ(w.text(w.a), "int  x;\nint y;\n");
  EXPECT_EQ(w.text(w.b), "// int b;\n");
  EXPECT_EQ(w.shown(), "");
}

// c.c is neither in the snapshot nor open, which counts as unchanged, in contrast to a file opened
// after the request.
TEST(CodeActions, AFileThatWasNotOpenIsOpenedAndEditedUnsaved) {
  ActionsWindow w;
  w.f().HandleCodeActionsResult(w.answer({action("Both", changes({{w.a, kRename}, {w.c, kRename}}))}));
  w.choose("Both");
  EXPECT_EQ(w.text(w.a), "int zx;\nint y;\n");
  EXPECT_EQ(w.text(w.c), "int z;\n");
  // The edit lives in the new tab's buffer; the file on disk keeps its old text.
  EXPECT_EQ(zuv::testing::ReadFile(w.c), "int c;\n");
  EXPECT_EQ(w.group().ActiveFilePath(), w.a) << "the requesting tab stays active";
  EXPECT_EQ(w.shown(), "Code action applied");
}

// Each case spoils one part of a good answer. The last two are stale and must pass without a
// message, while the first two must explain themselves.
TEST(CodeActions, AnswersThatShowNoList) {
  ActionsWindow w;
  struct Case {
    const char* what;
    std::function<void(CodeActionsResult&)> change;
    std::string shown;
  } cases[] = {
      {"no actions", [](CodeActionsResult& r) { r.Actions.clear(); }, "No code actions available"},
      {"a failed request", [](CodeActionsResult& r) { r.Err = base::Error::New("request timed out"); },
       "request timed out"},
      {"the document changed since", [](CodeActionsResult& r) { r.Version++; }, ""},
      {"another document", [&](CodeActionsResult& r) { r.Path = w.b; }, ""},
  };
  for (const auto& c : cases) {
    // Cleared on each pass, so the message of an earlier case cannot satisfy a later one.
    w.app().Status.Notification.clear();
    auto r = w.answer({action("Fix", changes({{w.a, kRename}}))});
    c.change(r);
    w.f().HandleCodeActionsResult(r);
    EXPECT_EQ(w.shown(), c.shown) << c.what;
    EXPECT_EQ(w.dialog(), nullptr) << c.what;
  }
}

TEST(CodeActions, TheRequestNeedsATextTabWithAFile) {
  ActionsWindow w;
  // A new document is a text tab without a file, which gets past the first check and fails the
  // second.
  w.group().NewFile();
  w.f().RequestInteractiveCodeActions();
  EXPECT_EQ(w.shown(), "No file open");
  // This tab has a path but holds a widget instead of text, so the text check must answer before
  // the path is looked at.
  w.group().openContentFileTab(w.c, widgets::NewSelectWidget({}));
  w.f().RequestInteractiveCodeActions();
  EXPECT_EQ(w.shown(), "No active editor");
}

// The action with the empty edit is passed over for "sorted", whose edit also names b.c. That part
// has to be dropped even though b.c is open.
TEST(SourceAction, OrganizeImportsAppliesTheFirstEditOfTheRequestedFileOnly) {
  ActionsWindow w([](const std::string& a, const std::string& b, const std::string&) {
    return "reply textDocument/codeAction [{\"title\":\"empty\",\"edit\":{\"changes\":{}}},"
           "{\"title\":\"sorted\",\"edit\":{\"changes\":{" +
           edit(a, 0, 3, 0, 5, " ") + "," + edit(b, 0, 0, 0, 0, "x") + "}}}]\n";
  });
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RequestCodeAction(w.a, "c", "source.organizeImports"); })
      .Until([&] { return w.text(w.a) == "int x;\nint y;\n"; })
      .Run();
  EXPECT_EQ(w.text(w.b), "int b;\n");
  const std::string sent = w.fake->WaitFor("textDocument/codeAction");
  EXPECT_NE(sent.find("\"only\":[\"source.organizeImports\"]"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"end\":{\"line\":3,\"character\":0}"), std::string::npos) << "the whole document: " << sent;
}

// The delayed start gives the test a period in which the server exists but is not ready. The first
// call falls into it, and the second comes after the server is ready.
TEST(CodeActionsOnSave, OnlyThroughAReadyServerAndOnlyForTheSavedFile) {
  ActionsWindow w(
      [](const std::string& a, const std::string& b, const std::string&) {
        return "delay initialize 300\n"
               "reply textDocument/codeAction [{\"title\":\"fix\",\"edit\":{\"changes\":{" +
               edit(a, 0, 3, 0, 5, " ") + "," + edit(b, 0, 0, 0, 0, "x") +
               "}}},{\"title\":\"command only\",\"command\":{\"title\":\"c\",\"command\":\"c\"}}]\n";
      },
      [](App& app) { app.Settings.LSP.CodeActionsOnSave = {"source.fixAll"}; });
  w.f().RunCodeActionsOnSave();
  EXPECT_EQ(w.text(w.a), "int  x;\nint y;\n") << "the server is still starting";
  testing::LoopSteps(*w.lw.w)
      .Until([&] { return w.ready(); })
      .Do([&] { w.f().RunCodeActionsOnSave(); })
      .Run();
  EXPECT_EQ(w.text(w.a), "int x;\nint y;\n");
  EXPECT_EQ(w.text(w.b), "int b;\n");
  // The early call must not have started a second server.
  EXPECT_EQ(w.fake->Starts(), 1);
  int requests = 0;
  for (const auto& m : w.fake->Messages())
    if (m.find("textDocument/codeAction") != std::string::npos) ++requests;
  // Only the second call may have sent a request; the first must not have queued one for later.
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(w.commands->seen().empty()) << "commands are not run on save";
}

}  // namespace
}  // namespace zuv::app
