/*
 * Types into a window served by a scripted language server and checks when the signature popup
 * opens, closes or stays. The main test also reads the server's message log, because the order of
 * the change notice and the request is part of the behaviour. The stale-answer test calls
 * applySignatureHelp directly with chosen places, which avoids having to time a real reply.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/testing_features_test.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"
#include "ui/panels/hover.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

using lsp::testing::FakeServer;
using testing::received;

// The capability names no trigger characters, yet "(" is expected to ask. The reply has two
// parameters with the first one active.
const std::string kSignatureScript =
    "reply initialize {\"capabilities\":{\"signatureHelpProvider\":{}}}\n"
    "reply textDocument/signatureHelp {\"signatures\":[{\"label\":\"f(int a, int b)\",\"parameters\":"
    "[{\"label\":\"int a\"},{\"label\":\"int b\"}]}],\"activeSignature\":0,\"activeParameter\":0}\n";

// A key event for one typed character, without modifiers.
tui::KeyEvent SigChar(const char* s) { return tui::KeyEvent{tui::KeyRune, s, tui::ModNone}; }

// Index of the first message holding needle; -1 when none.
int indexOf(const FakeServer& fake, const std::string& needle) {
  auto m = fake.Messages();
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i].find(needle) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// One document, a.x, with the given text, served under the language "xlang".
struct SignatureWindow : testing::ScriptedWindow {
  explicit SignatureWindow(const std::string& text) {
    lw.sb.Write("a.x", text);
    Serve({"a.x"}, kSignatureScript, {{".x", "xlang"}});
  }
};

TEST(SignatureHelp, ParenRequestsAfterItsChangeNoticeAndCloseParenCloses) {
  SignatureWindow sw("\n");
  // Checked before the loop runs, while the server can't have announced its capabilities to the
  // window.
  EXPECT_TRUE(sw.lw.manager->SignatureHelpTriggerCharacters("fake").empty()) << "none while starting";
  testing::LoopSteps(*sw.lw.w)
      .Until([&] { return sw.ready(); })
      .Do([&] { sw.lw.w->Post(SigChar("f")); })
      .Do([&] { sw.lw.w->Post(SigChar("(")); })
      .Until([&] { return sw.group().SignatureHelp != nullptr; })
      .Do([&] {
        auto sig = sw.group().SignatureHelp;
        EXPECT_EQ(sig->Label, "f(int a, int b)");
        // Offsets 2 to 7 of the label are "int a", the active parameter; the end is exclusive.
        EXPECT_EQ(sig->ActiveParamStart, 2);
        EXPECT_EQ(sig->ActiveParamEnd, 7);
        sw.lw.w->Post(SigChar(")"));
      })
      .Run();
  EXPECT_EQ(sw.group().SignatureHelp, nullptr) << "\")\" closes at once";
  // The notice carries the document's text, so the one to find holds "f(" followed by the escaped
  // newline.
  const int change = indexOf(*sw.fake, "\"text\":\"f(\\n\"");
  const int request = indexOf(*sw.fake, "textDocument/signatureHelp");
  // A missing notice gives -1, which would pass the comparison below, so its presence is asserted
  // first.
  ASSERT_GE(change, 0);
  EXPECT_LT(change, request) << "the request waits for the notice carrying the \"(\"";
  auto m = sw.fake->Messages();
  // Exactly one request: neither "f" nor ")" may ask the server.
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](const std::string& s) { return s.find("textDocument/signatureHelp") != std::string::npos; }),
            1);
}

TEST(SignatureHelp, OffWhenTheSettingIsOff) {
  SignatureWindow sw("\n");
  sw.lw.w->app->Settings.Autocomplete.SignatureHelp = false;
  testing::LoopSteps(*sw.lw.w)
      .Until([&] { return sw.ready(); })
      .Do([&] {
        // The popup is put there by hand, since no request will open one, so that ")" has
        // something it could wrongly close.
        sw.group().SignatureHelp = std::make_shared<ui::SignatureHelpWidget>();
        sw.lw.w->Post(SigChar("("));
      })
      .Do([&] { sw.lw.w->Post(SigChar(")")); })
      .Run();
  EXPECT_NE(sw.group().SignatureHelp, nullptr) << "\")\" does nothing either";
  EXPECT_FALSE(received(*sw.fake, "textDocument/signatureHelp"));
}

TEST(SignatureHelp, AnAnswerForAnEarlierPlaceIsDropped) {
  SignatureWindow sw("abc\n");
  auto& f = *sw.lw.features;
  auto* pane = sw.group().Editor.get();
  pane->Cursor->Col = 2;
  const uint64_t buf = pane->Buf->Id();
  SignatureHelpResult r{"f(x)", 2, 3};
  // Asked at column 3, so the cursor at 2 is left of it.
  f.applySignatureHelp(buf, 0, 3, r);
  EXPECT_EQ(sw.group().SignatureHelp, nullptr) << "the cursor moved left";
  f.applySignatureHelp(buf, 1, 2, r);
  EXPECT_EQ(sw.group().SignatureHelp, nullptr) << "another line";
  // An id other than the open buffer's, with a line and column that would otherwise fit.
  f.applySignatureHelp(buf + 1000, 0, 2, r);
  EXPECT_EQ(sw.group().SignatureHelp, nullptr) << "another document";
  // Asked at column 1 on the same line; the cursor at 2 is further right, so this one shows.
  f.applySignatureHelp(buf, 0, 1, r);
  ASSERT_NE(sw.group().SignatureHelp, nullptr);
  f.applySignatureHelp(buf, 0, 1, std::nullopt);
  EXPECT_EQ(sw.group().SignatureHelp->Label, "f(x)") << "no signatures leave the popup";
}

}  // namespace
}  // namespace zuv::app
