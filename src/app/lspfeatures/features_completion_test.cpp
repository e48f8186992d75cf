#include <gtest/gtest.h>

#include <algorithm>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/testing_features_test.h"
#include "asynctask/manual_clock_testing.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"
#include "ui/panels/autocomplete.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
using asynctask::testing::ManualClock;
using lsp::testing::FakeServer;
using testing::count;
using testing::received;

const std::string kScript =
    "reply initialize {\"capabilities\":{\"completionProvider\":{\"triggerCharacters\":[\".\"]}}}\n"
    "reply textDocument/completion {\"isIncomplete\":false,\"items\":[{\"label\":\"format\",\"kind\":14},"
    "{\"label\":\"foo\",\"kind\":3,\"detail\":\"int\"}]}\n";

tui::KeyEvent Char(const char* s) { return tui::KeyEvent{tui::KeyRune, s, tui::ModNone}; }
tui::KeyEvent Key(int k) { return tui::KeyEvent{k, "", tui::ModNone}; }

// A window over a.x served by the scripted server, its tasks on a clock moved by hand.
struct CompletionWindow {
  testing::LanguageWindow lw;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<FakeServer> fake;

  explicit CompletionWindow(const std::string& text, const std::string& script = kScript) {
    lw.sb.Write("a.x", text);
    fake = std::make_unique<FakeServer>(script);
    lw.Start({"a.x"}, {{"fake", {fake->Command(), {{".x", "xlang"}}}}}, {},
             [this](App& app) { app.tasks.clock = clock; });
  }
  App& app() { return *lw.w->app; }
  ui::EditorGroupWidget& group() { return *app().EditorGroup; }
  std::vector<std::string> popup() {
    std::vector<std::string> out;
    if (group().Autocomplete)
      for (const auto& it : group().Autocomplete->Items) out.push_back(it.Label);
    return out;
  }
  bool ready() { return lw.manager->ReadyClient("fake") != nullptr && received(*fake, "didOpen"); }
};

TEST(Completion, TypingPausesThenRequestsAndAcceptsWithEnter) {
  CompletionWindow cw("\n");
  int before = 0;
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("é")); })
      .Do([&] { cw.clock->Advance(500ms); })
      .Do([&] {
        EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 0) << "no identifier, no trigger";
        cw.lw.w->Post(Key(tui::KeyBackspace2));
      })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { cw.clock->Advance(100ms); })
      .Do([&] { cw.lw.w->Post(Char("o")); })
      .Do([&] { cw.clock->Advance(149ms); })
      .Do([&] {
        before = count(*cw.fake, "textDocument/completion");
        cw.clock->Advance(1ms);
      })
      .Until([&] { return !cw.popup().empty(); })
      .Do([&] {
        EXPECT_EQ(cw.popup(), (std::vector<std::string>{"foo", "format"}));
        cw.lw.w->Post(Key(tui::KeyDown));
      })
      .Do([&] {
        EXPECT_EQ(cw.group().Autocomplete->Selected, 1) << "Down stays with the popup";
        cw.lw.w->Post(Char("r"));
      })
      .Do([&] {
        EXPECT_EQ(cw.popup(), (std::vector<std::string>{"format"})) << "typing narrows";
        cw.lw.w->Post(Key(tui::KeyEnter));
      })
      .Run();
  EXPECT_EQ(before, 0) << "nothing before the pause ends";
  EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 1);
  EXPECT_NE(cw.fake->WaitFor("\"triggerKind\":1"), "");
  EXPECT_EQ(cw.lw.text(), "format\n");
  EXPECT_TRUE(cw.popup().empty());
  EXPECT_EQ(cw.group().Editor->Cursor->Col, 6);
}

TEST(Completion, TriggerCharactersOfAReadyServer) {
  CompletionWindow cw("a\n");
  EXPECT_FALSE(cw.lw.features->isCompletionTrigger(".")) << "no characters while starting";
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] {
        EXPECT_TRUE(cw.lw.features->isCompletionTrigger("."));
        cw.group().Editor->Cursor->Col = 1;
        cw.lw.w->Post(Char("."));
      })
      .Do([&] { cw.clock->Advance(150ms); })
      .Until([&] { return received(*cw.fake, "textDocument/completion"); })
      .Until([&] { return !cw.popup().empty(); })
      .Do([&] { cw.lw.w->Post(Key(tui::KeyEsc)); })
      .Run();
  std::string req = cw.fake->WaitFor("textDocument/completion");
  EXPECT_NE(req.find("\"triggerKind\":2"), std::string::npos) << req;
  EXPECT_NE(req.find("\"triggerCharacter\":\".\""), std::string::npos) << req;
  EXPECT_TRUE(cw.popup().empty()) << "Escape closes it";
}

TEST(Completion, NothingIsScheduledWithAutoSuggestOff) {
  CompletionWindow cw("\n");
  cw.app().Settings.Autocomplete.AutoSuggest = false;
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { EXPECT_EQ(cw.clock->Armed(), 0u); })
      .Run();
}

TEST(Completion, AnAnswerForAnotherLineIsDropped) {
  CompletionWindow cw("\nsecond\n", kScript + "delay textDocument/completion 300\n");
  std::chrono::steady_clock::time_point sent;
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { cw.clock->Advance(150ms); })
      .Until([&] { return received(*cw.fake, "textDocument/completion"); })
      .Do([&] {
        cw.lw.w->Post(Key(tui::KeyDown));
        sent = std::chrono::steady_clock::now();
      })
      .Until([&] { return std::chrono::steady_clock::now() - sent > 1s; })
      .Run();
  EXPECT_TRUE(cw.popup().empty());
}

}  // namespace
}  // namespace zuv::app
