/*
 * Drives a Root as the terminal would, feeding it synthetic key and mouse events and checking
 * which handler, overlay or widget received each one. The matching table calls the comparison
 * functions directly; the other tests share a fixture whose root wraps a recording main widget.
 * Three things serve as evidence: the names that bound handlers append to a list, the events that
 * the fake widgets store, and the result HandleEvent returns, 1 for handled and 0 for not. Lists
 * and counters carry over from step to step within a test, so they are cleared wherever a later
 * check must see only new events.
 */
#include "ui/workbench/root.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "ui/workbench/fakes_test.h"

namespace zuv::ui {
namespace {

using testing::Char;
using testing::FakeTerminal;
using testing::Key;
using testing::Mouse;
using testing::Recorder;

// Leaves TerminalOnly and WhileForwarding false. The handler may stay null because matching reads
// only the key, the mask and the character, and chord steps never run a handler of their own.
GlobalKeyBinding bind(int key, uint16_t mod, char32_t rune = 0, std::function<void()> h = nullptr) {
  GlobalKeyBinding b;
  b.Key = key;
  b.Mod = mod;
  b.Rune = rune;
  b.Handler = std::move(h);
  return b;
}

// Uses the upper-case letter itself as the key code with no character, so it pairs with events
// built as Key('K', "", ModCtrl), not with character-key events.
GlobalKeyBinding ctrl(char upper) { return bind(upper, tui::ModCtrl); }

// Each row compares one event with one binding, with no root involved. Ctrl+Space counts as key 0
// only, so a binding on the space character must fail. An event with empty text compares as
// character 0, which is why the last row matches a binding whose Rune is 0.
TEST(MatchKeyTest, Table) {
  struct Case {
    const char* what;
    tui::KeyEvent ev;
    GlobalKeyBinding b;
    bool want;
  } cases[] = {
      {"ctrl+space is key 0", {tui::KeyRune, " ", tui::ModCtrl}, bind(0, tui::ModCtrl), true},
      {"ctrl+space never a space binding", {tui::KeyRune, " ", tui::ModCtrl}, bind(256, tui::ModCtrl, U' '), false},
      {"ctrl+` is key 0", {tui::KeyRune, "`", tui::ModCtrl}, bind(0, tui::ModCtrl), true},
      {"ctrl+/ is 31", {tui::KeyRune, "/", tui::ModCtrl}, bind(31, tui::ModCtrl), true},
      {"ctrl+_ is 31", {tui::KeyRune, "_", tui::ModCtrl}, bind(31, tui::ModCtrl), true},
      {"ctrl+/ masks exact", {tui::KeyRune, "/", tui::ModCtrl | tui::ModShift}, bind(31, tui::ModCtrl), false},
      {"backspace 127 matches 8", {127, "", 0}, bind(8, 0), true},
      {"backspace 8 matches 127", {8, "", 0}, bind(127, 0), true},
      {"named key masks exact", {tui::KeyUp, "", tui::ModShift}, bind(tui::KeyUp, 0), false},
      {"character", {tui::KeyRune, "k", tui::ModAlt}, bind(256, tui::ModAlt, U'k'), true},
      {"character case-sensitive", {tui::KeyRune, "K", tui::ModAlt}, bind(256, tui::ModAlt, U'k'), false},
      {"named event against character binding", {tui::KeyEnter, "", 0}, bind(256, 0, U'\r'), false},
      {"empty text", {tui::KeyRune, "", 0}, bind(256, 0, 0), true},
  };
  // The row's label is streamed into the failure message, since the line number is the same for
  // every row.
  for (const auto& c : cases) EXPECT_EQ(matchKey(c.ev, c.b), c.want) << c.what;
  // The character row above rejects K against k; the chord comparison accepts the same pair
  // because it lower-cases both sides.
  EXPECT_TRUE(matchKeyChord({tui::KeyRune, "K", 0}, bind(256, 0, U'k')));
}

// Members are initialised in declaration order, so main has to stay above root, which is built
// from it. GoogleTest makes a new fixture for each test, so no bindings, focus or chord carry
// over.
struct RootFixture : ::testing::Test {
  std::shared_ptr<Recorder> main = std::make_shared<Recorder>();
  std::shared_ptr<Root> root = NewRoot(main);
  std::vector<std::string> ran;
  // The returned handler captures this and appends to ran, so it may run only while the fixture is
  // alive. The order of names in ran is the order in which handlers ran.
  std::function<void()> mark(std::string s) {
    return [this, s] { ran.push_back(s); };
  }
  // Gives main its rectangle before any mouse event; the coordinates used below, up to (40, 20),
  // lie inside 80 by 24.
  void SetUp() override { root->SetSize(80, 24); }
  ChordKeyBinding chord(std::vector<GlobalKeyBinding> steps, std::string name) {
    ChordKeyBinding c;
    c.Steps = std::move(steps);
    c.Handler = mark(std::move(name));
    return c;
  }
  // Takes any event, so the mouse tests go through it as well.
  widgets::EventResult key(const tui::Event& e) { return root->HandleEvent(e); }
};

// The mask selects which modifier stands in for Control in a binding written with ModCtrl. Mask 10
// is 2 | 8, so Ctrl or Meta alone triggers the binding, but both held together do not.
TEST_F(RootFixture, ControlModifiersMasks) {
  root->AddGlobalKey(bind('S', tui::ModCtrl, 0, mark("save")));
  struct Case {
    uint16_t mask;
    uint16_t mod;
    bool want;
  } cases[] = {
      {0, tui::ModCtrl, true},         {2, tui::ModCtrl, true},       {2, tui::ModMeta, false},
      {8, tui::ModMeta, true},         {8, tui::ModCtrl, false},      {10, tui::ModMeta, true},
      {10, tui::ModCtrl, true},        {10, tui::ModCtrl | tui::ModMeta, false},
  };
  for (const auto& c : cases) {
    ran.clear();
    root->SetControlModifiers(c.mask);
    // Meta combinations are sent as the character s, Ctrl combinations as key code 'S'. Both have
    // to reach the one binding on 'S', so the translation must convert the key as well as the
    // modifier.
    tui::Event ev = c.mod & tui::ModMeta ? Char("s", c.mod) : Key('S', "", c.mod);
    EXPECT_EQ(key(ev), c.want ? 1 : 0) << c.mask << "/" << c.mod;
    EXPECT_EQ(ran.size(), c.want ? 1u : 0u) << c.mask << "/" << c.mod;
  }
}

TEST_F(RootFixture, ChordsFirstListedWinsAndRetries) {
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'p')}, "first"));
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'p')}, "second"));
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'q'), bind(256, 0, U'r')}, "three"));
  root->AddChordKey(chord({ctrl('J'), bind(256, 0, U'x')}, "jx"));
  // Assigned directly, without SetFocus; main is then the widget that receives keys no chord
  // takes.
  root->Focused = main;

  // Ctrl+K leaves three candidates, "first", "second" and "three". P then completes the first two
  // at once, and only the one added earlier runs.
  EXPECT_EQ(key(Key('K', "", tui::ModCtrl)), 1);
  EXPECT_TRUE(root->ChordInProgress());
  EXPECT_EQ(key(Char("P")), 1) << "chord steps compare lower-cased";
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  EXPECT_FALSE(root->ChordInProgress());

  // An unrelated key mid-chord starts a new chord.
  ran.clear();
  key(Key('K', "", tui::ModCtrl));
  // Ctrl+J is not a second step of any Ctrl+K chord, so the old chord is dropped and the same key
  // is tried again as a first step, which "jx" accepts.
  EXPECT_EQ(key(Key('J', "", tui::ModCtrl)), 1);
  EXPECT_TRUE(root->ChordInProgress());
  key(Char("x"));
  EXPECT_EQ(ran, std::vector<std::string>{"jx"});

  // One that starts none goes on to the focused widget.
  key(Key('K', "", tui::ModCtrl));
  // Cleared so that the count below covers only z, which fits no second step and starts no chord.
  main->seen.clear();
  EXPECT_EQ(key(Char("z")), 0);
  EXPECT_FALSE(root->ChordInProgress());
  EXPECT_EQ(main->keys(), 1u);

  // Escape mid-chord is handled and keeps the chord.
  ran.clear();
  key(Key('K', "", tui::ModCtrl));
  // q narrows the candidates to "three" and moves on to its last step. Escape must leave that
  // position alone, or r would not complete the chord.
  key(Char("q"));
  EXPECT_EQ(key(Key(tui::KeyEsc)), 1);
  EXPECT_TRUE(root->ChordInProgress());
  key(Char("r"));
  EXPECT_EQ(ran, std::vector<std::string>{"three"});
}

TEST_F(RootFixture, ChordEndsOnFocusOverlayAndModes) {
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'p')}, "kp"));
  auto other = std::make_shared<Recorder>();
  // Each entry changes something a half-typed chord depends on: focus, the overlay stack, the
  // forwarding mode or the Control mask. The last one switches from 2 to 10, which still includes
  // Ctrl, so Ctrl+K can start another chord after the loop.
  std::vector<std::function<void()>> enders = {
      [&] { root->SetFocus(other); },
      [&] { root->PushOverlay({std::make_shared<Recorder>(), false}); },
      [&] { root->SetForwardShortcuts(!root->ForwardShortcuts); },
      [&] { root->SetControlModifiers(*root->ControlModifiers == 2 ? 10 : 2); },
  };
  // State carries over between rounds: the third entry leaves forwarding on, yet the fourth round
  // must still start a chord, because the focused widget is a plain recorder and not a terminal.
  for (size_t i = 0; i < enders.size(); i++) {
    key(Key('K', "", tui::ModCtrl));
    ASSERT_TRUE(root->ChordInProgress()) << i;
    enders[i]();
    EXPECT_FALSE(root->ChordInProgress()) << i;
    while (root->HasOverlay()) root->PopOverlay();
  }
  // Ctrl+Meta is rejected by the control translation and drops the chord.
  key(Key('K', "", tui::ModCtrl));
  // The mask is 10 by now, so either modifier alone would count as Control; it is the combination
  // that is refused.
  EXPECT_EQ(key(Key('P', "", tui::ModCtrl | tui::ModMeta)), 0);
  EXPECT_FALSE(root->ChordInProgress());
}

TEST_F(RootFixture, ForcedKeysNeedRawFocusOrOverlay) {
  // The same key sits in both tables, so the name in ran shows which table answered.
  root->AddForceKey(bind('P', tui::ModCtrl, 0, mark("palette")));
  root->AddGlobalKey(bind('P', tui::ModCtrl, 0, mark("global")));
  root->Focused = main;
  key(Key('P', "", tui::ModCtrl));
  EXPECT_EQ(ran, std::vector<std::string>{"global"}) << "an ordinary focus skips the forced table";

  ran.clear();
  auto term = std::make_shared<FakeTerminal>();
  root->SetFocus(term);
  EXPECT_EQ(key(Key('P', "", tui::ModCtrl)), 1);
  EXPECT_EQ(ran, std::vector<std::string>{"palette"});
  EXPECT_EQ(term->keys(), 0u);

  ran.clear();
  // Focus returns to the ordinary widget first, so the overlay is the only thing left that can
  // enable the forced table.
  root->SetFocus(main);
  root->PushOverlay({std::make_shared<Recorder>(), true});
  EXPECT_EQ(key(Key('P', "", tui::ModCtrl)), 1);
  EXPECT_EQ(ran, std::vector<std::string>{"palette"}) << "an open overlay enables forced keys";
}

// The focused widget's raw-key side is cast once per focused widget, and follows a
// change of focus, a terminal that stops wanting raw keys and a widget that replaced a
// destroyed one.
TEST_F(RootFixture, RawKeySideCastOncePerFocusedWidget) {
  root->AddForceKey(bind('P', tui::ModCtrl, 0, mark("forced")));
  root->AddGlobalKey(bind('P', tui::ModCtrl, 0, mark("global")));
  root->Focused = main;
  for (int i = 0; i < 5; i++) key(Key(tui::KeyRune, "x", 0));
  EXPECT_EQ(main->keys(), 5u);
  // Five keys cost one cast, because the result is kept for as long as main stays focused.
  EXPECT_EQ(root->RawKeyCasts(), 1u);
  auto term = std::make_shared<FakeTerminal>();
  root->SetFocus(term);
  for (int i = 0; i < 5; i++) key(Key(tui::KeyRune, "x", 0));
  EXPECT_EQ(term->keys(), 5u);
  key(Key('P', "", tui::ModCtrl));
  EXPECT_EQ(root->RawKeyCasts(), 2u);
  // The cast stays cached, but whether the terminal wants raw keys is asked for each key. Ctrl+P
  // now skips the forced table and is taken by the focused terminal before the global keys, so ran
  // gains no entry.
  term->raw = false;
  key(Key('P', "", tui::ModCtrl));
  EXPECT_EQ(ran, std::vector<std::string>{"forced"}) << "asked again on every key: no forced key now";
  EXPECT_EQ(root->RawKeyCasts(), 2u);
  ran.clear();
  // Gives up the test's own reference; replacing Focused then lets the old terminal go. The new
  // one needs a cast of its own, the third after main and the first terminal.
  term.reset();
  root->Focused = std::make_shared<FakeTerminal>();  // in place of the destroyed one
  key(Key('P', "", tui::ModCtrl));
  EXPECT_EQ(ran, std::vector<std::string>{"forced"});
  EXPECT_EQ(root->RawKeyCasts(), 3u);
}

TEST_F(RootFixture, ForwardingLetsOnlyTheToggleThrough) {
  // Three kinds of forced key are set up: the toggle, which still works while forwarding, an
  // ordinary one, and a terminal-only one. With forwarding on, only the toggle may run; the rest
  // belong to the terminal.
  root->AddTerminalToggleKey(bind('T', tui::ModCtrl | tui::ModShift, 0, mark("toggle")));
  root->AddForceKey(bind('P', tui::ModCtrl, 0, mark("palette")));
  root->AddTerminalForceKey(bind('N', tui::ModCtrl, 0, mark("sendNext")));
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'p')}, "kp"));
  auto term = std::make_shared<FakeTerminal>();
  root->SetFocus(term);
  root->SetForwardShortcuts(true);

  key(Key('P', "", tui::ModCtrl));
  key(Key('K', "", tui::ModCtrl));
  key(Key('N', "", tui::ModCtrl));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(term->keys(), 3u) << "other forced keys and chord keys reach the terminal";
  key(Key('T', "", tui::ModCtrl | tui::ModShift));
  EXPECT_EQ(ran, std::vector<std::string>{"toggle"});

  term->seen.clear();
  EXPECT_EQ(key(Key(tui::KeyEsc)), 1);
  EXPECT_EQ(term->keys(), 1u) << "Escape goes to a focused terminal";

  // Without forwarding, chords run before the terminal; terminal-only entries are
  // skipped while an overlay is open.
  ran.clear();
  root->SetForwardShortcuts(false);
  key(Key('K', "", tui::ModCtrl));
  key(Char("p"));
  EXPECT_EQ(ran, std::vector<std::string>{"kp"});
  root->PushOverlay({std::make_shared<Recorder>(), true});
  ran.clear();
  // Ctrl+N is terminal-only. An ordinary forced key would run here, since an open overlay enables
  // that table.
  key(Key('N', "", tui::ModCtrl));
  EXPECT_TRUE(ran.empty());
}

TEST_F(RootFixture, SendNextKey) {
  root->AddForceKey(bind('P', tui::ModCtrl, 0, mark("palette")));
  auto term = std::make_shared<FakeTerminal>();
  root->SendNextTerminalKey(term);
  EXPECT_FALSE(root->AwaitingTerminalKey()) << "only a focused terminal is armed";
  root->SetFocus(term);
  // The terminal is focused now but not running, so the request is still refused; arming needs
  // both conditions.
  term->running = false;
  root->SendNextTerminalKey(term);
  EXPECT_FALSE(root->AwaitingTerminalKey());
  term->running = true;
  root->SendNextTerminalKey(term);
  ASSERT_TRUE(root->AwaitingTerminalKey());
  // The key arrives through the terminal's sent list, and the request is used up by it: armed is
  // false again afterwards, so a second key would take the normal route.
  EXPECT_EQ(key(Key('P', "", tui::ModCtrl)), 1);
  ASSERT_EQ(term->sent.size(), 1u);
  EXPECT_EQ(term->sent[0].key, 'P');
  EXPECT_TRUE(ran.empty()) << "the armed terminal takes the key before forced keys";
  EXPECT_FALSE(term->armed);

  root->SendNextTerminalKey(term);
  EXPECT_EQ(key(Mouse(1, 1, tui::ButtonPrimary)), 0);
  EXPECT_FALSE(term->armed) << "a click drops the request";
}

TEST_F(RootFixture, OverlaysModalAndNot) {
  root->AddGlobalKey(bind('G', tui::ModCtrl, 0, mark("global")));
  root->Focused = main;
  auto bar = std::make_shared<Recorder>();
  root->PushOverlay({bar, false});
  // Neither recorder handles the key, so it passes the bar, then the focused main, and ends at the
  // global table. That is why both counts are 1.
  EXPECT_EQ(key(Key('G', "", tui::ModCtrl)), 1);
  EXPECT_EQ(ran, std::vector<std::string>{"global"}) << "a non-modal overlay lets the key through";
  EXPECT_EQ(bar->keys(), 1u);
  EXPECT_EQ(main->keys(), 1u);

  ran.clear();
  auto dialog = std::make_shared<Recorder>();
  root->PushOverlay({dialog, true});
  // The dialog does not handle the key either, yet the result is 1: a modal overlay ends the
  // routing whatever its widget answers.
  EXPECT_EQ(key(Key('G', "", tui::ModCtrl)), 1);
  EXPECT_TRUE(ran.empty()) << "a modal overlay consumes unhandled keys";
  EXPECT_EQ(dialog->keys(), 1u);
  EXPECT_TRUE(root->HasModalOverlay());
  EXPECT_EQ(root->TopOverlayWidget(), dialog);
}

TEST_F(RootFixture, RemoveOverlayPassesReturnFocusOn) {
  auto a = std::make_shared<Recorder>();
  auto b = std::make_shared<Recorder>();
  root->SetFocus(main);
  // The order matters: the root notes the focus to return to when an overlay is pushed, so main
  // must be focused before a is pushed, and a before b.
  root->PushOverlay({a, true});
  root->SetFocus(a);
  root->PushOverlay({b, true});
  root->SetFocus(b);
  // Removing a from beneath b leaves b pointing at a widget that is gone from the stack, so b
  // inherits a's return focus, main. An empty stack or a widget not on it gives null.
  EXPECT_EQ(root->RemoveOverlay(a.get()), main);
  EXPECT_EQ(root->PopOverlay(), main) << "b returns to where a would have";
  EXPECT_EQ(root->PopOverlay(), nullptr);
  EXPECT_EQ(root->RemoveOverlay(a.get()), nullptr);
}

// The dialog opens between press and release. The release goes to the dialog on top and also to
// main, which saw the press and could otherwise go on treating the button as held.
TEST_F(RootFixture, PressOnMainReleaseUnderModalDialog) {
  main->result = widgets::EventHandled;
  key(Mouse(5, 5, tui::ButtonPrimary));
  auto dialog = std::make_shared<Recorder>();
  root->PushOverlay({dialog, true});
  main->seen.clear();
  key(Mouse(5, 5, 0));
  EXPECT_EQ(dialog->seen.size(), 1u);
  ASSERT_EQ(main->seen.size(), 1u) << "the press target gets its release too";
  EXPECT_EQ(std::get<tui::MouseEvent>(main->seen[0]).buttons, 0);
}

TEST_F(RootFixture, CaptureAndRightClick) {
  main->result = widgets::EventCapture;
  // The root checks with the holder whether it still owns the capture, so the fake has to say yes
  // for the capture to last.
  main->owns = true;
  EXPECT_EQ(key(Mouse(2, 2, tui::ButtonPrimary)), 1);
  EXPECT_TRUE(root->PointerCaptureActive());
  auto dialog = std::make_shared<Recorder>();
  root->Overlays.push_back({dialog, false});  // while captured, the holder gets events
  // Answering "not handled" does not end a capture; the events keep coming to main until the
  // button is up or main stops owning it.
  main->result = widgets::EventNotHandled;
  key(Mouse(40, 20, tui::ButtonPrimary));
  EXPECT_TRUE(dialog->seen.empty());
  key(Mouse(40, 20, 0));
  EXPECT_FALSE(root->PointerCaptureActive()) << "a buttonless event releases";
  // Main saw the press, the drag and the release; the event that ends the capture is still
  // delivered to the holder.
  EXPECT_EQ(main->seen.size(), 3u);
  root->Overlays.clear();

  // Starts at coordinates no event uses, so a handler that is never called fails the comparison.
  std::pair<int64_t, int64_t> at{-1, -1};
  root->OnRightClick = [&](int64_t x, int64_t y) { at = {x, y}; };
  main->seen.clear();
  EXPECT_EQ(key(Mouse(7, 3, tui::ButtonSecondary)), 1);
  EXPECT_EQ(at, std::make_pair(int64_t{7}, int64_t{3}));
  EXPECT_TRUE(main->seen.empty());

  // A holder that no longer owns its capture loses it.
  main->result = widgets::EventCapture;
  key(Mouse(2, 2, tui::ButtonPrimary));
  main->owns = false;
  // No event is needed in between: the query itself notices that main has given up ownership and
  // drops the capture.
  EXPECT_FALSE(root->PointerCaptureActive());
}

TEST_F(RootFixture, EscapeOrder) {
  int dismissed = 0, fallback = 0;
  root->Focused = main;
  root->EscapeDismissers.push_back([&] { return false; });
  // Succeeds only on its first call. The first Escape therefore stops here, the second passes both
  // dismissers and an uninterested main to reach the fallback, and the third is handled by main,
  // so the fallback count stays at 1.
  root->EscapeDismissers.push_back([&] {
    dismissed++;
    return dismissed == 1;
  });
  root->EscapeFallback = [&] { fallback++; };
  EXPECT_EQ(key(Key(tui::KeyEsc)), 1);
  EXPECT_EQ(main->keys(), 0u);
  EXPECT_EQ(key(Key(tui::KeyEsc)), 1);
  EXPECT_EQ(main->keys(), 1u);
  EXPECT_EQ(fallback, 1);
  main->result = widgets::EventHandled;
  key(Key(tui::KeyEsc));
  EXPECT_EQ(fallback, 1);
}

TEST_F(RootFixture, InterceptorOnlyOutsideChords) {
  root->AddChordKey(chord({ctrl('K'), bind(256, 0, U'p')}, "kp"));
  int seen = 0;
  root->KeyInterceptor = [&](const tui::KeyEvent&) {
    seen++;
    return false;
  };
  key(Key('K', "", tui::ModCtrl));
  key(Char("p"));
  // Only Ctrl+K is seen, because no chord was in progress yet. Returning false lets it go on to
  // start the chord, and p then bypasses the interceptor.
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ran, std::vector<std::string>{"kp"});
}

TEST_F(RootFixture, CursorPosition) {
  main->cursor = {3, 4, true};
  root->SetFocus(main);
  EXPECT_EQ(root->CursorPosition().X, 3);
  auto dialog = std::make_shared<Recorder>();
  root->PushOverlay({dialog, true});
  EXPECT_FALSE(root->CursorPosition().Show) << "a modal overlay without a cursor hides it";
  root->PopOverlay();
  root->PushOverlay({dialog, false});
  // With no cursor of its own, a non-modal overlay leaves the focused widget's cursor showing;
  // once it has one, that takes precedence.
  EXPECT_EQ(root->CursorPosition().Y, 4);
  dialog->cursor = {9, 9, true};
  EXPECT_EQ(root->CursorPosition().X, 9);
}

// Asked every frame: the focused widget and the top overlay are cast once each, and
// again only for another widget, also one made after the last was destroyed.
TEST_F(RootFixture, CursorSideCastOncePerWidget) {
  main->cursor = {3, 4, true};
  root->SetFocus(main);
  for (int i = 0; i < 5; i++) EXPECT_EQ(root->CursorPosition().X, 3);
  EXPECT_EQ(root->CursorCasts(), 1u);
  auto dialog = std::make_shared<Recorder>();
  dialog->cursor = {7, 1, true};
  root->PushOverlay({dialog, false});
  for (int i = 0; i < 5; i++) EXPECT_EQ(root->CursorPosition().X, 7);
  EXPECT_EQ(root->CursorCasts(), 2u);
  root->PopOverlay();
  // The dialog is destroyed before the next recorder is made, which may then get the same address.
  // A cache that compared bare addresses could mistake one for the other.
  dialog.reset();
  auto next = std::make_shared<Recorder>();
  next->cursor = {8, 2, true};
  root->PushOverlay({next, false});
  EXPECT_EQ(root->CursorPosition().X, 8);
  root->PopOverlay();
  root->Focused = std::make_shared<widgets::testing::Leaf>();  // no cursor side
  EXPECT_FALSE(root->CursorPosition().Show);
  EXPECT_FALSE(root->CursorPosition().Show);
  // The four casts are main, dialog, next and the leaf. The leaf's second query adds none, so a
  // failed cast is remembered too.
  EXPECT_EQ(root->CursorCasts(), 4u);
}

TEST_F(RootFixture, OverlayLogRecords) {
  // Must exist before the first push, or that record would not be captured.
  base::ScopedLogCapture capture;
  root->PushOverlay({std::make_shared<Recorder>(), true});
  root->PopOverlay();
  auto recs = capture.sink().Find("root");
  // Stops the test before recs[0] and recs[1] are read if too few records were found. The count
  // attribute is the stack size after the action: 1 after the push, 0 after the pop.
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(*recs[0].Attr("action"), "pushOverlay");
  EXPECT_EQ(*recs[0].Attr("count"), "1");
  EXPECT_EQ(*recs[0].Attr("modal"), "true");
  EXPECT_EQ(*recs[1].Attr("action"), "popOverlay");
  EXPECT_EQ(*recs[1].Attr("count"), "0");
}

}  // namespace
}  // namespace zuv::ui
