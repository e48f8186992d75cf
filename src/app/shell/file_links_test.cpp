// Editor links through a whole headless window and its real event loop, and the
// background resolver and link opener of the application.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/shell/openurl.h"
#include "app/shell/testing_shell_test.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

using testing::LoopSteps;
using testing::Sandbox;
using testing::Window;

// Records what the address opener would start, and puts the real one back.
struct OpenerRecorder {
  // The installed starter captures this, so the recorder must stay in place while it is installed.
  // It reports success and launches nothing.
  OpenerRecorder() {
    saved = URLStarter();
    URLStarter() = [this](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return base::Error{};
    };
  }
  ~OpenerRecorder() { URLStarter() = saved; }
  std::function<base::Error(const std::vector<std::string>&)> saved;
  std::vector<std::vector<std::string>> calls;
};

// Row y as text, with "^" for each underlined cell and a blank for the others. Trailing blanks are
// cut, so expectations do not depend on the window's width.
std::string Underlined(Window& w, int y) {
  std::string out;
  for (int x = 0; x < w.sim->Size().first; ++x)
    out += w.sim->Get(x, y).style.underline != tui::Underline::None ? '^' : ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(EditorLinksLoop, ModifierHoverUnderlinesAndClicksOpen) {
  Sandbox sb;
  // Columns matter below: "see " takes 4, the reference 13 (4 to 16), " and " 5, and the address
  // 21 (22 to 42).
  sb.Write("notes.txt", "see sub/a.txt:3:2 and https://example.com/x\nsecond line\n");
  sb.Write("sub/a.txt", "one\ntwo\nthree\n");
  OpenerRecorder opener;
  Window w({"notes.txt"});
  w.Init();
  auto pane = w.app->EditorGroup->Editor;
  auto& g = *w.app->EditorGroup;
  int x0 = 0, y0 = 0;
  std::string pad;
  auto mouse = [&](int dx, int dy, uint16_t buttons, uint16_t mod) {
    return tui::Event{tui::MouseEvent{x0 + dx, y0 + dy, buttons, mod}};
  };
  LoopSteps steps(w);
  steps.Do([&] {
    // The pane has its place only once the window is laid out, so the origin is read inside the
    // first step. The mouse helper captures x0 and y0 by reference and adds them to every later
    // position.
    const widgets::Rect r = pane->GetRect();
    x0 = static_cast<int>(r.X + pane->GutterWidth());
    y0 = static_cast<int>(r.Y);
    pad = std::string(static_cast<size_t>(x0), ' ');
  });
  steps.Do([&] { w.Post(mouse(1, 0, tui::ButtonNone, tui::ModCtrl)); });
  steps.Do([&] {
    // An address needs no look at the disk. The file reference stays plain until the background
    // check has found it.
    EXPECT_EQ(Underlined(w, y0), pad + std::string(22, ' ') + std::string(21, '^')) << "the address at once";
  });
  // Both conditions are needed: before the check starts nothing is pending either, but nothing is
  // resolved yet.
  steps.Until([&] { return !pane->links.pending && !pane->links.resolved.empty(); });
  steps.Do([&] {
    EXPECT_EQ(Underlined(w, y0), pad + "    " + std::string(13, '^') + "     " + std::string(21, '^'));
    // A Ctrl-click on the reference opens the file there; the drag after it is swallowed.
    w.Post(mouse(6, 0, tui::ButtonPrimary, tui::ModCtrl));
    w.Post(mouse(1, 1, tui::ButtonPrimary, tui::ModNone));
    w.Post(mouse(1, 1, tui::ButtonNone, tui::ModNone));
  });
  steps.Do([&] {
    EXPECT_EQ(g.ActiveFilePath(), sb.Work("sub/a.txt"));
    // The link says 3:2, counted from 1; the cursor counts from 0.
    EXPECT_EQ(pane->Cursor->Line, 2);
    EXPECT_EQ(pane->Cursor->Col, 1);
    EXPECT_EQ(w.app->Root->Focused, w.app->EditorGroup);
    EXPECT_FALSE(pane->LinkPressActive());
    // Back on the notes, a Ctrl-click on the address calls the opener once.
    EXPECT_FALSE(g.OpenFile(sb.Work("notes.txt")));
    w.Post(mouse(1, 0, tui::ButtonNone, tui::ModCtrl));
  });
  steps.Do([&] {
    // Column 30 lies inside the address, which spans 22 to 42.
    w.Post(mouse(30, 0, tui::ButtonPrimary, tui::ModCtrl));
    w.Post(mouse(30, 0, tui::ButtonNone, tui::ModNone));
  });
  steps.Do([&] {
    // Fatal on a mismatch, because the next line indexes the first call.
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0].back(), "https://example.com/x");
    // The notes and sub/a.txt: following the address added no tab.
    EXPECT_EQ(g.TabCount(), 2);
  });
  steps.Run();
}

TEST(EditorLinksResolver, ResolvesAgainstTheFolderAndHome) {
  Sandbox sb;  // HOME is the sandbox's "home"
  sb.Write("sub/a.txt", "x");
  std::filesystem::create_directories(sb.dir.Join("home"));
  sb.dir.WriteFile("home/name", "x");
  Window w({"--welcome"});  // no screen delivery yet: the check answers at once
  std::optional<std::map<std::string, std::string>> got;
  auto ask = [&](std::vector<std::string> c, const std::string& folder) {
    // Cleared first, so an answer left from the previous question cannot pass for this one. The
    // result must be there as soon as the call returns.
    got.reset();
    w.app->resolveEditorFileLinks(c, folder, [&](std::optional<std::map<std::string, std::string>> m) { got = m; });
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::map<std::string, std::string>{});
  };
  const std::string work = sb.Work();
  // Folders resolve just as files do, and a missing name keeps its key with an empty path.
  EXPECT_EQ(ask({"sub/a.txt", "sub", "gone"}, work),
            (std::map<std::string, std::string>{{"sub/a.txt", work + "/sub/a.txt"}, {"sub", work + "/sub"}, {"gone", ""}}));
  // With no folder to start from, a relative text finds nothing even though the file exists; an
  // absolute one still resolves, and so does "~/" in the next check.
  EXPECT_EQ(ask({"sub/a.txt", work + "/sub/a.txt"}, ""),
            (std::map<std::string, std::string>{{"sub/a.txt", ""}, {work + "/sub/a.txt", work + "/sub/a.txt"}}));
  EXPECT_EQ(ask({"~/name"}, ""), (std::map<std::string, std::string>{{"~/name", sb.dir.Join("home") + "/name"}}));
}

// Holds the first check inside the resolver while two more requests arrive, then expects the
// second to be dropped unrun and the third to follow the first.
TEST(EditorLinksResolver, ABurstKeepsOneCheckRunningAndTheNewestWaiting) {
  Sandbox sb;
  Window w({"--welcome"});
  w.Init();
  // Guards the flags, the counters and the checked list, which the resolver and the test body both
  // use.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, release = false;
  int running = 0, most = 0;
  std::vector<std::string> checked;
  w.app->resolveFileLink = [&](const std::string& c, const std::string&) {
    std::unique_lock<std::mutex> lock(mu);
    checked.push_back(c);
    // The wait below gives up the lock, so a second check running at the same time could enter and
    // would raise this peak to 2.
    most = std::max(most, ++running);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --running;
    return std::string();
  };
  std::vector<std::string> delivered;
  auto req = [&](const std::string& c) {
    w.app->resolveEditorFileLinks({c}, "/", [&delivered, c](auto m) {
      // A check that was stopped hands over nullopt and is not recorded.
      if (m) delivered.push_back(c);
    });
  };
  req("first");
  {
    std::unique_lock<std::mutex> lock(mu);
    // The first check must really be running before the next request; if it were still waiting,
    // "second" could replace it. The 20 seconds only bound a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
  }
  req("second");
  req("third");
  {
    std::lock_guard<std::mutex> lock(mu);
    // Stays true from here on, so the third check passes the wait without stopping.
    release = true;
  }
  cv.notify_all();
  LoopSteps(w).Until([&] { return delivered.size() == 2; }).Run();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(checked, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(most, 1);
}

TEST(OpenFileLink, WithoutALineOnlyOpensAndAFailureKeepsTheFocus) {
  Sandbox sb;
  sb.Write("a.txt", "one\ntwo\nthree\n");
  sb.Write("dir/x.txt", "x");
  Window w({"--welcome"});
  w.Init();
  auto& a = *w.app;
  // The focus starts on the output panel, so that its move to the editor, or its staying put after
  // a failure, can be seen.
  a.Root->SetFocus(a.Output);
  a.openFileLink(sb.Work("a.txt"), 0, 5);
  EXPECT_EQ(a.EditorGroup->ActiveFilePath(), sb.Work("a.txt"));
  EXPECT_EQ(a.EditorGroup->Editor->Cursor->Line, 0);
  EXPECT_EQ(a.EditorGroup->Editor->Cursor->Col, 0);
  EXPECT_EQ(a.Root->Focused, a.EditorGroup);

  a.Root->SetFocus(a.Output);
  // A folder cannot be opened as a file: the warning appears, and a.txt remains the active
  // document.
  a.openFileLink(sb.Work("dir"), 2, 1);
  EXPECT_EQ(a.Root->Focused, a.Output);
  EXPECT_EQ(a.Status.NotifyLevel, view::NotifyWarning);
  EXPECT_FALSE(a.Status.Notification.empty());
  EXPECT_EQ(a.EditorGroup->ActiveFilePath(), sb.Work("a.txt"));
}

}  // namespace
}  // namespace zuv::app
