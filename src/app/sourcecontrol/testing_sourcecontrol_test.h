// Fakes of the repository state's injected pieces: a scheduler whose timers the test
// fires, a poster that records, workers that run when the test says so.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/repository_state.h"
#include "base/exec.h"
#include "tui/key.h"
#include "ui/workbench/root.h"

namespace zuv::app::testing {

// Runs held work in order, and what it queues in turn.
inline void RunHeld(std::deque<std::function<void()>>& work) {
  while (!work.empty()) {
    auto fn = std::move(work.front());
    work.pop_front();
    fn();
  }
}

class FakeScheduler : public repositoryScheduler {
 public:
  struct Timer : repositoryTimer {
    std::chrono::nanoseconds wait{};
    std::function<void()> fn;
    bool stopped = false, fired = false;
    bool Stop() override {
      bool pending = !stopped && !fired;
      stopped = true;
      return pending;
    }
  };
  std::shared_ptr<repositoryTimer> AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) override {
    auto t = std::make_shared<Timer>();
    t->wait = d;
    t->fn = std::move(fn);
    timers.push_back(t);
    return t;
  }
  // Timers neither stopped nor fired.
  std::vector<std::shared_ptr<Timer>> Pending() const {
    std::vector<std::shared_ptr<Timer>> out;
    for (auto& t : timers)
      if (!t->stopped && !t->fired) out.push_back(t);
    return out;
  }
  std::vector<std::shared_ptr<Timer>> timers;
};

// The state with fakes: readers counted, workers held until Run, records recorded.
struct StateRig {
  std::shared_ptr<RepositoryState> state;
  std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
  std::deque<std::function<void()>> work;
  std::vector<std::any> posted;
  int scans = 0, identityReads = 0;
  std::function<RepositoryStatusResult(uint64_t seq)> onScan;
  std::function<RepositoryIdentityResult(const std::string& file, uint64_t seq)> onIdentity;

  explicit StateRig(std::vector<std::string> dirs = {"/ws"}, bool withPoster = true,
                    std::shared_ptr<ChangesPanel> panel = nullptr) {
    state = NewRepositoryState(std::move(panel), dirs);
    state->scheduler = scheduler;
    state->goWorker = [this](std::function<void()> fn) { work.push_back(std::move(fn)); };
    state->pathIdentity = [](const std::string& p) -> base::Result<std::string> { return cleanAbsolutePath(p); };
    state->readStatus = [this](const base::Context&, const std::vector<std::string>&, uint64_t seq, const statusHook&) {
      ++scans;
      return onScan ? onScan(seq) : RepositoryStatusResult{seq, {}};
    };
    state->readIdentity = [this](const base::Context&, const std::string& file, uint64_t seq) {
      ++identityReads;
      if (onIdentity) return onIdentity(file, seq);
      RepositoryIdentityResult r;
      r.Seq = seq;
      r.FilePath = file;
      r.Err = base::Error::New("no repository");
      return r;
    };
    if (withPoster)
      state->SetPoster([this](std::any rec) {
        posted.push_back(std::move(rec));
        return base::Error{};
      });
  }
  // Runs the held workers, then hands every posted record to its handler.
  void RunWork() { RunHeld(work); }
  void Deliver() {
    auto recs = std::move(posted);
    posted.clear();
    for (auto& r : recs) Dispatch(r);
  }
  // Runs workers and hands on posted records, current-changes results included, until
  // neither is left.
  void Settle() {
    while (!work.empty() || !posted.empty()) {
      RunWork();
      auto recs = std::move(posted);
      posted.clear();
      for (auto& rec : recs) {
        if (auto* c = std::any_cast<CurrentChangesResult>(&rec)) state->HandleCurrentChanges(*c);
        Dispatch(rec);
      }
    }
  }
  void Dispatch(const std::any& r) {
    if (auto* s = std::any_cast<RepositoryStatusResult>(&r)) state->HandleStatus(*s);
    if (auto* s = std::any_cast<RepositoryIdentityResult>(&r)) state->HandleIdentity(*s);
    if (auto* t = std::any_cast<repositoryDebounceTick>(&r)) state->HandleDebounce(*t);
    if (auto* t = std::any_cast<repositoryIdentityDebounceTick>(&r)) state->HandleIdentityDebounce(*t);
    if (auto* t = std::any_cast<repositoryPollTick>(&r)) state->HandlePoll(*t);
    if (auto* t = std::any_cast<repositoryBesideTick>(&r)) state->HandleBesideTick(*t);
  }
  // Fires every timer (stopped ones too: a late timer thread may still post).
  void FireAll() {
    for (auto& t : scheduler->timers)
      if (!t->fired) {
        t->fired = true;
        t->fn();
      }
  }
  template <class T>
  int PostedOf() const {
    int n = 0;
    for (auto& r : posted) n += std::any_cast<T>(&r) != nullptr;
    return n;
  }
};

// Runs git with the arguments; throws with its output on failure.
inline std::string Git(const std::string& dir, std::vector<std::string> args) {
  base::Command c;
  c.Program = "git";
  c.Args = {"-C", dir};
  c.Args.insert(c.Args.end(), args.begin(), args.end());
  c.Mode = base::Capture::Combined;
  base::RunResult r = base::Run(c);
  if (r.Err) throw std::runtime_error("git failed: " + r.Err.message() + ": " + r.Output);
  return r.Output;
}

// Types the text into the window's focus, then Enter.
inline void typeKeys(App& a, const std::string& text) {
  for (char c : text) {
    tui::KeyEvent k;
    k.key = tui::KeyRune;
    k.text = std::string(1, c);
    a.Root->HandleEvent(k);
  }
  tui::KeyEvent enter;
  enter.key = tui::KeyEnter;
  a.Root->HandleEvent(enter);
}

}  // namespace zuv::app::testing
