/*
 * Checks the script runner and its parsers against recording fakes, with no UI loop, worker thread
 * or real waiting. A case hands a script to RunExecScriptSep with a FakeDriver: input events and
 * sleeps are stored there, and steps meant for the loop run directly on the FakeUI it holds. The
 * case then compares the result, the error's text and kind, and these records. The records are
 * never cleared, so table rows build a new driver each. The ExecParse cases call the parsers
 * directly.
 */
#include "app/exec/script.h"

#include <gtest/gtest.h>

#include <set>

#include "base/log.h"
#include "base/text.h"
#include "command/command.h"
#include "tui/key.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// The loop's side of the actions, recorded.
struct FakeUI : ExecUI {
  // One entry per call, in order, so a single vector comparison checks both order and arguments.
  // Screenshot() is counted in screenChecks instead.
  std::vector<std::string> calls;
  command::Registry reg;
  std::set<std::string> panels{"terminal", "problems", "references", "output"};
  // Must hold at least one entry, because Screenshot() always reads an element.
  std::vector<std::string> screens{""};  // one per check; the last repeats
  size_t screenChecks = 0;
  // Returned by both dump methods; left empty, they succeed.
  base::Error writeErr;

  void PasteText(const std::string& t) override { calls.push_back("paste " + t); }
  void Copy() override { calls.push_back("copy"); }
  command::Registry* Registry() override { return &reg; }
  void FlushEditorChange() override { calls.push_back("flush"); }
  bool FocusBottomPanel(const std::string& id) override {
    calls.push_back("panel " + id);
    return panels.count(id) > 0;
  }
  std::string Screenshot() override {
    // The count before this check picks the screen, capped at the last one: with three screens,
    // five checks read 0, 1, 2, 2, 2.
    size_t i = std::min(screenChecks++, screens.size() - 1);
    return screens[i];
  }
  base::Error DumpScreenshot(const std::string& p) override {
    calls.push_back("screenshot " + p);
    return writeErr;
  }
  base::Error DumpDebugState(const std::string& p) override {
    calls.push_back("debug " + p);
    return writeErr;
  }
};

// Runs every step at once on the calling thread, with a clock that moves only by sleeps.
struct FakeDriver : ExecDriver {
  FakeUI ui;
  std::vector<tui::Event> events;
  std::vector<std::chrono::nanoseconds> sleeps;
  // Every Sleep moves this, so a deadline is reached after the exact sum of the pauses.
  std::chrono::steady_clock::time_point now{};
  base::Error Sleep(std::chrono::nanoseconds d) override {
    sleeps.push_back(d);
    now += d;
    return {};
  }
  std::chrono::steady_clock::time_point Now() override { return now; }
  // Accepts every event at once and ignores the time-out; events therefore keeps the order in
  // which the script posted them.
  base::Error PostInput(tui::Event ev, std::chrono::nanoseconds) override {
    events.push_back(std::move(ev));
    return {};
  }
  // fn has finished, and its calls on ui are recorded, by the time this returns. The time-out is
  // unused here; BusyLoop below overrides this method to exercise it.
  base::Error RunMain(std::function<base::Error(ExecUI&)> fn, std::chrono::nanoseconds) override { return fn(ui); }

  // A KeyRune adds its text and any other key its number in angle brackets, so a stray special key
  // shows up when compared with plain text. Mouse events are skipped.
  std::string Typed() const {
    std::string out;
    for (const auto& e : events)
      if (auto* k = std::get_if<tui::KeyEvent>(&e)) out += k->key == tui::KeyRune ? k->text : "<" + std::to_string(k->key) + ">";
    return out;
  }
  std::vector<tui::MouseEvent> Mouse() const {
    std::vector<tui::MouseEvent> out;
    for (const auto& e : events)
      if (auto* m = std::get_if<tui::MouseEvent>(&e)) out.push_back(*m);
    return out;
  }
  std::chrono::nanoseconds Slept() const {
    std::chrono::nanoseconds t{0};
    for (auto s : sleeps) t += s;
    return t;
  }
};

// Error numbers count from 1 over the non-empty pieces, and Completed stays one below the failing
// number. In the first row the blank piece is dropped, so Click is command 2 with 1 completed. A
// quit counts as completed itself, and an empty script succeeds with 0.
TEST(ExecScript, Outcomes) {
  struct Case {
    std::string script;
    std::string sep;
    int completed;
    bool shutdown;
    std::string err;  // empty: success
    // Compared only when the run fails; the wait-for row is the one that replaces the default.
    ExecErrorKind kind = ExecErrorKind::Invalid;
  };
  // Quotes do not protect a separator: with ";" the text "a;b" is cut in two and its second half
  // fails as an unknown action, while with "|" it stays whole. Action names are case-sensitive and
  // end at a space, not at a tab.
  const Case cases[] = {
      {"key ctrl+s;  ;Click 1 2", "", 1, false, R"(command 2 "Click 1 2": unknown action "Click")"},
      {R"(type "a;b")", ";", 1, false, R"(command 2 "b\"": unknown action "b\"")"},
      {R"(type "a;b")", "|", 1, false, ""},
      {"type\thi", "", 0, false, R"(command 1 "type\thi": unknown action "type\thi")"},
      {"click 1", "", 0, false, R"(command 1 "click 1": click requires 2 coordinates)"},
      {"click 1 x", "", 0, false, R"(command 1 "click 1 x": invalid click coordinate "x": invalid syntax)"},
      {"drag 0 0 5", "", 0, false, R"(command 1 "drag 0 0 5": drag requires 4 coordinates)"},
      {"wait 0", "", 1, false, ""},
      {"wait -1", "", 0, false, R"(command 1 "wait -1": invalid wait duration "-1")"},
      {"wait 1.5", "", 0, false, R"(command 1 "wait 1.5": invalid wait duration "1.5")"},
      {"wait", "", 0, false, R"(command 1 "wait": wait requires milliseconds)"},
      {"quit now", "", 0, false, R"(command 1 "quit now": quit does not accept arguments)"},
      {"key a; quit; key b", "", 2, true, ""},
      {"wait 0 ; shutdown", "", 2, true, ""},
      {"wait 0; wait 0; bogus", "", 2, false, R"(command 3 "bogus": unknown action "bogus")"},
      {"exec No Such Command", "", 0, false, R"(command 1 "exec No Such Command": command "No Such Command" not found)"},
      {"exec", "", 0, false, R"(command 1 "exec": exec requires a command title)"},
      {"panel nope", "", 0, false, R"(command 1 "panel nope": panel "nope" not found)"},
      {"panel", "", 0, false, R"(command 1 "panel": panel requires a panel ID)"},
      {"paste", "", 0, false, R"(command 1 "paste": paste requires text)"},
      {"copy x", "", 0, false, R"(command 1 "copy x": copy does not accept arguments)"},
      {"key", "", 0, false, R"(command 1 "key": key requires a key combo)"},
      {"key ctrl+nope", "", 0, false, R"(command 1 "key ctrl+nope": invalid key combo "ctrl+nope": unknown key "nope")"},
      {"screenshot", "", 0, false, R"(command 1 "screenshot": screenshot requires a file path)"},
      {"debug", "", 0, false, R"(command 1 "debug": debug requires a file path)"},
      {"wait-for nothing-here timeout=100", "", 0, false,
       R"(command 1 "wait-for nothing-here timeout=100": screen text "nothing-here" not visible after 100ms)",
       ExecErrorKind::Timeout},
      {"", "", 0, false, ""},
      {" ; ;", "", 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    FakeDriver d;
    auto [res, err] = RunExecScriptSep(d, c.script, c.sep);
    EXPECT_EQ(res.Completed, c.completed);
    EXPECT_EQ(res.ShutdownRequested, c.shutdown);
    // Success compares as an empty string, so an unexpected failure prints its message.
    EXPECT_EQ(err ? err.message() : "", c.err);
    if (err) {
      EXPECT_EQ(KindOf(err), c.kind);
    }
  }
}

// Command is the trimmed piece, and the cause is the inner error, whose message lacks the "command
// 3" prefix.
TEST(ExecScript, ErrorRecordUnwrapsToItsCause) {
  FakeDriver d;
  auto [res, err] = RunExecScriptSep(d, "wait 0; wait 0;  click 1 x ", "");
  const ExecError* e = err.As<ExecError>();
  // Stops the test on null, since the lines below read through the pointer.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Index, 3);
  EXPECT_EQ(e->Command, "click 1 x");
  EXPECT_EQ(e->Action, "click");
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(*err.cause(), e->Err);
  EXPECT_EQ(e->Err.message(), R"(invalid click coordinate "x": invalid syntax)");
}

// Outcomes checks the count for this script; here the events show that "key b" was never posted.
TEST(ExecScript, QuitStopsBeforeLaterActions) {
  FakeDriver d;
  auto [res, err] = RunExecScriptSep(d, "key a; quit; key b", "");
  EXPECT_EQ(d.Typed(), "a");
}

// One surrounding pair of quotes is dropped, but a lone quote is typed as it stands. A bare "type"
// succeeds and posts nothing, and the invalid byte FF arrives as U+FFFD, in UTF-8 EF BF BD.
TEST(ExecScript, TypedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(type "a b")", "a b"}, {"type", ""},     {R"(type ")", "\""},
      {"type h\xC3\xA9", "h\xC3\xA9"}, {"type a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& [script, typed] : cases) {
    SCOPED_TRACE(script);
    FakeDriver d;
    auto [res, err] = RunExecScriptSep(d, script, "");
    EXPECT_FALSE(err);
    EXPECT_EQ(d.Typed(), typed);
    // std::get throws on a mouse event, so this also checks that typing posts key events alone.
    for (const auto& e : d.events) EXPECT_EQ(std::get<tui::KeyEvent>(e).mod, tui::ModNone);
  }
}

// One key action may hold several combos, each posted as its own event. With Ctrl the letter
// becomes an upper-case key code with empty text, while a bare "a" is a KeyRune that carries its
// text.
TEST(ExecScript, KeyStepsBecomeKeyEvents) {
  FakeDriver d;
  auto [res, err] = RunExecScriptSep(d, "key ctrl+s ctrl+k a Enter", "");
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(d.events.size(), 4u);
  EXPECT_EQ(std::get<tui::KeyEvent>(d.events[0]), (tui::KeyEvent{'S', "", tui::ModCtrl}));
  EXPECT_EQ(std::get<tui::KeyEvent>(d.events[1]), (tui::KeyEvent{'K', "", tui::ModCtrl}));
  EXPECT_EQ(std::get<tui::KeyEvent>(d.events[2]), (tui::KeyEvent{tui::KeyRune, "a", tui::ModNone}));
  EXPECT_EQ(std::get<tui::KeyEvent>(d.events[3]).key, tui::KeyEnter);
  // 30 ms after each step, 50 ms after the action.
  EXPECT_EQ(d.Slept(), 4 * 30ms + 50ms);
}

// Each total is the action's own pauses plus the closing 50 ms. The drag comes to 30 + 150 + 50 =
// 230 ms, and hover has no pause of its own.
TEST(ExecScript, Pacing) {
  const std::pair<std::string, std::chrono::nanoseconds> cases[] = {
      {"type hi", 10ms + 10ms + 50ms},
      {"click 1 2", 50ms + 50ms},
      {"hover 1 2", 50ms},
      {"drag 0 0 5 3", 30ms + 10 * 15ms + 50ms},
      {"wait 70", 70ms + 50ms},
  };
  for (const auto& [script, total] : cases) {
    SCOPED_TRACE(script);
    FakeDriver d;
    auto [res, err] = RunExecScriptSep(d, script, "");
    EXPECT_FALSE(err);
    EXPECT_EQ(d.Slept(), total);
  }
}

TEST(ExecScript, MouseActions) {
  using M = tui::MouseEvent;
  {
    FakeDriver d;
    (void)RunExecScriptSep(d, "click 3 4; rclick -1 +2; hover 7 8", "");
    // A click posts the point with its button, then the same point with the button left at its
    // default; hover posts only the latter form. Coordinates may carry a sign.
    EXPECT_EQ(d.Mouse(), (std::vector<M>{{3, 4, tui::ButtonPrimary}, {3, 4}, {-1, 2, tui::ButtonSecondary}, {-1, 2}, {7, 8}}));
  }
  {
    FakeDriver d;
    (void)RunExecScriptSep(d, "drag 0 0 5 3", "");
    std::vector<M> want{{0, 0, tui::ButtonPrimary}};  // the press, then ten moves
    // Fractions are dropped: move 7 has x = 5 * 7 / 10 = 3 and y = 3 * 7 / 10 = 2. Moves that land
    // on the same point, such as 1, 0 twice, are still posted.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {4, 2}, {5, 3}})
      want.push_back({x, y, tui::ButtonPrimary});
    want.push_back({5, 3});
    EXPECT_EQ(d.Mouse(), want);
  }
}

// "b.two" is registered first, so "a.one" can win the shared title only by its identifier, not by
// order of registration.
TEST(ExecScript, ExecRunsByTitleHiddenIncludedLowestIdentifierFirst) {
  FakeDriver d;
  std::vector<std::string> ran;
  d.ui.reg.Register({"b.two", "Twin", "", {}, [&] { ran.push_back("b.two"); }});
  d.ui.reg.Register({"a.one", "Twin", "", {}, [&] { ran.push_back("a.one"); }});
  d.ui.reg.Register({"z.hidden", "Secret", "", {}, [&] { ran.push_back("z.hidden"); }, true});
  auto [res, err] = RunExecScriptSep(d, R"(exec Twin; exec "Secret"; exec Twin)", "");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(ran, (std::vector<std::string>{"a.one", "z.hidden", "a.one"}));
  EXPECT_EQ(d.ui.calls, (std::vector<std::string>{"flush", "flush", "flush"}));
}

// The handler removes its own entry while it runs, so the runner must not rely on that entry
// staying alive during the call. The first exec still completes; the second finds no such title.
TEST(ExecScript, ExecOfACommandThatUnregistersItself) {
  FakeDriver d;
  bool ran = false;
  d.ui.reg.Register({"x.self", "Self", "", {}, [&] {
                       ran = true;
                       d.ui.reg.Unregister("x.self");
                     }});
  auto [res, err] = RunExecScriptSep(d, "exec Self; exec Self", "");
  EXPECT_TRUE(ran);
  EXPECT_EQ(err.message(), R"(command 2 "exec Self": command "Self" not found)");
}

// Quotes keep the spaces inside them, so the pasted text retains its trailing one and the path its
// inner one. The "flush" comes from copy, which sends the pending editor change before copying;
// paste does not.
TEST(ExecScript, LoopActions) {
  FakeDriver d;
  auto [res, err] = RunExecScriptSep(d, R"(paste "a b "; copy; panel output; screenshot "s p.txt"; debug d.json)", "");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(d.ui.calls, (std::vector<std::string>{"paste a b ", "flush", "copy", "panel output", "screenshot s p.txt",
                                                  "debug d.json"}));
}

// The write's own message is appended after the action and its path. The second run reuses the
// driver and so the same writeErr, but its numbering starts again at command 1.
TEST(ExecScript, WriteFailuresAreFailedErrors) {
  FakeDriver d;
  d.ui.writeErr = base::Error::New("open /no/s.txt: no such file or directory");
  auto [res, err] = RunExecScriptSep(d, "screenshot /no/s.txt", "");
  EXPECT_EQ(err.message(), R"(command 1 "screenshot /no/s.txt": screenshot "/no/s.txt" failed: open /no/s.txt: no such file or directory)");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Failed);
  auto [res2, err2] = RunExecScriptSep(d, "debug /no/d.json", "");
  EXPECT_EQ(err2.message(), R"(command 1 "debug /no/d.json": debug dump "/no/d.json" failed: open /no/s.txt: no such file or directory)");
}

// The checks fall at 0, 25 and 50 ms, and the third finds the text on the screen's second line.
TEST(ExecScript, WaitForChecksUntilTheTextShows) {
  FakeDriver d;
  d.ui.screens = {"loading", "still loading", "File\nSaved file x"};
  auto [res, err] = RunExecScriptSep(d, "wait-for Saved file timeout=2000", "");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(d.ui.screenChecks, 3u);
  // Two 25 ms pauses between the checks, then the action's own 50 ms.
  EXPECT_EQ(d.Slept(), 25ms + 25ms + 50ms);
}

TEST(ExecScript, WaitForGivesUpAtItsDeadline) {
  FakeDriver d;
  d.ui.screens = {"nothing"};
  auto [res, err] = RunExecScriptSep(d, "wait-for x timeout=60", "");
  EXPECT_EQ(KindOf(err), ExecErrorKind::Timeout);
  // Checks at 0, 25 and 50 ms; the last pause is cut to the 10 ms left.
  EXPECT_EQ(d.ui.screenChecks, 3u);
  // A failed action is not followed by the closing 50 ms, so the total is the time-out itself.
  EXPECT_EQ(d.Slept(), 60ms);
}

// The loop answers no check in time. A check given only the wait's last moments that
// runs out is the wait's own time-out; one given the full step time is the loop's fault.
TEST(ExecScript, WaitForCheckCutByItsDeadlineIsTheWaitsTimeout) {
  struct BusyLoop : FakeDriver {
    // Never runs fn; it moves the clock by the whole time-out, as if the worker had waited in
    // vain.
    base::Error RunMain(std::function<base::Error(ExecUI&)>, std::chrono::nanoseconds timeout) override {
      now += timeout;
      return timeoutExec("event loop did not acknowledge action within {}", base::FormatDuration(timeout));
    }
  };
  struct Case {
    std::string script;
    std::string err;
  };
  // With 100 ms left the check gets less than a full step, so its expiry is reported as missing
  // text. With 9000 ms the first check gets the full 5 s, and the loop's own message passes
  // through. Both are of kind Timeout, so only the message tells them apart.
  const Case cases[] = {
      {"wait-for x timeout=100", R"(command 1 "wait-for x timeout=100": screen text "x" not visible after 100ms)"},
      {"wait-for x timeout=9000",
       R"(command 1 "wait-for x timeout=9000": event loop did not acknowledge action within 5s)"},
  };
  for (const auto& c : cases) {
    BusyLoop d;
    auto [res, err] = RunExecScriptSep(d, c.script, "");
    EXPECT_EQ(err.message(), c.err);
    EXPECT_EQ(KindOf(err), ExecErrorKind::Timeout);
  }
}

TEST(ExecScript, TypedTextIsNotLogged) {
  auto sink = std::make_shared<base::RecordingLogSink>();
  base::SetLogSink(sink, base::LogLevel::kDebug);
  FakeDriver d;
  (void)RunExecScriptSep(d, R"(type "s3cret"; paste "s3cret"; wait 0)", "");
  // Restored before the checks, because a failing ASSERT leaves the test at once and would keep
  // the recorder installed for later tests.
  base::SetLogSink(nullptr, base::LogLevel::kInfo);
  auto recs = sink->Find("exec_script");
  ASSERT_EQ(recs.size(), 3u);
  for (const auto& r : recs)
    for (const auto& a : r.attrs) EXPECT_EQ(a.value.find("s3cret"), std::string::npos);
  ASSERT_NE(recs[0].Attr("length"), nullptr);
  // Counts the argument with its quotes: 6 characters and 2 quotes.
  EXPECT_EQ(*recs[0].Attr("length"), "8");
  // The wait keeps its arguments in the log, so hiding is decided per action and not for the whole
  // script.
  ASSERT_NE(recs[2].Attr("args"), nullptr);
  EXPECT_EQ(*recs[2].Attr("args"), "0");
}

TEST(ExecParse, WaitForArgs) {
  struct Case {
    std::string args;
    std::string text;
    std::chrono::nanoseconds timeout;
    std::string err;
  };
  // Plain text runs up to a closing timeout=MS, while quoted text ends at its first unescaped
  // quote and may be followed by one timeout only. JSON has no \x41 or \101 escape, so that row
  // passes only through the C-style fallback.
  const Case cases[] = {
      {"Saved file timeout=2000", "Saved file", 2000ms, ""},
      {"Saved file", "Saved file", 5s, ""},
      {R"("a\"b" timeout=500)", "a\"b", 500ms, ""},
      {R"("a b"  )", "a b", 5s, ""},
      {R"("\x41\101\u00e9")", "AA\xC3\xA9", 5s, ""},
      {R"("tab\there")", "tab\there", 5s, ""},
      {"x timeout=0", "", {}, R"(invalid wait-for timeout "0")"},
      {"x timeout=abc", "", {}, R"(invalid wait-for timeout "abc")"},
      {"x timeout=-5", "", {}, R"(invalid wait-for timeout "-5")"},
      {R"("x)", "", {}, "wait-for has an unterminated quoted string"},
      {R"("x\")", "", {}, "wait-for has an unterminated quoted string"},
      {"timeout=100", "", {}, "wait-for requires non-empty screen text"},
      {R"("" timeout=100)", "", {}, "wait-for requires non-empty screen text"},
      {"   ", "", {}, "wait-for requires screen text"},
      {R"("x" soon)", "", {}, "wait-for expects optional timeout=MS after the text"},
      {R"("x" timeout=1 timeout=2)", "", {}, "wait-for expects optional timeout=MS after the text"},
      {R"("\q")", "", {}, "invalid wait-for text: invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = parseWaitForArgs(c.args);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.err);
      EXPECT_EQ(KindOf(r.error()), ExecErrorKind::Invalid);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->Text, c.text);
    EXPECT_EQ(r->Timeout, c.timeout);
  }
}

TEST(ExecParse, Milliseconds) {
  EXPECT_EQ(*parseExecMilliseconds("0", true), 0ms);
  EXPECT_EQ(*parseExecMilliseconds("+15", false), 15ms);
  // The largest value whose nanoseconds fit in 64 bits: times 1,000,000 it stays below
  // 9223372036854775807, and one millisecond more does not.
  EXPECT_EQ(*parseExecMilliseconds("9223372036854", false), 9223372036854ms);
  for (const char* bad : {"9223372036855", "-1", "-9223372036854775808"})
    EXPECT_EQ(parseExecMilliseconds(bad, true).error().message(), "milliseconds out of range") << bad;
  EXPECT_EQ(parseExecMilliseconds("0", false).error().message(), "milliseconds out of range");
  // One optional sign and decimal digits are all that is accepted; even a leading space fails, so
  // text must be trimmed first.
  for (const char* bad : {"", "+", "-", "1.5", "1e3", " 1", "--1", "+-1", "0x10"})
    EXPECT_EQ(parseExecMilliseconds(bad, true).error().message(), "invalid syntax") << bad;
  // Past 64 bits the number itself does not parse.
  EXPECT_EQ(parseExecMilliseconds("99999999999999999999", true).error().message(), "value out of range");
}

TEST(ExecParse, CommandAndQuotes) {
  EXPECT_EQ(parseExecCommand("type   a b  "), (std::pair<std::string, std::string>{"type", "a b"}));
  EXPECT_EQ(parseExecCommand("quit"), (std::pair<std::string, std::string>{"quit", ""}));
  EXPECT_EQ(stripExecQuotes("\""), "\"");
  EXPECT_EQ(stripExecQuotes("\"\""), "");
  EXPECT_EQ(stripExecQuotes("\" x \""), " x ");
  // The single bar is no separator here, so the last piece keeps it and loses only its space.
  EXPECT_EQ(splitExecScript("a||b|| |c", "||"), (std::vector<std::string>{"a", "b", "|c"}));
}

}  // namespace
}  // namespace zuv::app
