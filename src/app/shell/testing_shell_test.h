// Shared pieces of the shell tests: a temporary configuration folder and working
// folder, and a window built from a configuration.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <any>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <filesystem>
#include <string>

#include "app/shell/app.h"
#include "app/shell/build.h"
#include "app/shell/loop.h"
#include "base/tempdir.h"
#include "config/load.h"
#include "config/paths.h"
#include "highlight/highlighter.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/workbench/root.h"

namespace zuv::app::testing {

// Points the configuration folder, HOME and the working folder into one temporary
// folder for the life of the object.
class Sandbox {
 public:
  base::TempDir dir{"zuv-shell"};
  Sandbox() {
    if (const char* h = getenv("HOME")) oldHome_ = h;
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::create_directories(dir.Join("config"));
    std::filesystem::create_directories(dir.Join("home"));
    std::filesystem::create_directories(dir.Join("work"));
    config::SetConfigDirOverride(dir.Join("config"));
    setenv("HOME", dir.Join("home").c_str(), 1);
    std::filesystem::current_path(dir.Join("work"));
  }
  ~Sandbox() {
    std::filesystem::current_path(oldCwd_);
    setenv("HOME", oldHome_.c_str(), 1);
    config::SetConfigDirOverride("");
  }
  std::string Work(const std::string& rel = "") const { return rel.empty() ? dir.Join("work") : dir.Join("work/" + rel); }
  std::string Write(const std::string& rel, const std::string& text) const { return dir.WriteFile("work/" + rel, text); }

 private:
  std::string oldHome_, oldCwd_;
};

// A screen that counts the cells written to it.
class CountingScreen : public term::SimScreen {
 public:
  using SimScreen::SimScreen;
  std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const tui::Style& st) override {
    ++puts;
    return SimScreen::Put(x, y, text, st);
  }
  int puts = 0;
};

inline std::string RowText(term::SimScreen& sim, int y) {
  std::string out;
  auto [w, h] = sim.Size();
  for (int x = 0; x < w; ++x) {
    auto c = sim.Get(x, y);
    out += c.text.empty() ? " " : c.text;
  }
  return out;
}

// A whole window over a headless screen: built from the arguments and the
// configuration, initialised, the root sized to the screen. The loop is the test's.
struct Window {
  std::shared_ptr<tui::EventQueue> events = std::make_shared<tui::EventQueue>(1024);
  std::shared_ptr<CountingScreen> sim;
  std::unique_ptr<term::TcellScreen> screen;
  render::Renderer renderer;
  std::unique_ptr<App> app;
  std::vector<FileTarget> targets;
  std::atomic<bool> running{true};

  // tty, when given, receives what the screen writes to its device.
  explicit Window(const std::vector<std::string>& args, config::AppConfig cfg = {}, int w = 80, int h = 25,
                  std::shared_ptr<tui::Tty> tty = nullptr, BuildOptions build = {}) {
    sim = std::make_shared<CountingScreen>(events, std::move(tty));
    (void)sim->Init();
    sim->SetSize(w, h);
    while (events->Poll()) {
    }  // the screen's own first resize; the tests post what they need
    screen = term::TcellScreen::NewTcellScreenFrom(sim);
    auto built = BuildApp(cfg, term::SingleBorderSet, args, build);
    app = std::move(built.app);
    targets = built.FileTargets;
    app->PendingFileTargets = targets;
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
  }
  // A window initialised without running its loop to the end still stops the pattern
  // compiler: its worker must not outlive the test into the program's exit.
  ~Window() { highlight::StopPatternCompiler(); }
  void Init() {
    app->Init(screen.get(), &renderer, nullptr, nullptr);
    app->Root->SetSize(sim->Size().first, sim->Size().second);
  }
  void Post(tui::Event ev) { events->Post(std::move(ev)); }
  // Runs the loop until the queued events are handled: a last record stops it.
  struct Stop {};
  void RunQueued(std::function<void()> startHook = nullptr, LoopOptions opts = {}) {
    app->Payloads.Register<Stop>([this](const Stop&) {
      running = false;
      return PayloadResult{};
    });
    Post(tui::InterruptEvent{std::any(Stop{})});
    RunEventLoop(*screen, renderer, *app, running, std::move(startHook), opts);
  }
  std::string Row(int y) { return RowText(*sim, y); }
  std::string Screen() {
    std::string s;
    for (int y = 0; y < sim->Size().second; ++y) s += Row(y) + "\n";
    return s;
  }
};

// Steps run one after another on the UI loop of one loop run; a step answering false
// is tried again shortly (the loop handles what arrived meanwhile), up to a generous
// limit. Events a step posts are handled, and drawn, before the next step.
struct LoopSteps {
  struct Next {};
  explicit LoopSteps(Window& w) : w(w) {}
  LoopSteps& Do(std::function<void()> f) {
    steps.push_back([f = std::move(f)] {
      f();
      return true;
    });
    return *this;
  }
  LoopSteps& Until(std::function<bool()> f) {
    steps.push_back(std::move(f));
    return *this;
  }
  void Run() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    w.app->Payloads.Register<Next>([this, limit](const Next&) {
      if (steps.empty() || std::chrono::steady_clock::now() > limit) {
        if (!steps.empty()) ADD_FAILURE() << steps.size() << " steps left at the time limit";
        w.running = false;
        return PayloadResult{};
      }
      if (steps.front()())
        steps.pop_front();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      w.Post(tui::InterruptEvent{std::any(Next{})});
      return PayloadResult{};
    });
    w.Post(tui::InterruptEvent{std::any(Next{})});
    RunEventLoop(*w.screen, w.renderer, *w.app, w.running, nullptr, {});
  }
  Window& w;
  std::deque<std::function<bool()>> steps;
};

}  // namespace zuv::app::testing
