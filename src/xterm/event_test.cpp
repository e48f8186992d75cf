/*
 * Pins down how events, disposables and terminal options behave. The event tests change the
 * listener list while Fire is running, and count calls to show who was still reached. The option
 * tests pass records to NewOptionsService and check which fields replace the defaults.
 */
#include "xterm/event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xterm/options.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

TEST(EventTest, OrderSelfDisposeAndAddDuringFire) {
  EventEmitter<int> e;
  std::vector<std::string> log;
  DisposablePtr first;
  // The lambda captures the variable by reference, because the subscription it disposes is
  // assigned only after Event returns.
  first = e.Event([&](int v) {
    log.push_back("first " + std::to_string(v));
    first->Dispose();
  });
  auto second = e.Event([&](int v) {
    log.push_back("second " + std::to_string(v));
    // Fire works on a copy of the list, so a listener added now first runs in the next round. Its
    // returned subscription is dropped, yet the listener stays.
    e.Event([&](int w) { log.push_back("late " + std::to_string(w)); });
  });
  e.Fire(1);
  EXPECT_THAT(log, ElementsAre("first 1", "second 1"));
  log.clear();
  second->Dispose();
  e.Fire(2);
  EXPECT_THAT(log, ElementsAre("late 2"));
}

TEST(EventTest, ListenerDisposesAnotherOrTheEmitter) {
  auto e = std::make_unique<EventEmitter<>>();
  int calls = 0;
  DisposablePtr b;
  auto a = e->Event([&] {
    ++calls;
    b->Dispose();
  });
  b = e->Event([&] { ++calls; });
  // The first listener marks the second as removed, and Fire checks that mark before each call, so
  // the count stops at 1.
  e->Fire();
  EXPECT_EQ(calls, 1);
  auto c = e->Event([&] {
    ++calls;
    e->Dispose();
  });
  auto d = e->Event([&] { ++calls; });
  e->Fire();  // a, then c disposes the emitter: d is not called
  EXPECT_EQ(calls, 3);
  e->Fire();
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(e->IsDisposed());
  // Subscribing to a disposed emitter yields the do-nothing disposable, so disposing it is
  // harmless.
  auto late = e->Event([&] { ++calls; });
  late->Dispose();
  e.reset();
  a->Dispose();  // outlives its emitter
  EXPECT_EQ(calls, 3);
}

TEST(EventTest, DroppingASubscriptionKeepsIt) {
  EventEmitter<> e;
  int calls = 0;
  e.Event([&] { ++calls; });
  e.Fire();
  EXPECT_EQ(calls, 1);
}

TEST(DisposableTest, Kinds) {
  int n = 0;
  auto f = toDisposable([&] { ++n; });
  f->Dispose();
  f->Dispose();
  EXPECT_EQ(n, 1);

  std::vector<int> order;
  CombinedDisposable c;
  c.Add(toDisposable([&] { order.push_back(1); }));
  c.Add(toDisposable([&] { order.push_back(2); }));
  c.Dispose();
  EXPECT_THAT(order, ElementsAre(1, 2));

  MutableDisposable m;
  int a = 0, b = 0;
  auto da = toDisposable([&] { ++a; });
  m.SetValue(da);
  // Without the check for an equal value, the slot would dispose the very object it keeps.
  m.SetValue(da);  // same value: kept
  EXPECT_EQ(a, 0);
  m.SetValue(toDisposable([&] { ++b; }));
  EXPECT_EQ(a, 1);
  m.Clear();
  EXPECT_EQ(b, 1);
  EXPECT_EQ(m.Value(), nullptr);
  // Clear leaves the slot usable, whereas after Dispose it refuses new values.
  m.SetValue(toDisposable([&] { ++b; }));
  m.Dispose();
  EXPECT_EQ(b, 2);
  m.SetValue(toDisposable([&] { ++b; }));
  EXPECT_EQ(m.Value(), nullptr);
}

TEST(OptionsTest, Defaults) {
  TerminalOptions o = DefaultTerminalOptions();
  EXPECT_EQ(o.Cols, 80);
  EXPECT_EQ(o.Rows, 24);
  EXPECT_EQ(o.Scrollback, 1000);
  EXPECT_EQ(o.CursorStyle, "block");
  EXPECT_EQ(o.WordSeparator, " ()[]{}',\"`\\");
  // The escaped quote and backslash count as one character each, which gives 12.
  EXPECT_EQ(o.WordSeparator.size(), 12u);
  EXPECT_TRUE(o.Scrollbar.ShowScrollbar);
  EXPECT_TRUE(o.AltClickMovesCursor);
  EXPECT_EQ(o.TermName, "xterm");
  EXPECT_FALSE(o.VtExtensions.ColorSchemeQuery.has_value());
}

TEST(OptionsTest, OverrideRules) {
  // A zeroed record shows which fields are taken only when set, always, or never.
  TerminalOptions zero;
  // A zero or an empty string counts as not set here, so the default survives.
  zero.Cols = 0;
  zero.Rows = 0;
  zero.CursorStyle = "";
  zero.Scrollback = 0;
  zero.TabStopWidth = 0;
  zero.WordSeparator = "";
  zero.ScrollOnUserInput = false;
  zero.AltClickMovesCursor = false;
  zero.DrawBoldTextInBrightColors = false;
  zero.Scrollbar.ShowScrollbar = false;
  zero.CursorBlink = false;
  auto s = NewOptionsService(&zero);
  const TerminalOptions& o = s->Options;
  EXPECT_EQ(o.Cols, 80);
  EXPECT_EQ(o.Rows, 24);
  EXPECT_EQ(o.CursorStyle, "block");
  EXPECT_EQ(o.Scrollback, 1000);
  EXPECT_EQ(o.TabStopWidth, 8);
  EXPECT_EQ(o.WordSeparator, kDefaultWordSeparator);
  // A false cannot be told from an unset field, so these flags are copied as they come.
  EXPECT_FALSE(o.ScrollOnUserInput);    // always taken
  EXPECT_FALSE(o.AltClickMovesCursor);  // always taken
  EXPECT_TRUE(o.DrawBoldTextInBrightColors);  // never taken
  EXPECT_TRUE(o.Scrollbar.ShowScrollbar);     // never taken

  TerminalOptions set;
  set.Cols = 120;
  set.Scrollback = 5;
  set.CursorBlink = true;
  set.BlinkIntervalDuration = 99;
  set.ConvertEol = true;
  set.WindowOptions.PushTitle = true;
  auto t = NewOptionsService(&set);
  EXPECT_EQ(t->Options.Cols, 120);
  EXPECT_EQ(t->Options.Scrollback, 5);
  EXPECT_TRUE(t->Options.CursorBlink);
  // The 99 passed in is not taken over.
  EXPECT_EQ(t->Options.BlinkIntervalDuration, 0);
  EXPECT_TRUE(t->Options.ConvertEol);
  EXPECT_TRUE(t->Options.WindowOptions.PushTitle);
  EXPECT_EQ(NewOptionsService(nullptr)->Options, DefaultTerminalOptions());
}

TEST(OptionsTest, SpecificOptionChange) {
  auto s = NewOptionsService(nullptr);
  int calls = 0;
  auto d = s->OnSpecificOptionChange("windowsPty", [&] { ++calls; });
  // A change to another option must not reach the listener, so only the second call counts.
  s->OnOptionChangeEmitter.Fire("cols");
  s->OnOptionChangeEmitter.Fire("windowsPty");
  EXPECT_EQ(calls, 1);
  s->Dispose();
  s->OnOptionChangeEmitter.Fire("windowsPty");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zuv::xterm
