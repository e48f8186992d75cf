/*
 * Exercises status notifications, the Output panel's log lines and the opening of web addresses.
 * Status tests capture the timer callbacks instead of waiting, then fire them by hand and look at
 * the screen's event queue. Log tests swap in a recording sink and compare what it receives with
 * the panel's lines. The opener tests first check the command chosen for an address, then replace
 * the starter, and at the end launch real child processes. The log sink, the starter and the
 * thread-start hook outlive a single test, so each test that sets one puts it back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "base/log.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

// An application with an Output panel whose status timers are only recorded.
struct Fixture {
  App app;
  std::vector<std::function<void()>> timers;
  Fixture() {
    app.Output = ui::NewOutputWidget();
    // The callback captures this, so a Fixture must stay where it was built; a copy or move would
    // record into the old object.
    app.statusTimer = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      EXPECT_EQ(d, std::chrono::seconds(5));
      timers.push_back(std::move(fn));
    };
  }
};

bool IsClock(const std::string& s) {
  // The length test comes first so that the fixed indexes are in range. Only the shape is checked:
  // "99:99:99" passes.
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

TEST(StatusMessage, ShowsForFiveSecondsAndCopiesToTheOutput) {
  struct Case {
    int level;
    // Level 7 matches neither warning nor error, so the panel line falls back to "info" while the
    // status bar keeps the number 7.
    std::string out_level;
  } cases[] = {{0, "info"}, {1, "warn"}, {2, "error"}, {7, "info"}};
  for (const auto& tc : cases) {
    Fixture f;
    // Taken before the call so the expiry can be bracketed: no earlier than this moment plus five
    // seconds, no later than the moment of the check plus five.
    auto before = std::chrono::steady_clock::now();
    f.app.statusMessage("x", tc.level);
    EXPECT_EQ(f.app.Status.Notification, "x");
    EXPECT_EQ(static_cast<int>(f.app.Status.NotifyLevel), tc.level);
    ASSERT_TRUE(f.app.Status.NotifyExpiry);
    EXPECT_GE(*f.app.Status.NotifyExpiry, before + std::chrono::seconds(5));
    EXPECT_LE(*f.app.Status.NotifyExpiry, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(f.app.Output->Lines.size(), 1u);
    const auto& l = f.app.Output->Lines[0];
    EXPECT_EQ(l.PluginName, "notice");
    EXPECT_EQ(l.Level, tc.out_level);
    EXPECT_EQ(l.Message, "x");
    EXPECT_TRUE(IsClock(l.Time)) << l.Time;
  }
}

TEST(StatusMessage, TimersOnlyWakeTheLoop) {
  auto h = term::NewHeadlessScreen(40, 10);
  Fixture f;
  f.app.Init(h.screen.get());
  // Empties the queue of whatever setup posted, so the event polled later can only come from the
  // timer.
  while (h.screen->Events().Poll()) {
  }
  f.app.statusMessage("first", 0);
  f.app.StatusError("second");
  EXPECT_EQ(f.app.Status.Notification, "second");
  EXPECT_EQ(f.app.Status.NotifyLevel, view::NotifyError);
  ASSERT_EQ(f.timers.size(), 2u);
  f.timers[0]();  // the older timer: a wake-up and nothing else
  EXPECT_EQ(f.app.Status.Notification, "second");
  auto ev = h.screen->Events().Poll();
  ASSERT_TRUE(ev);
  auto* in = std::get_if<tui::InterruptEvent>(&*ev);
  ASSERT_TRUE(in);
  // An empty payload sets a plain wake-up apart from a task delivery; RunTaskDelivery would return
  // false for it.
  EXPECT_FALSE(in->data.has_value());

  // After the screen is gone a timer touches nothing.
  h.screen.reset();
  h.sim.reset();
  // The callback took its weak queue handle when the message was set, so it does not go through
  // the App's raw Screen pointer, which dangles by now.
  f.timers[1]();
}

TEST(StatusMessage, WithoutAnOutputPanelOnlyTheStatusBar) {
  App app;
  app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
  auto sink = std::make_shared<base::RecordingLogSink>();
  base::SetLogSink(sink, base::LogLevel::kDebug);
  app.statusMessage("quiet", 1);
  EXPECT_EQ(app.Status.Notification, "quiet");
  // LogOutput returns before it reaches the log when there is no panel, so the record is missing
  // as well as the line.
  EXPECT_TRUE(sink->Find("quiet").empty());
  base::SetLogSink(nullptr, base::LogLevel::kInfo);
}

TEST(LogOutput, LevelsOfTheLogRecord) {
  struct Case {
    // Levels are compared case-sensitively: "WARN" is logged as info, yet the panel line keeps the
    // text as given.
    std::string level;
    base::LogLevel at;
  } cases[] = {{"info", base::LogLevel::kInfo},
               {"warn", base::LogLevel::kWarn},
               {"error", base::LogLevel::kError},
               {"WARN", base::LogLevel::kInfo}};
  auto sink = std::make_shared<base::RecordingLogSink>();
  base::SetLogSink(sink, base::LogLevel::kDebug);
  for (const auto& tc : cases) {
    Fixture f;
    // The sink is shared by all cases, so each message carries its level to keep the single-record
    // check meaningful.
    std::string msg = "line at " + tc.level;
    f.app.LogOutput(tc.level, "lsp:x", msg);
    ASSERT_EQ(f.app.Output->Lines.size(), 1u);
    EXPECT_EQ(f.app.Output->Lines[0].Level, tc.level);
    auto recs = sink->Find(msg);
    ASSERT_EQ(recs.size(), 1u) << tc.level;
    EXPECT_EQ(recs[0].level, tc.at) << tc.level;
    ASSERT_NE(recs[0].Attr("source"), nullptr);
    EXPECT_EQ(*recs[0].Attr("source"), "lsp:x");
  }
  base::SetLogSink(nullptr, base::LogLevel::kInfo);
}

// A plugin or a worker logging in a loop costs the loop one step, not one per line;
// past the flow's burst the lines are counted and a note says how many.
TEST(LogOutput, FromAnotherThreadInBatches) {
  Fixture f;
  f.app.LogOutputAsync("info", "early", "dropped");  // no screen yet
  auto h = term::NewHeadlessScreen(40, 10);
  f.app.Init(h.screen.get());
  while (h.screen->Events().Poll()) {
  }
  std::thread t([&] {
    for (int i = 0; i < 20000; ++i) f.app.LogOutputAsync("warn", "plugin", "line " + std::to_string(i));
  });
  t.join();
  // The worker has only filled the flow. Lines reach the panel when this thread runs the delivery,
  // so the panel is not touched from two threads.
  EXPECT_TRUE(f.app.Output->Lines.empty());
  int steps = 0;
  while (auto ev = h.screen->Events().Poll()) {
    auto* in = std::get_if<tui::InterruptEvent>(&*ev);
    ASSERT_TRUE(in);
    EXPECT_TRUE(RunTaskDelivery(in->data));
    ++steps;
  }
  EXPECT_EQ(steps, 1);
  const auto& lines = f.app.Output->Lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 501u);
  EXPECT_EQ(lines[0].PluginName, "plugin");
  EXPECT_EQ(lines[0].Level, "warn");
  EXPECT_EQ(lines[0].Message, "line 0");
  EXPECT_NE(lines.back().Message.find("lines left out"), std::string::npos) << lines.back().Message;
}

TEST(OpenURL, AcceptsOnlyWebAddressesWithAHost) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"HTTP://h/x", true},
      {"http://user@h:8080/", true},
      {"http://[::1]:80/", true},
      {"mailto:someone@example.com", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"http:///path", false},
      {"http:h", false},
      {"ftp://h/", false},
      {"http://h:port/", false},
      {"http://h/\n--x", false},
      {"", false},
  };
  for (const auto& tc : cases) {
    auto cmd = openURLCommand(tc.address, "freebsd");
    EXPECT_EQ(cmd.has_value(), tc.ok) << tc.address;
    if (cmd) {
      EXPECT_EQ(*cmd, (std::vector<std::string>{"xdg-open", tc.address}));
    }
  }
  EXPECT_EQ(*openURLCommand("https://h", "darwin"), (std::vector<std::string>{"open", "https://h"}));
  EXPECT_EQ(*openURLCommand("https://h", "windows"),
            (std::vector<std::string>{"rundll32.exe", "url.dll,FileProtocolHandler", "https://h"}));
}

TEST(OpenURL, StartsTheOpenerWithAnArgumentVector) {
  std::vector<std::vector<std::string>> started;
  auto saved = URLStarter();
  URLStarter() = [&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return base::Error::New("no opener");  // a failure is ignored
  };
  OpenURL("https://h/a b;$(x)");  // one argument, never seen by a shell
  OpenURL("https://a b/");       // a space in the host does not parse
  OpenURL("mailto:x@y");
  // The replacement refers to the local vector, so it must be removed before the test returns.
  URLStarter() = saved;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "https://h/a b;$(x)"}));
}

TEST(OpenURL, StartDetachedDoesNotWait) {
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(StartDetached({"sleep", "30"}));
  // Far below the child's run time, on however busy a machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(25));
  // A program that cannot be found is reported by the start itself, not lost in the child.
  EXPECT_TRUE(StartDetached({"zuv-no-such-opener"}));
}

TEST(OpenURL, AnOpenerWithoutAWaiterIsReapedByTheNextStart) {
  base::TempDir d("zuv-open");
  const std::string pidFile = d.Join("pid");
  base::FailThreadStartsForTesting([] { return true; });
  base::Error started = StartDetached({"sh", "-c", "echo $$ > " + pidFile});
  // Cleared before the assertion, since a failed ASSERT returns at once and would leave thread
  // starts failing for later tests.
  base::FailThreadStartsForTesting(nullptr);
  ASSERT_FALSE(started) << started.message();
  pid_t pid = 0;
  // Waits up to 2000 times 5 ms, about ten seconds. The file may be absent or still empty, and a
  // failed read sets pid back to 0 to try again.
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> pid)) pid = 0;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(pid, 0);
  // Ended, and still waiting to be reaped.
  siginfo_t info{};
  // WNOWAIT reports the exit but leaves the child unreaped, so the next start still has something
  // to collect.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ASSERT_EQ(info.si_pid, pid);
  ASSERT_FALSE(StartDetached({"true"}));
  errno = 0;
  // With ECHILD, -1 means the child was already collected; a return of pid would mean this call
  // had reaped it.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace zuv::app
