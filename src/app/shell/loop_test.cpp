/*
 * Runs the application's event loop in a test window and checks what it does with queued input.
 * The cases post keys, pastes, mouse events and typed records, run the loop until its running flag
 * is cleared, and compare the recorded order of calls, the number of frames drawn or the
 * allocations made. Most observations come from inside the run, through record handlers and
 * replaced hooks that write to locals captured by reference, so those locals must outlive the
 * loop. The callback handed to the run is called after the startup frames and before the first
 * queued event, which is where counts and logs are reset.
 */
#include "app/shell/loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/shell/testing_shell_test.h"
#include "base/testing/count_allocations.h"
#include "base/log.h"
#include "core/buffer/buffer.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "tui/event_queue.h"
#include "tui/key.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

using testing::Window;

std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// The text may be longer than one character; a paste case below sends a whole mebibyte in one
// event.
tui::KeyEvent Rune(const std::string& text, uint16_t mod = tui::ModNone) { return tui::KeyEvent{tui::KeyRune, text, mod}; }
tui::KeyEvent Key(int key) { return tui::KeyEvent{key, "", tui::ModNone}; }

// A record the tests post to see where in the sequence it was handled.
struct Probe {
  std::string name;
};

// Draws counted through the first step of every frame.
void CountDraws(App& a, int& draws) {
  // This takes the place of the hook's former function, and a later assignment in a test ends the
  // counting here.
  a.hooks.SyncEmptyState = [&draws] { ++draws; };
}

// The default result asks for a draw, so each probe handled costs one frame in the cases that
// count them.
void RecordProbes(App& a, std::vector<std::string>& log) {
  a.Payloads.Register<Probe>([&log](const Probe& p) {
    log.push_back(p.name);
    return PayloadResult{};
  });
}

TEST(EventLoop, StartDrawsOnceOrTwiceWithFileTargets) {
  testing::Sandbox sb;
  sb.Write("a.txt", Lines(10));
  // It is the file, not the position, that brings the second draw: "a.txt" and "a.txt:5" both want
  // 2.
  for (auto [args, want] : {std::pair{std::vector<std::string>{"--welcome"}, 1},
                            std::pair{std::vector<std::string>{"a.txt"}, 2},
                            std::pair{std::vector<std::string>{"a.txt:5"}, 2}}) {
    Window w(args);
    w.Init();
    int draws = 0, atStart = -1;
    CountDraws(*w.app, draws);
    // The count is copied before any queued event is handled, so the frame of the record that
    // stops the loop stays out of it.
    w.RunQueued([&] { atStart = draws; });
    EXPECT_EQ(atStart, want) << args[0];
    EXPECT_TRUE(w.app->PendingFileTargets.empty());
  }
}

TEST(EventLoop, FileTargetsScrollOnlyTheActiveTab) {
  testing::Sandbox sb;
  sb.Write("a.txt", Lines(300));
  sb.Write("b.txt", Lines(300));
  Window w({"a.txt:250", "b.txt:280:3"});
  w.Init();
  auto& g = *w.app->EditorGroup;
  ASSERT_EQ(g.TabCount(), 2);
  EXPECT_EQ(g.tabs[0].Cur->Line, 249);
  EXPECT_EQ(g.tabs[1].Cur->Line, 279);
  w.RunQueued();
  EXPECT_EQ(g.ActiveTabIndex(), 1);
  EXPECT_EQ(g.tabs[0].Vp->TopLine, 0);
  auto* b = g.activeTab();
  EXPECT_EQ(b->Cur->Line, 279);
  EXPECT_EQ(b->Cur->Col, 2);
  // A top line of 251 to 279 puts the cursor line at or below the top edge. That it is not below
  // the bottom edge as well is left to the screen search.
  EXPECT_GT(b->Vp->TopLine, 250);
  EXPECT_LE(b->Vp->TopLine, 279);
  EXPECT_NE(w.Screen().find("line 280"), std::string::npos) << w.Screen();
}

TEST(EventLoop, HighlightStepsRepostWithoutDrawingUntilDone) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  // Patterns compiled in place: this case counts the draws of the steps alone.
  highlight::StopPatternCompiler();
  highlight::SetExactPassDelay(std::chrono::nanoseconds(0));
  auto now = std::chrono::steady_clock::time_point{};
  // Time moves one millisecond per reading, so how long a step seems to take depends on how often
  // it looks at the clock and not on the speed of the machine.
  highlight::SetStepClockForTesting([&] { return now += std::chrono::milliseconds(1); });
  auto h = highlight::New("long.c");
  ASSERT_TRUE(h);
  std::vector<std::string> texts(1000, "int x;");
  texts[0] = "/*";
  buffer::Buffer doc;
  std::string all;
  for (const auto& t : texts) all += t + "\n";
  doc.SetText(all);
  (void)h->HighlightLineAt(doc.Lines(), 999);  // far from known states: queued for steps
  // Guards the premise: with no steps pending, the loop below would stop at its first frame and
  // the counts would say nothing.
  ASSERT_TRUE(h->stepping());

  int draws = 0, steps = 0, drawsDuringSteps = 0;
  CountDraws(*w.app, draws);
  // Copied out rather than kept as a pointer, because the next statement replaces the entry that
  // Find points to. The wrapper needs the former handler to do the real step.
  PayloadHandler step = *w.app->Payloads.Find(typeid(highlightStep));
  w.app->Payloads.Register(typeid(highlightStep), [&](std::any& p) {
    ++steps;
    int before = draws;
    auto r = step(p);
    if (!r.draw) {
      // A step that asks for no frame must not have caused one on its own while it ran.
      EXPECT_EQ(draws, before);
    }
    return r;
  });
  // Replaces the counter set above and also ends the loop, at the first frame that finds the
  // highlighter finished. Frames drawn before any step ran are left out of drawsDuringSteps.
  w.app->hooks.SyncEmptyState = [&] {
    ++draws;
    if (steps > 0) ++drawsDuringSteps;
    if (!h->stepping()) w.running = false;
  };
  RunEventLoop(*w.screen, w.renderer, *w.app, w.running, nullptr);
  EXPECT_GT(steps, 50);
  EXPECT_EQ(drawsDuringSteps, 1) << "only the finishing step draws";
  EXPECT_FALSE(h->stepping());
  // The clock refers to a local of this test, so it has to be taken out before the test returns.
  highlight::SetStepClockForTesting(nullptr);
  highlight::SetStepScheduler(nullptr);
}

// An action whose thread cannot start ends with a message; the loop, the tabs and the
// events after it go on. A terminal asked for then opens nothing.
TEST(EventLoop, AThreadThatCannotStartEndsTheActionNotTheEditor) {
  testing::Sandbox sb;
  sb.Write("a.txt", "typed\n");
  Window w({"a.txt"});
  w.Init();
  std::vector<std::string> log;
  RecordProbes(*w.app, log);
  // Stands for an action that starts a thread: its handler throws the error std::thread itself
  // throws when the system has no thread to give.
  struct Starved {};
  w.app->Payloads.Register<Starved>([](const Starved&) -> PayloadResult {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  w.Post(tui::InterruptEvent{std::any(Starved{})});
  w.Post(tui::InterruptEvent{std::any(Probe{"after"})});
  w.RunQueued();
  // The second record was handled, so the exception ended just the first one.
  EXPECT_EQ(log, std::vector<std::string>{"after"});
  EXPECT_EQ(w.app->Status.Notification.rfind("cannot start a thread: ", 0), 0u) << w.app->Status.Notification;
  EXPECT_EQ(w.app->EditorGroup->TabCount(), 1);

  // Taken beforehand, so the later comparison does not depend on how many terminals the window
  // begins with.
  const size_t terminals = w.app->Terminals.size();
  // Thread starts fail from here until the reset, which comes right after the one call under test
  // and before the checks, so nothing later is refused a thread.
  base::FailThreadStartsForTesting([] { return true; });
  auto opened = w.app->SpawnTerminalSpec({});
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(w.app->Terminals.size(), terminals);
  EXPECT_NE(w.app->Status.Notification.find("cannot start a thread"), std::string::npos) << w.app->Status.Notification;
}

TEST(EventLoop, PasteIsOneTextAndOtherEventsWaitBehindIt) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::vector<std::string> log;
  int draws = 0;
  CountDraws(*w.app, draws);
  RecordProbes(*w.app, log);
  w.app->PasteText = [&](const std::string& text) { log.push_back("paste " + text); };
  // Enter after "a" and the "\n" behind it are one CR LF and give one break; the Enter after "b"
  // gives another. With the nested start ignored, the text is "a\nb\nc". The two probes posted
  // meanwhile are kept in order until the end event.
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("a"));
  w.Post(tui::InterruptEvent{std::any(Probe{"during"})});
  w.Post(Key(tui::KeyEnter));
  w.Post(Rune("\n"));
  w.Post(tui::PasteEvent{true});  // nested: the same paste
  w.Post(Rune("b"));
  w.Post(Key(tui::KeyEnter));
  w.Post(Rune("c"));
  w.Post(tui::InterruptEvent{std::any(Probe{"during2"})});
  w.Post(tui::PasteEvent{false});
  w.Post(tui::InterruptEvent{std::any(Probe{"after"})});
  // A paste of control chords only pastes nothing and draws nothing.
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("x", tui::ModCtrl));
  w.Post(tui::PasteEvent{false});
  w.Post(tui::InterruptEvent{std::any(Probe{"last"})});
  int before = -1;
  // Startup frames are subtracted through this reading, so the difference counts only frames
  // caused by the queue.
  w.RunQueued([&] { before = draws; });
  EXPECT_EQ(log, (std::vector<std::string>{"paste a\nb\nc", "during", "during2", "after", "last"}));
  // The paste, the four probes and the stop record each draw once.
  EXPECT_EQ(draws - before, 6);
}

TEST(EventLoop, PasteWithoutEndIsDeliveredAtTheLimit) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::vector<std::string> log;
  RecordProbes(*w.app, log);
  w.app->PasteText = [&](const std::string& text) { log.push_back("paste " + text); };
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("a"));
  w.Post(tui::InterruptEvent{std::any(Probe{"held"})});
  w.Post(Rune("b"));
  w.Post(Rune("c"));
  w.Post(tui::InterruptEvent{std::any(Probe{"later"})});
  LoopOptions opts;
  // No end event is posted, so the limit alone can finish the paste: a, b and c make 3 bytes, the
  // text is delivered, and then the held record runs ahead of the later one.
  opts.maxPasteBytes = 3;
  w.RunQueued(nullptr, opts);
  EXPECT_EQ(log, (std::vector<std::string>{"paste abc", "held", "later"}));
}

TEST(EventLoop, PasteWithoutEndStopsAtSixtyFourMebibytes) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::vector<std::string> log;
  size_t pasted = 0;
  RecordProbes(*w.app, log);
  w.app->PasteText = [&](const std::string& text) {
    pasted = text.size();
    log.push_back("paste");
  };
  // 64 blocks of 1,048,576 bytes are 67,108,864 bytes, which the size check below compares with
  // kMaxPasteBytes. The last block reaches the limit exactly.
  const std::string mib(size_t{1} << 20, 'q');
  w.Post(tui::PasteEvent{true});
  for (int i = 0; i < 64; ++i) {
    w.Post(Rune(mib));
    // Posted behind the eleventh block, so it has to wait through the 53 that follow.
    if (i == 10) w.Post(tui::InterruptEvent{std::any(Probe{"held"})});
  }
  w.Post(tui::InterruptEvent{std::any(Probe{"behind"})});
  w.RunQueued();
  EXPECT_EQ(pasted, kMaxPasteBytes);
  EXPECT_EQ(log, (std::vector<std::string>{"paste", "held", "behind"}));
}

// A paste past the limit goes on in pieces up to its end: none of its keys is typed,
// and a CR LF cut at the limit is still one line break.
TEST(EventLoop, PastePastTheLimitGoesOnInPieces) {
  testing::Sandbox sb;
  sb.Write("a.txt", "hello\n");
  Window w({"a.txt"});
  w.Init();
  std::vector<std::string> log;
  RecordProbes(*w.app, log);
  w.app->PasteText = [&](const std::string& text) { log.push_back("paste " + text); };
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("a"));
  w.Post(Rune("b"));
  w.Post(Key(tui::KeyEnter));
  w.Post(tui::InterruptEvent{std::any(Probe{"held"})});
  w.Post(Rune("\n"));
  w.Post(Rune("d"));
  w.Post(Rune("x", tui::ModCtrl));
  w.Post(Rune("e"));
  w.Post(Rune("f"));
  w.Post(tui::PasteEvent{false});
  // Typed outside a paste, like the "h" further down. With the cursor at the start of the line,
  // the two end up as "gh" in front of "hello".
  w.Post(Rune("g"));
  // Cut at a CR and ended at once: the CR is still a line break.
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("a"));
  w.Post(Rune("b"));
  w.Post(Key(tui::KeyEnter));
  w.Post(tui::PasteEvent{false});
  w.Post(Rune("h"));
  LoopOptions opts;
  // With a limit of 3, a, b and the CR fill the first piece, but the CR is carried over since an
  // LF may follow: "ab" is delivered and the held record runs. CR, LF and d make "\nd", the
  // control chord adds nothing, and the end event delivers "ef". In the second paste the carried
  // CR meets the end event and goes out alone as "\n".
  opts.maxPasteBytes = 3;
  w.RunQueued(nullptr, opts);
  EXPECT_EQ(log, (std::vector<std::string>{"paste ab", "held", "paste \nd", "paste ef", "paste ab", "paste \n"}));
  // Only the keys typed after the pastes reach the text.
  EXPECT_EQ(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view(), "ghhello");
}

TEST(EventLoop, PasteEndsWhenTheTerminalCloses) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::string got;
  w.app->PasteText = [&](const std::string& text) {
    got = text;
    // The loop has to be stopped from here, since after Close the test posts no record that could
    // stop it.
    w.running = false;
  };
  w.Post(tui::PasteEvent{true});
  w.Post(Rune("x"));
  // The paste is still open at this point. What was queued before the close is still read, and the
  // close then takes the place of the end event.
  w.events->Close();
  RunEventLoop(*w.screen, w.renderer, *w.app, w.running, nullptr);
  EXPECT_EQ(got, "x");
}

TEST(EventLoop, OnlyChangedCellsAreWrittenAndAResizeRepaintsAll) {
  testing::Sandbox sb;
  sb.Write("a.txt", "hello\n");
  Window w({"a.txt"}, {}, 60, 20);
  w.Init();
  std::vector<int> puts;
  w.app->Payloads.Register<Probe>([&](const Probe&) {
    // The total is read before this record's own frame is drawn, so the difference between two
    // readings is what the frames between them wrote.
    puts.push_back(w.sim->puts);
    return PayloadResult{};
  });
  uint64_t grids = 0;
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  w.Post(tui::InterruptEvent{});  // a plain wake-up redraws
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  w.Post(Rune("x"));
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  // The size is the one the window already has, so the repaint follows from the event itself and
  // not from a change of dimensions.
  w.Post(tui::ResizeEvent{60, 20});
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  w.RunQueued([&] { grids = w.renderer.GridsAllocated(); });
  ASSERT_EQ(puts.size(), 4u);
  // 60 columns by 20 rows are 1200 cells. A file argument draws twice at the start, yet the total
  // is 1200, so the second startup frame wrote nothing.
  EXPECT_EQ(puts[0], 60 * 20) << "the first frame is written whole";
  EXPECT_EQ(puts[1], puts[0]) << "an unchanged frame writes nothing";
  EXPECT_GT(puts[2], puts[1]);
  EXPECT_LT(puts[2] - puts[1], 60) << "a typed character changes a few cells";
  EXPECT_EQ(puts[3] - puts[2], 60 * 20) << "a resize repaints every cell";
  // The earlier value was read after the startup frames, so the increase belongs to the queued
  // events.
  EXPECT_GT(w.renderer.GridsAllocated(), grids);
  EXPECT_NE(w.Screen().find("xhello"), std::string::npos);
}

TEST(EventLoop, StatusSegmentsFollowTheActiveEditor) {
  testing::Sandbox sb;
  sb.Write("crlf.txt", "a\r\nb\r\n0123456789\r\n");
  Window w({"crlf.txt:3:5"});
  w.Init();
  auto& g = *w.app->EditorGroup;
  g.Editor->ensureMulti();
  g.Editor->Multi->Add(0, 0);
  g.activeTab()->Multi = g.Editor->Multi;
  w.RunQueued();
  auto text = [&](const char* id) { return w.app->Status.Segment(id)->Text; };
  EXPECT_EQ(text("position"), "Ln 3, Col 5 (2 cursors)");
  EXPECT_EQ(text("encoding"), "UTF-8");
  EXPECT_EQ(text("eol"), "CRLF");
  EXPECT_EQ(text("indent"), "Spaces: 4");
  EXPECT_EQ(w.app->Status.Segment("position")->Priority, 100);
  EXPECT_EQ(w.app->Status.Segment("indent")->Priority, 200);
  // Asked for directly, because the window above indents with spaces and never shows this wording.
  EXPECT_EQ(indentSegmentText(true, 4), "Tab Size: 4");

  Window empty({"--welcome"});
  empty.Init();
  empty.RunQueued();
  EXPECT_EQ(empty.app->Status.Segment("position")->Text, "Ln 1, Col 1");
  EXPECT_EQ(empty.app->Status.Segment("eol")->Text, "LF");
}

// The position and indentation texts are kept from one sync to the next; a catalog set
// meanwhile still shows at the next sync, whether or not the position moved.
TEST(EventLoop, StatusTextsFollowACatalogSetMeanwhile) {
  testing::Sandbox sb;
  sb.Write("a.txt", "abc\n");
  Window w({"a.txt"});
  w.Init();
  auto text = [&](const char* id) { return w.app->Status.Segment(id)->Text; };
  std::vector<std::string> seen;
  w.app->Payloads.Register<Probe>([&](const Probe& p) {
    // A named probe sets its catalog first and reads the segments after, but it still sees the old
    // texts, since the sync comes later. Catalog "A" therefore first shows in the reading of "B",
    // and catalog "B" in that of the last probe.
    if (!p.name.empty()) {
      auto c = std::make_shared<i18n::Catalog>();
      c->messages["status.lnCol"] = p.name + " {line}:{column}";
      // The message holds only the label; the ": 4" in the expected text is added around it.
      c->messages["status.spaces"] = p.name;
      i18n::SetCatalog(c);
    }
    seen.push_back(text("position") + " | " + text("indent"));
    return PayloadResult{};
  });
  w.Post(tui::InterruptEvent{std::any(Probe{""})});
  w.Post(Key(tui::KeyRight));
  w.Post(tui::InterruptEvent{std::any(Probe{"A"})});
  w.Post(Key(tui::KeyRight));
  w.Post(tui::InterruptEvent{std::any(Probe{"B"})});
  // A mouse move leaves the cursor where it is, so catalog "B" has to show at an unchanged
  // position, 1:3.
  w.Post(tui::MouseEvent{3, 4, tui::ButtonNone, 0});
  w.Post(tui::InterruptEvent{std::any(Probe{""})});
  w.RunQueued();
  // The catalog is not tied to the window, so it is reset before the checks, or later tests would
  // read these texts.
  i18n::SetCatalog(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Ln 1, Col 1 | Spaces: 4", "Ln 1, Col 2 | Spaces: 4", "A 1:3 | A: 4",
                                            "B 1:3 | B: 4"}));
}

TEST(EventLoop, InputSteps) {
  testing::Sandbox sb;
  sb.Write("a.txt", "abc\n");
  Window w({"a.txt"});
  w.Init();
  std::vector<std::string> calls;
  auto& h = w.app->hooks;
  h.StopHover = [&] { calls.push_back("StopHover"); };
  h.CloseSignatureHelp = [&] { calls.push_back("CloseSignatureHelp"); };
  h.StopSignatureHelp = [&] { calls.push_back("StopSignatureHelp"); };
  h.RefreshAutocomplete = [&] { calls.push_back("RefreshAutocomplete"); };
  h.TrackMouseHover = [&](const tui::MouseEvent& m) {
    calls.push_back("TrackMouseHover " + std::to_string(m.x) + "," + std::to_string(m.y));
  };
  RecordProbes(*w.app, calls);
  w.Post(Key(tui::KeyDown));
  // The "--" probes are separators in the list of calls, so each input's calls can be told from
  // the next one's.
  w.Post(tui::InterruptEvent{std::any(Probe{"--"})});
  w.Post(Rune("z"));
  w.Post(tui::InterruptEvent{std::any(Probe{"--"})});
  w.Post(tui::MouseEvent{3, 4, tui::ButtonNone, 0});
  w.Post(tui::InterruptEvent{std::any(Probe{"--"})});
  w.Post(tui::MouseEvent{3, 4, tui::ButtonPrimary, 0});
  w.Post(tui::MouseEvent{3, 4, tui::ButtonNone, 0});
  // Drops the calls recorded during startup.
  w.RunQueued([&] { calls.clear(); });
  // Down closes signature help, while a typed "z" leaves it open and just stops the hover and
  // refreshes completion. A mouse move gives two calls, close and track; the press puts three more
  // in front of those two, and the release gives the two again.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "StopHover", "CloseSignatureHelp", "StopSignatureHelp", "RefreshAutocomplete", "--",
                       "StopHover", "RefreshAutocomplete", "--",
                       "CloseSignatureHelp", "TrackMouseHover 3,4", "--",
                       "StopHover", "CloseSignatureHelp", "StopSignatureHelp", "CloseSignatureHelp",
                       "TrackMouseHover 3,4", "CloseSignatureHelp", "TrackMouseHover 3,4"}));
}

// Keys waiting in the queue (typed ahead, or many in one read) are each handled in
// full, but drawn once; anything else waiting behind them gets its own frame after it.
TEST(EventLoop, WaitingKeysShareOneFrame) {
  testing::Sandbox sb;
  sb.Write("a.txt", "\n");
  Window w({"a.txt"});
  w.Init();
  int draws = 0, keys = 0;
  CountDraws(*w.app, draws);
  std::vector<std::string> log;
  w.app->hooks.RefreshAutocomplete = [&] { ++keys; };
  w.app->Payloads.Register<Probe>([&](const Probe& p) {
    // Read inside the handler, so the count has the frame of the keys before it but not the
    // probe's own.
    log.push_back(p.name + " " + std::string(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view()) + " " +
                  std::to_string(draws));
    return PayloadResult{};
  });
  for (const char* c : {"a", "b", "c"}) w.Post(Rune(c));
  w.Post(tui::InterruptEvent{std::any(Probe{"after"})});
  w.Post(Rune("d"));
  w.Post(Key(tui::KeyLeft));
  int before = -1;
  w.RunQueued([&] { before = draws; });
  // The hook ran for every key, although the five keys took two frames between them.
  EXPECT_EQ(keys, 5);
  // The probe saw the three keys typed and one frame drawn for them.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "after abc " + std::to_string(before + 1));
  EXPECT_EQ(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view(), "abcd");
  // Typing "d" moves the cursor to column 5 and Left takes it back to 4, both in one frame.
  EXPECT_EQ(w.app->Status.Segment("position")->Text, "Ln 1, Col 4");
  // abc, the probe, d with Left, the stop record.
  EXPECT_EQ(draws - before, 4);
}

// The change notice and the status sync run on every key: their plugin events go out
// only when a plugin may listen, and their arguments are not even built otherwise.
TEST(EventLoop, PerKeyPluginEventsGoOnlyWhereAPluginListens) {
  testing::Sandbox sb;
  const std::string file = sb.Write("a.txt", "\n");
  // One cursor.change comes before the editor.change of the typed "x" and one after it. The record
  // that stops the loop adds none, as nothing has moved by then.
  const std::vector<std::string> all = {"cursor.change", "editor.change", "cursor.change"};
  struct Case {
    const char* name;
    int handles;  // -1: no hook to ask (every event goes out)
    std::vector<std::string> want;
  } cases[] = {
      {"nothing to ask", -1, all},
      {"nobody listens", 0, {}},
      {"a plugin listens", 1, all},
  };
  for (const auto& c : cases) {
    Window w({"a.txt"});
    w.Init();
    std::vector<std::string> sent, asked;
    auto& h = w.app->hooks;
    h.DispatchPluginEvent = [&](const std::string& ev, const std::vector<PluginArg>& args) {
      // Other plugin events may pass through the same hook; they are ignored so the lists hold
      // just the two under test.
      if (ev != "editor.change" && ev != "cursor.change") return;
      sent.push_back(ev);
      // The first argument of both events is the path of the file.
      EXPECT_EQ(std::get<std::string>(args.at(0)), file) << c.name;
    };
    if (c.handles >= 0)
      h.PluginHandles = [&asked, yes = c.handles == 1](const std::string& ev) {
        if (ev == "editor.change" || ev == "cursor.change") asked.push_back(ev);
        return yes;
      };
    w.Post(Rune("x"));
    w.RunQueued();
    EXPECT_EQ(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view(), "x") << c.name;
    EXPECT_EQ(sent, c.want) << c.name;
    if (c.handles >= 0) {
      // The question is put again for each event, even after a "no", so the answer is not
      // remembered from one event to the next.
      EXPECT_EQ(asked, all) << c.name;
    }
  }
}

TEST(EventLoop, KeyRecordsHoldNoTypedCharacter) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  // Set up after Init, so records logged while the window was built are not among those read
  // below.
  base::ScopedLogCapture logs;
  w.Post(Rune("p"));
  w.Post(Rune("s", tui::ModCtrl));
  w.Post(Key(tui::KeyEnter));
  w.RunQueued();
  std::vector<std::string> keys;
  for (const auto& r : logs.sink().Records()) {
    if (r.message != "key") continue;
    // Null when the record has no such attribute. That is shown as "-", to tell it from an
    // attribute that is present but empty.
    const std::string* rune = r.Attr("rune");
    keys.push_back(*r.Attr("key") + (rune ? " rune=" + *rune : " -") + " mod=" + *r.Attr("mod"));
  }
  // The plain "p" is logged as key 256 with no rune at all. Ctrl+S is a command and not typed
  // text, so its letter is logged, with mod=2. Enter, key 13, carries an empty rune.
  EXPECT_EQ(keys, (std::vector<std::string>{"256 - mod=0", "256 rune=s mod=2", "13 rune= mod=0"}));
}

// A request another thread posts and waits on; the poster may give it up first.
struct Request {
  // Shared by the poster and the record, so it lasts as long as either needs it. An unset reply
  // means no answer yet; a reply holding an empty error means success.
  struct Life {
    bool abandoned = false;
    std::optional<base::Error> reply;
  };
  std::shared_ptr<Life> life;
  std::string name;
};

TEST(EventLoop, ClaimedRequestsAreAnsweredAfterTheirFrame) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::vector<std::string> log;
  w.app->hooks.SyncEmptyState = [&] { log.push_back("draw"); };
  w.app->Payloads.Register<Request>([&](const Request& r) {
    PayloadResult out;
    if (r.life->abandoned) return out;  // its poster gave up: not run, not answered
    log.push_back("run " + r.name);
    // The callback takes its own share of life, so the answer does not depend on the record still
    // being there after the frame.
    out.afterDraw = [&log, life = r.life] {
      log.push_back("reply");
      life->reply = base::Error{};
    };
    return out;
  });
  auto given = std::make_shared<Request::Life>();
  auto taken = std::make_shared<Request::Life>();
  given->abandoned = true;
  w.Post(tui::InterruptEvent{std::any(Request{given, "abandoned"})});
  w.Post(tui::InterruptEvent{std::any(Request{taken, "taken"})});
  w.RunQueued([&] { log.clear(); });
  // The abandoned request does no work but still draws, as its default result asks. "taken" runs,
  // is drawn and only then answered, and the last draw belongs to the record that stops the loop.
  EXPECT_EQ(log, (std::vector<std::string>{"draw", "run taken", "draw", "reply", "draw"}));
  EXPECT_FALSE(given->reply);
  ASSERT_TRUE(taken->reply);
  EXPECT_FALSE(*taken->reply);
}

TEST(EventLoop, HandlersHandInputTheLoopTreatsAsTyped) {
  testing::Sandbox sb;
  sb.Write("a.txt", "abc\n");
  Window w({"a.txt"});
  w.Init();
  std::vector<std::string> log;
  w.app->hooks.RefreshAutocomplete = [&] { log.push_back("key handling"); };
  w.app->hooks.TrackMouseHover = [&](const tui::MouseEvent&) { log.push_back("mouse handling"); };
  w.app->Payloads.Register<Probe>([&](const Probe&) {
    PayloadResult r;
    // These events go through the same steps as queued input before the reply is sent: the key
    // inserts "q" and refreshes completion, and the mouse event reaches hover tracking.
    r.input = {Rune("q"), tui::ResizeEvent{1, 1}, tui::MouseEvent{2, 2, tui::ButtonNone, 0}};
    r.afterDraw = [&] { log.push_back("reply"); };
    return r;
  });
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  w.RunQueued([&] { log.clear(); });
  EXPECT_EQ(log, (std::vector<std::string>{"key handling", "mouse handling", "reply"}));
  EXPECT_EQ(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view(), "qabc");
  EXPECT_EQ(w.app->Status.Segment("position")->Text, "Ln 1, Col 2");
}

// The loop calls a record's handler where the table keeps it, without a copy per record;
// a handler that replaces its own entry while it runs still finishes with what it holds.
TEST(EventLoop, PostedRecordsCallTheirKeptHandler) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  // Counts copies but not moves, so handing the handler on by move would not show up in the count.
  struct counted {
    int* copies;
    std::vector<std::string>* log;
    counted(int* c, std::vector<std::string>* l) : copies(c), log(l) {}
    counted(const counted& o) : copies(o.copies), log(o.log) { ++*copies; }
    counted(counted&&) = default;
    PayloadResult operator()(const std::any& p) const {
      log->push_back(std::any_cast<const Probe&>(p).name);
      return PayloadResult{};
    }
  };
  int copies = 0;
  std::vector<std::string> log;
  w.app->Payloads.Register(typeid(Probe), counted(&copies, &log));
  // Registration may copy the handler on its way into the table; only copies made while records
  // are handled matter here.
  copies = 0;
  for (const char* name : {"a", "b", "c"}) w.Post(tui::InterruptEvent{std::any(Probe{name})});
  w.RunQueued(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(copies, 0);

  const std::string held(100, 'h');  // on the heap: a freed handler would be read after its end
  w.app->Payloads.Register<Probe>([&w, &log, held](const Probe&) {
    // This replaces the entry being run. The push after it still reads held from the running
    // closure, so the loop must keep that closure alive until the call returns. The second record
    // then gets the new handler.
    w.app->Payloads.Register<Probe>([&log](const Probe&) {
      log.push_back("replaced");
      return PayloadResult{};
    });
    log.push_back(held);
    return PayloadResult{};
  });
  log.clear();
  for (int i = 0; i < 2; ++i) w.Post(tui::InterruptEvent{std::any(Probe{})});
  // The first run ended by clearing the flag, so it must be set again before another.
  w.running = true;
  w.RunQueued(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{held, "replaced"}));
}

// A reply after each frame (every scripted key has one) costs the loop no allocation:
// forty more records with replies allocate about as much as one.
TEST(EventLoop, RepliesAfterFramesAllocateNothing) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  int replies = 0;
  w.app->Payloads.Register<Probe>([&replies](const Probe&) {
    PayloadResult r;
    // Without frames, the measurement is left with the cost of taking records and sending replies.
    r.draw = false;
    r.afterDraw = [&replies] { ++replies; };
    return r;
  });
  auto run = [&](int records) {
    // Posting is done before the measured call, so filling the queue is not counted.
    for (int i = 0; i < records; ++i) w.Post(tui::InterruptEvent{std::any(Probe{})});
    w.running = true;
    return zuv::testing::AllocationsOf([&] { w.RunQueued(); });
  };
  (void)run(41);  // the lists and queues grow once
  const long one = run(1);
  const long many = run(41);
  // The two runs differ by 40 records, so even one allocation per reply would exceed the allowance
  // of 2.
  EXPECT_LE(many, one + 2) << "the queue may take a new block of events";
  // 41 from the warm-up, 1 and 41 from the measured runs.
  EXPECT_EQ(replies, 83);
}

// The status sync after every key reads the active file's path in place (the reload
// segment), or copies it into storage kept from the last sync (the sync itself): a path
// too long for a string's own buffer is not copied or allocated per key.
TEST(EventLoop, TheStatusSyncAllocatesNoPath) {
  testing::Sandbox sb;
  sb.Write("a-file-with-a-long-name.txt", "a\n");
  Window w({"a-file-with-a-long-name.txt"});
  w.Init();
  // Guards the premise: a short path can be copied without allocating, and the counts below would
  // then prove nothing.
  ASSERT_GT(w.app->activeFilePath().size(), 16u);
  EXPECT_EQ(zuv::testing::AllocationsOf([&] { w.app->hooks.SyncReloadSegment(); }), 0);

  bool sync = true;
  w.app->Payloads.Register<Probe>([&sync](const Probe&) {
    PayloadResult r;
    r.draw = false;
    // Read anew for each record, so the same handler serves the runs with a sync and those
    // without.
    r.statusSync = sync;
    return r;
  });
  auto run = [&] {
    w.Post(tui::InterruptEvent{std::any(Probe{})});
    w.running = true;
    return zuv::testing::AllocationsOf([&] { w.RunQueued(); });
  };
  (void)run();
  (void)run();
  // Measured after two runs whose counts are thrown away, so storage kept between syncs has
  // already grown. The runs without a sync get a warm-up too, and equal counts then mean that the
  // sync itself allocates nothing.
  const long synced = run();
  sync = false;
  (void)run();
  EXPECT_EQ(synced, run()) << "a sync while nothing changed";
}

TEST(EventLoop, ClearingTheFlagFinishesTheIterationThenRunsTheEndSteps) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::vector<std::string> log;
  auto& h = w.app->hooks;
  h.CloseRepositoryState = [&] { log.push_back("CloseRepositoryState"); };
  h.CloseWatcher = [&] { log.push_back("CloseWatcher"); };
  h.ShutdownGitReads = [&] { log.push_back("ShutdownGitReads"); };
  h.SyncEmptyState = [&] { log.push_back("draw"); };
  // Left unfinished, so the end steps have a task to remove; the list must be empty afterwards.
  auto task = NewTask<int>(*w.app, {});
  w.app->Payloads.Register<Probe>([&](const Probe&) {
    log.push_back("quit");
    w.running = false;
    PayloadResult r;
    r.afterDraw = [&] { log.push_back("reply"); };
    return r;
  });
  w.Post(tui::InterruptEvent{std::any(Probe{})});
  w.Post(tui::InterruptEvent{std::any(Probe{})});  // never taken
  auto done = w.app->eventLoopDoneSignal();
  EXPECT_FALSE(done.Done());
  // Called directly, so no stop record joins the queue: the one event left at the end is the
  // second probe. The flag is cleared inside the first handler, yet its frame and reply still come
  // before the end steps.
  RunEventLoop(*w.screen, w.renderer, *w.app, w.running, [&] { log.clear(); });
  EXPECT_EQ(log, (std::vector<std::string>{"quit", "draw", "reply", "CloseRepositoryState", "CloseWatcher",
                                           "ShutdownGitReads"}));
  EXPECT_TRUE(done.Done());
  EXPECT_TRUE(w.app->tasks.closed);
  EXPECT_TRUE(w.app->tasks.tasks.empty());
  EXPECT_EQ(w.events->Len(), 1u);
}

TEST(EventLoop, RecordsWithoutHandlersAndExitsOfUnknownTerminals) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  struct Unknown {};
  // No handler is registered for this type; the records after it name a terminal that was never
  // opened and carry an empty payload.
  w.Post(tui::InterruptEvent{std::any(Unknown{})});
  w.Post(tui::InterruptEvent{std::any(TerminalExited{"terminal-3"})});
  w.Post(tui::InterruptEvent{std::any()});
  // Reaching this handler shows that none of the three records before it ended the loop.
  w.app->Payloads.Register<Window::Stop>([&](const Window::Stop&) {
    w.running = false;
    return PayloadResult{};
  });
  w.Post(tui::InterruptEvent{std::any(Window::Stop{})});
  RunEventLoop(*w.screen, w.renderer, *w.app, w.running, nullptr);
  EXPECT_FALSE(w.running);
  EXPECT_TRUE(w.app->allTerminals().empty());
}

TEST(EventLoop, TaskDeliveriesAndOutputLinesFromOtherThreads) {
  testing::Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  std::thread worker([&] {
    w.app->LogOutputAsync("warn", "lsp:go", "from a worker");
    w.app->tasks.post([&] { w.app->statusMessage("delivered", 0); });
  });
  // Joined before the loop starts, so both deliveries are already waiting in the order they were
  // posted and the output lines have fixed places.
  worker.join();
  w.RunQueued();
  ASSERT_GE(w.app->Output->Lines.size(), 2u);
  EXPECT_EQ(w.app->Output->Lines[0].Message, "from a worker");
  EXPECT_EQ(w.app->Output->Lines[1].Message, "delivered");
}

}  // namespace
}  // namespace zuv::app
