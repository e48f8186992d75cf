/*
 * Drives zuv.key, zuv.type, zuv.click and zuv.drag through a test plugin and checks the batches
 * that are posted and what the loop does with them. Some tests read the batches with posted(),
 * others let RunQueued handle them and look at the editor's first line. Posting and handling are
 * separate steps, so a test can reload or disable the plugin in between. Gestures come from a
 * worker, so their tests poll for events or count threads.
 */
#include "app/plugins/input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app/plugins/bridge.h"
#include "app/plugins/testing_loop_test.h"
#include "app/shell/plugin_hooks.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "tui/key.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// Short form for the expectations: a key shows as Enter, as its text, or as its code and modifiers
// if it has no text. A mouse event shows as x,y with + while a button is held and - when none is,
// so a press at 5,3 reads 5,3+.
std::string describe(const tui::Event& ev) {
  if (auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    if (k->key == tui::KeyEnter) return "Enter";
    return k->text.empty() ? "key" + std::to_string(k->key) + "/" + std::to_string(k->mod) : k->text;
  }
  if (auto* m = std::get_if<tui::MouseEvent>(&ev))
    return std::to_string(m->x) + "," + std::to_string(m->y) + (m->buttons ? "+" : "-");
  return "?";
}

std::string describe(const std::vector<tui::Event>& evs) {
  std::string s;
  for (const auto& e : evs) s += (s.empty() ? "" : " ") + describe(e);
  return s;
}

TEST(PluginInput, TextAndKeysBecomeEvents) {
  struct Case {
    std::string text;
    std::string want;  // the events, or the error
  };
  const std::string limitError = "type input exceeds 65536 bytes; use automation paste for bulk text";
  for (const auto& c : std::vector<Case>{
           {"a\r\nb", "a Enter b"},
           {"x\ny", "x Enter y"},
           {"\r", "\r"},  // a lone carriage return is a character
           {"é!", "é !"},
           {"", ""},
           {std::string(65537, 'a'), limitError},
       }) {
    auto got = pluginTextEvents(c.text);
    EXPECT_EQ(got.ok() ? describe(*got) : got.error().message(), c.want) << c.text.substr(0, 10);
  }
  // Exactly the limit is still accepted, with one event for each of these one-byte characters; the
  // case above is one byte over.
  auto full = pluginTextEvents(std::string(65536, 'a'));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->size(), 65536u);

  auto chord = pluginKeyEvents("ctrl+k p");
  ASSERT_TRUE(chord.ok());
  EXPECT_EQ(chord->size(), 2u);
  EXPECT_EQ(describe((*chord)[1]), "p");
  // A modifier without a key and an empty string are parse errors, not empty batches.
  EXPECT_FALSE(pluginKeyEvents("ctrl+").ok());
  EXPECT_FALSE(pluginKeyEvents("").ok());
}

TEST(PluginInput, KeysAndTextArriveAsOneBatchEach) {
  testing::LoopPlugin iw({"a.txt"});
  ASSERT_EQ(iw.run("zuv.key('ctrl+k p'); zuv.type(''); zuv.type('a\\r\\nb'); out = 1"), "1");
  auto batches = iw.posted();
  ASSERT_EQ(batches.size(), 2u);  // the empty text posts nothing
  EXPECT_EQ(batches[0].Events.size(), 2u);
  EXPECT_EQ(describe(batches[1].Events), "a Enter b");
  // Refusals reach the plugin; nothing is posted.
  std::string err = iw.run("out = select(2, pcall(zuv.type, string.rep('a', 65537)))");
  EXPECT_NE(err.find("type input exceeds 65536 bytes"), std::string::npos) << err;
  err = iw.run("out = select(2, pcall(zuv.key, 'ctrl+'))");
  EXPECT_NE(err.find("bad argument #1"), std::string::npos) << err;
  // The two earlier batches were already taken by the first posted() call, so an empty result
  // shows that the refused calls added nothing.
  EXPECT_TRUE(iw.posted().empty());
}

TEST(PluginInput, TypedTextReachesTheEditorWhileThePluginIsTheSame) {
  testing::LoopPlugin iw({"a.txt"});
  ASSERT_EQ(iw.run("zuv.type('hi'); out = 1"), "1");
  // The call only posts; the text changes when the queue runs. The line was abc, with the cursor
  // at its start.
  iw.w.RunQueued();
  EXPECT_EQ(iw.firstLine(), "hiabc");

  // Posted, then the plugin reloaded before the loop takes it: refused.
  iw.w.running = true;
  ASSERT_EQ(iw.run("zuv.type('x'); out = 1"), "1");
  // The reload comes after the post, so the batch still carries a guard with the old generation
  // and is refused when handled.
  ASSERT_FALSE(iw.p->InitFromSource(testing::kLoopPluginSource));
  iw.w.RunQueued();
  EXPECT_EQ(iw.firstLine(), "hiabc");

  // The new wiring types again; a disabled plugin does not.
  WirePlugin(*iw.w.app, iw.p);
  iw.w.running = true;
  ASSERT_EQ(iw.run("zuv.type('y'); out = 1"), "1");
  iw.w.RunQueued();
  EXPECT_EQ(iw.firstLine(), "hiyabc");
  iw.w.running = true;
  ASSERT_EQ(iw.run("zuv.type('z'); out = 1"), "1");
  // Cleared after the post: the guard reads the flag when the event is applied, not when it was
  // typed.
  iw.p->Enabled = false;
  iw.w.RunQueued();
  EXPECT_EQ(iw.firstLine(), "hiyabc");
}

TEST(PluginInput, RefusedWhileAnotherPluginAwaitsApproval) {
  testing::LoopPlugin iw({"a.txt"});
  iw.w.app->PendingPluginApprovals.push_back(std::make_shared<plugin::Plugin>());
  // The call itself succeeds, since pending approvals are checked in the loop and this batch has
  // no lifecycle to reply through.
  ASSERT_EQ(iw.run("zuv.type('x'); out = 1"), "1");
  // A waiting poster learns why.
  auto life = std::make_shared<RequestLifecycle<base::Error>>();
  auto events = pluginTextEvents("y");
  ASSERT_TRUE(postPluginInput(*iw.w.app, {*events, life, pluginInputGuard(iw.p), iw.p}));
  iw.w.RunQueued();
  EXPECT_EQ(iw.firstLine(), "abc");
  auto reply = life->TryDone();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->message(), kPluginInputUnavailable);
}

TEST(PluginInput, ActiveOnlyWhileABatchIsApplied) {
  testing::LoopPlugin iw({"a.txt"});
  std::vector<bool> seen;
  // Samples the flag while a key is being handled: true for the plugin's q, false for the r posted
  // as an ordinary event.
  iw.w.app->hooks.RefreshAutocomplete = [&] { seen.push_back(iw.w.app->pluginHooks.pluginInputActive()); };
  ASSERT_EQ(iw.run("zuv.type('q'); out = 1"), "1");
  iw.w.Post(tui::KeyEvent{tui::KeyRune, "r", tui::ModNone});
  iw.w.RunQueued();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(iw.w.app->pluginHooks.pluginInputActive());
}

// The events of the next n batches the gesture worker posts, within 10 s.
std::vector<tui::Event> gestureEvents(testing::LoopPlugin& iw, size_t n) {
  auto start = std::chrono::steady_clock::now();
  std::vector<tui::Event> got;
  // Each pass takes what has arrived so far, until n events are there or the time is up; a short
  // result then fails in the caller.
  while (got.size() < n && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    for (auto& b : iw.posted()) {
      EXPECT_EQ(b.Events.size(), 1u);  // one batch per event: the guard sees each
      got.insert(got.end(), b.Events.begin(), b.Events.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

TEST(PluginInput, DragPassesThroughTenPointsThenReleases) {
  testing::LoopPlugin iw({"a.txt"});
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(iw.run("zuv.drag(0, 0, 5, 3); out = 1"), "1");
  // The moves go by tenths, rounded down: at step 4 x is 4 * 5 / 10 = 2 and y is 4 * 3 / 10 = 1,
  // hence 2,1+. The button is still held at 5,3 before the release there.
  EXPECT_EQ(describe(gestureEvents(iw, 12)), "0,0+ 0,0+ 1,0+ 1,0+ 2,1+ 2,1+ 3,1+ 3,2+ 4,2+ 4,2+ 5,3+ 5,3-");
  // The press waits 30 ms and every move 15 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));
}

// Huge numbers saturate at the 64-bit limits; the points between them must not overflow.
TEST(PluginInput, DragAcrossTheWholeCoordinateRange) {
  testing::LoopPlugin iw({"a.txt"});
  ASSERT_EQ(iw.run("zuv.drag(-1e300, 1e300, 1e300, -1e300); out = 1"), "1");
  auto got = gestureEvents(iw, 12);
  ASSERT_EQ(got.size(), 12u);
  // Index 0 is the press, so index 5 is the fifth of the ten moves. Both values fit in an int, so
  // the narrowing in mouseAt keeps them.
  EXPECT_EQ(describe(got[5]), "-1,0+");  // the middle point: x -1 and y 0
}

// Reads the thread count of this process from Linux's /proc; -1 means the line was not found. The
// number follows the eight characters of "Threads:", and stoi skips the blanks before it.
int threadCount() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST(PluginInput, GesturesQueueForOneWorker) {
  testing::LoopPlugin iw({"a.txt"});
  int before = threadCount();
  std::string got = iw.run(R"(
    local n, err = 0, nil
    for i = 1, 10000 do
      local ok, e = pcall(zuv.click, 1, 1)
      if not ok then err = e break end
      n = n + 1
    end
    out = n .. "|" .. tostring(err))");
  // Read right after the calls, while the queued clicks, at 50 ms each, still keep the worker
  // busy.
  int during = threadCount();
  auto bar = got.find('|');
  ASSERT_NE(bar, std::string::npos) << got;
  // Skips the first character of the result and stops before the bar: with the bar at 4,
  // characters 1 to 3 are the count.
  int queued = std::stoi(got.substr(1, bar - 1));
  // One may already be playing; the rest wait.
  EXPECT_GE(queued, 256);
  EXPECT_LE(queued, 257);
  EXPECT_NE(got.find("input queue full (limit 256)"), std::string::npos) << got;
  // The accepted clicks share one worker, so at most one thread is new.
  EXPECT_LE(during, before + 1);
}

}  // namespace
}  // namespace zuv::app
