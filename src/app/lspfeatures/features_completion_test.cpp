/*
 * Runs completion from key press to inserted text against a scripted language server, checking
 * both the messages sent and what the window shows. Each test builds a CompletionWindow and drives
 * it through LoopSteps, where a Do step acts once and an Until step waits for its condition. The
 * typing pause passes only when a test advances the manual clock, while the server answers in real
 * time, so tests wait for its messages or for the popup. Keys are posted in one step and their
 * effect is checked in a later one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/lspfeatures/edits.h"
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
using testing::count;
using testing::received;

// The answer lists format before foo, so the order the tests expect, foo and then format, shows
// that the popup does not simply keep the server's order.
const std::string kScript =
    "reply initialize {\"capabilities\":{\"completionProvider\":{\"triggerCharacters\":[\".\"]}}}\n"
    "reply textDocument/completion {\"isIncomplete\":false,\"items\":[{\"label\":\"format\",\"kind\":14},"
    "{\"label\":\"foo\",\"kind\":3,\"detail\":\"int\"}]}\n";

// Takes a string rather than a char, so that a character of several bytes such as "é" can be sent
// as one key.
tui::KeyEvent Char(const char* s) { return tui::KeyEvent{tui::KeyRune, s, tui::ModNone}; }
tui::KeyEvent Key(int k) { return tui::KeyEvent{k, "", tui::ModNone}; }

// A window over a.x served by the scripted server, its tasks on a clock moved by hand.
struct CompletionWindow : testing::ScriptedWindow {
  explicit CompletionWindow(const std::string& text, const std::string& script = kScript) {
    clock = std::make_shared<ManualClock>();
    lw.sb.Write("a.x", text);
    Serve({"a.x"}, script, {{".x", "xlang"}});
  }
  // Empty both when no popup is open and when an open one has no items; a test that must tell
  // these apart looks at Autocomplete itself.
  std::vector<std::string> popup() {
    std::vector<std::string> out;
    if (group().Autocomplete)
      for (const auto& it : group().Autocomplete->Items) out.push_back(it.Label);
    return out;
  }
};

TEST(Completion, TypingPausesThenRequestsAndAcceptsWithEnter) {
  CompletionWindow cw("\n");
  int before = 0;
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("é")); })
      .Do([&] { cw.clock->Advance(500ms); })
      .Do([&] {
        // The pause has ended with "é" before the cursor, so HandleAutocompleteTrigger ran and
        // returned without a request. Backspace then clears the line for the real typing.
        EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 0) << "no identifier, no trigger";
        cw.lw.w->Post(Key(tui::KeyBackspace2));
      })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { cw.clock->Advance(100ms); })
      .Do([&] { cw.lw.w->Post(Char("o")); })
      .Do([&] { cw.clock->Advance(149ms); })
      .Do([&] {
        // By now "f" is 249 ms old but "o" only 149 ms. Nothing may have been sent, because the
        // second key started the pause again; the next millisecond completes its 150.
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
  // The "r" narrowed the stored answer and the clock did not move after it, so the request made
  // for "fo" stays the only one.
  EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 1);
  EXPECT_NE(cw.fake->WaitFor("\"triggerKind\":1"), "");
  EXPECT_EQ(cw.lw.text(), "format\n");
  EXPECT_TRUE(cw.popup().empty());
  // Column 6 is the end of "format": the entry replaced the typed "for" and was not added after
  // it.
  EXPECT_EQ(cw.group().Editor->Cursor->Col, 6);
}

// An edit other than typing leaves an identifier before the cursor: no pause starts, a
// pause that typing began ends, and the next Enter is a new line, not an accepted entry.
TEST(Completion, OpensForTypingOnlyNeverForOtherEdits) {
  // The one label, abs, fits the "ab" that each case leaves before the cursor, so a popup opened
  // by mistake would have an entry for Enter to accept.
  const std::string script =
      "reply textDocument/completion {\"isIncomplete\":false,\"items\":[{\"label\":\"abs\",\"kind\":3}]}\n";
  // Posts one key per byte, so the text must be ASCII.
  const auto type = [](CompletionWindow& cw, std::string_view text) {
    for (char c : text) cw.lw.w->Post(Char(std::string(1, c).c_str()));
  };
  // The edit is made by a direct call and not by a key, so the pending change is flushed here,
  // before the next step looks at the pause.
  const auto undo = [](CompletionWindow& cw) {
    cw.group().Undo();
    cw.group().Editor->FlushOnChange();
  };
  const auto redo = [](CompletionWindow& cw) {
    cw.group().Redo();
    cw.group().Editor->FlushOnChange();
  };
  struct Case {
    const char* name;
    // Each function becomes a loop step of its own, so that an undo finds the text typed in the
    // step before it.
    std::vector<std::function<void(CompletionWindow&)>> steps;
    const char* want;  // after the Enter
  };
  const std::vector<Case> cases = {
      {"undo",
       {[&](CompletionWindow& cw) {
          // The two undos that follow take back " + 12" and leave "y = ab", with an identifier
          // before the cursor that the last edit did not type.
          type(cw, "y = ab");
          cw.lw.w->Post(Key(tui::KeyEsc));
          type(cw, " + 12");
          cw.lw.w->Post(Key(tui::KeyEsc));
        },
        undo,
        undo},
       "y = ab\n\n"},
      {"redo",
       {[&](CompletionWindow& cw) {
          // The undo and redo must end at the same text, so here it is the redo that puts "ab"
          // before the cursor.
          type(cw, "y = ab");
          cw.lw.w->Post(Key(tui::KeyEsc));
        },
        undo,
        redo},
       "y = ab\n\n"},
      {"typing, then a paste before the pause ends",
       {[&](CompletionWindow& cw) { type(cw, "y = "); },
        [](CompletionWindow& cw) {
          // Typing "y = " has started a pause that is still running. The paste must stop it, or it
          // would end with "ab" before the cursor and send a request.
          cw.app().PasteText("ab");
          cw.group().Editor->FlushOnChange();
        }},
       "y = ab\n\n"},
      {"replace all",
       {[&](CompletionWindow& cw) {
          type(cw, "y = zz");
          cw.lw.w->Post(Key(tui::KeyEsc));
        },
        [](CompletionWindow& cw) {
          // Turns the typed "zz" into "ab", again an identifier before the cursor that was not
          // typed.
          cw.group().ReplaceAll("zz", "ab", {});
          cw.group().Editor->FlushOnChange();
        }},
       "y = ab\n\n"},
      {"a server's edit",
       {[](CompletionWindow& cw) {
         auto& pane = *cw.group().Editor;
         // Inserts the text at the start of the buffer and puts the cursor at column 6, the end of
         // "y = ab".
         applyRuneTextEdits(pane, {{{{0, 0}, {0, 0}}, "y = ab"}}, cursor::Cursor{0, 6});
       }},
       "y = ab\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompletionWindow cw("\n", script);
    auto steps = testing::LoopSteps(*cw.lw.w);
    steps.Until([&] { return cw.ready(); });
    // The loop variable is a reference into c.steps, so the lambda that captures it is still valid
    // when Run calls it after this loop has ended. A copy per iteration would not be.
    for (const auto& step : c.steps) steps.Do([&] { step(cw); });
    // Declared outside the steps because one step sets it and a later one reads it.
    std::chrono::steady_clock::time_point waited;
    steps
        .Do([&] {
          EXPECT_EQ(cw.clock->Armed(), 0u) << "no pause waits";
          // Well past the 150 ms pause, so one that was still armed would end here.
          cw.clock->Advance(500ms);
          waited = std::chrono::steady_clock::now();
        })
        // A request would be on its way by now; none is.
        .Until([&] {
          // Measured in real time, since the manual clock says nothing about messages to the
          // server. A request ends the wait early and fails the count below.
          return received(*cw.fake, "textDocument/completion") || std::chrono::steady_clock::now() - waited > 150ms;
        })
        .Do([&] {
          EXPECT_TRUE(cw.popup().empty());
          cw.lw.w->Post(Key(tui::KeyEnter));
        })
        .Run();
    EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 0);
    // Of the two newlines wanted, one was in the buffer from the start and the other comes from
    // Enter. An accepted entry would have left "y = abs" and a single newline.
    EXPECT_EQ(cw.lw.text(), c.want);
  }
}

// The characters come from the server's initialize answer, so the same question is asked before
// and after the server is ready.
TEST(Completion, TriggerCharactersOfAReadyServer) {
  CompletionWindow cw("a\n");
  EXPECT_FALSE(cw.lw.features->isCompletionTrigger(".")) << "no characters while starting";
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] {
        EXPECT_TRUE(cw.lw.features->isCompletionTrigger("."));
        // Puts the cursor behind "a", so the dot makes "a.". The prefix is then empty, and only
        // the trigger character can lead to a request.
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

// With the setting off, ScheduleAutocomplete returns before it makes a task, so typing leaves
// nothing armed on the clock.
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
  // The script holds the answer back so that the cursor can move first. The one second of real
  // time waited below gives the answer room to arrive before the popup is checked.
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

// The label zeta does not pass the filter for "f", so ShowAutocomplete stores the items but opens
// no popup. The test therefore waits on CompletionItems. With no popup open, the next key must go
// through a pause and a request of its own.
TEST(Completion, AnAnswerThatFailsTheFilterShowsNothingAndTheNextKeyWaitsForThePause) {
  CompletionWindow cw("\n", "reply textDocument/completion {\"items\":[{\"label\":\"zeta\"}]}\n");
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { cw.clock->Advance(150ms); })
      .Until([&] { return !cw.lw.features->CompletionItems.empty(); })
      .Do([&] {
        EXPECT_TRUE(cw.popup().empty());
        cw.lw.w->Post(Char("x"));
      })
      .Do([&] { cw.clock->Advance(149ms); })
      .Do([&] {
        EXPECT_EQ(count(*cw.fake, "textDocument/completion"), 1) << "the pause still runs";
        cw.clock->Advance(1ms);
      })
      .Until([&] { return count(*cw.fake, "textDocument/completion") == 2; })
      .Run();
  std::vector<std::string> requests;
  for (const auto& m : cw.fake->Messages())
    if (m.find("textDocument/completion") != std::string::npos) requests.push_back(m);
  ASSERT_EQ(requests.size(), 2u);
  // Character 2 is the position after "fx", so the second request was made for the new cursor and
  // does not repeat the first.
  EXPECT_NE(requests[1].find("\"character\":2"), std::string::npos) << requests[1];
  EXPECT_TRUE(cw.popup().empty());
}

TEST(Completion, BackspacingToAnEmptyIdentifierClosesUnlessATriggerPrecedes) {
  struct Case {
    std::string text;
    int64_t col;
    bool open;
  };
  // In the first case, deleting "f" leaves an empty line and the popup closes. In the second,
  // "a.f" goes back to "a.", where the dot is a trigger, so RefreshAutocomplete keeps it open.
  for (const Case& c : {Case{"\n", 0, false}, Case{"a.\n", 2, true}}) {
    SCOPED_TRACE(c.text);
    CompletionWindow cw(c.text);
    // The empty last step gives the loop a turn to handle the Backspace before Run returns.
    testing::LoopSteps(*cw.lw.w)
        .Until([&] { return cw.ready(); })
        .Do([&] {
          cw.group().Editor->Cursor->Col = c.col;
          cw.lw.w->Post(Char("f"));
        })
        .Do([&] { cw.clock->Advance(150ms); })
        .Until([&] { return !cw.popup().empty(); })
        .Do([&] { cw.lw.w->Post(Key(tui::KeyBackspace2)); })
        .Do([] {})
        .Run();
    EXPECT_EQ(cw.group().Autocomplete != nullptr, c.open);
  }
}

// The dot leaves the first popup open until the pause ends; HandleAutocompleteTrigger then closes
// it before sending the second request. A popup seen after that request therefore comes from the
// new answer.
TEST(Completion, ATriggerTypedInsideAnOpenPopupStartsANewCompletion) {
  CompletionWindow cw("\n");
  testing::LoopSteps(*cw.lw.w)
      .Until([&] { return cw.ready(); })
      .Do([&] { cw.lw.w->Post(Char("f")); })
      .Do([&] { cw.clock->Advance(150ms); })
      .Until([&] { return !cw.popup().empty(); })
      .Do([&] { cw.lw.w->Post(Char(".")); })
      .Do([&] { cw.clock->Advance(150ms); })
      .Until([&] { return count(*cw.fake, "textDocument/completion") == 2; })
      .Until([&] { return !cw.popup().empty(); })
      .Run();
  std::string req = cw.fake->WaitFor("\"triggerCharacter\":\".\"");
  EXPECT_NE(req.find("\"triggerKind\":2"), std::string::npos) << req;
  // Character 2 is the position after "f.".
  EXPECT_NE(req.find("\"character\":2"), std::string::npos) << req;
  EXPECT_EQ(cw.popup(), (std::vector<std::string>{"foo", "format"}))
      << "the new answer, unfiltered after the dot";
}

// Accepting the first entry after typing "f" (after `downs` Downs), with resolve answered as scripted.
TEST(Completion, AcceptingResolvesOnlyItemsWithoutExtraEdits) {
  const std::string ready =
      "reply initialize {\"capabilities\":{\"completionProvider\":{\"resolveProvider\":true}}}\n";
  // An empty range at the start of the document, so the new text goes in before everything else.
  // The object is left open for each case to add its text and the closing brace.
  const std::string topLine =
      "{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":0}},\"newText\":";
  // Covers the typed "f" at columns 0 to 1, so the new text replaces it.
  const std::string overF =
      "{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":1}},\"newText\":";
  struct Case {
    std::string name, items, resolved;
    int downs;
    std::string text;
    int line, col;  // the cursor after accepting
    int resolves;
    std::string resolvedNeedle;  // in the resolve request, when there is one
  };
  const std::vector<Case> cases = {
      {"extra edits of the item: no resolve",
       "[{\"label\":\"foo\",\"additionalTextEdits\":[" + topLine + "\"own\\n\"}]}]",
       "{\"label\":\"foo\",\"additionalTextEdits\":[" + topLine + "\"resolved\\n\"}]}", 0, "own\nfoo\n", 1, 3,
       0, ""},
      {"extra edits of the resolve answer are applied", "[{\"label\":\"foo\"}]",
       "{\"label\":\"foo\",\"additionalTextEdits\":[" + topLine + "\"resolved\\n\"}]}", 0, "resolved\nfoo\n",
       1, 3, 1, "\"label\":\"foo\""},
      {"the first item of a label is used",
       "[{\"label\":\"foo\",\"textEdit\":" + overF + "\"first\"}},{\"label\":\"foo\",\"textEdit\":" + overF +
           "\"second\"}}]",
       "null", 1, "first\n", 0, 5, 1, "\"newText\":\"first\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompletionWindow cw("\n", ready + "reply textDocument/completion {\"items\":" + c.items +
                                  "}\nreply completionItem/resolve " + c.resolved + "\n");
    int down = 0;
    testing::LoopSteps(*cw.lw.w)
        .Until([&] { return cw.ready(); })
        .Do([&] { cw.lw.w->Post(Char("f")); })
        .Do([&] { cw.clock->Advance(150ms); })
        .Until([&] { return !cw.popup().empty(); })
        .Until([&] {
          // Posts one Down per turn and returns false, so each key is handled before the next; the
          // wait ends when the count is reached.
          if (down == c.downs) return true;
          cw.lw.w->Post(Key(tui::KeyDown));
          ++down;
          return false;
        })
        .Do([&] {
          EXPECT_EQ(cw.group().Autocomplete->Selected, c.downs);
          cw.lw.w->Post(Key(tui::KeyEnter));
        })
        .Do([] {})
        .Run();
    EXPECT_EQ(cw.lw.text(), c.text);
    EXPECT_EQ(cw.group().Editor->Cursor->Line, c.line);
    EXPECT_EQ(cw.group().Editor->Cursor->Col, c.col);
    EXPECT_EQ(count(*cw.fake, "completionItem/resolve"), c.resolves);
    if (c.resolves) {
      EXPECT_NE(cw.fake->WaitFor("completionItem/resolve").find(c.resolvedNeedle), std::string::npos);
    }
  }
}

// The script delays initialize, so no server can supply items yet; the test hands one to
// ShowAutocomplete directly and accepts it.
TEST(Completion, AServerNotReadyIsNotAskedToResolve) {
  CompletionWindow cw("fo\n", "delay initialize 1500\n");
  lsp::CompletionItem item;
  item.Label = "foo";
  testing::LoopSteps(*cw.lw.w)
      .Do([&] {
        ASSERT_EQ(cw.lw.manager->ReadyClient("fake"), nullptr);
        // Behind "fo", so the current prefix lets "foo" through the filter and the popup opens.
        cw.group().Editor->Cursor->Col = 2;
        cw.lw.features->ShowAutocomplete(LspToUICompletions({item}, {}), {item});
        cw.lw.w->Post(Key(tui::KeyEnter));
      })
      .Do([&] { EXPECT_EQ(cw.lw.text(), "foo\n"); })
      .Until([&] { return cw.ready(); })
      .Run();
  // Counted only after the server has become ready, so a resolve request put off until then could
  // show up as well.
  EXPECT_EQ(count(*cw.fake, "completionItem/resolve"), 0);
}

}  // namespace
}  // namespace zuv::app
