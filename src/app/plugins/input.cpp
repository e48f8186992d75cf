/*
 * Turns a plugin's simulated keys, text, clicks and drags into UI events and applies them on the
 * loop under that plugin's permissions. Keys and text become one batch, posted straight from the
 * call; clicks and drags go through a queue whose worker posts one event at a time with pauses.
 * Both paths end in the handler that installPluginInput registers, which asks the batch's guard
 * again before each event. wirePluginInput ties that guard to the current Lua state, so it has to
 * run again after a reload.
 */
#include "app/plugins/input.h"

#include <chrono>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "app/exec/script.h"
#include "app/plugins/acts.h"
#include "app/shell/app.h"
#include "app/shell/keys.h"
#include "base/context.h"
#include "base/text.h"
#include "base/timer.h"
#include "config/keys.h"
#include "plugin/plugin.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/workbench/capabilities.h"

namespace zuv::app {
namespace {

using std::chrono::milliseconds;

tui::Event mouseAt(int64_t x, int64_t y, uint16_t buttons) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, tui::ModNone};
}

using inputPoster = std::function<bool(std::any)>;

// One event of a click or drag and the pause after it.
struct gestureStep {
  tui::Event event;
  milliseconds pause{0};
};

// A plugin's clicks and drags, played by one worker at a time in call order, so a loop
// of calls cannot start a thread per call.
class gestureQueue : public std::enable_shared_from_this<gestureQueue> {
 public:
  gestureQueue(inputPoster post, std::function<bool()> guard, std::weak_ptr<plugin::Plugin> from,
               std::shared_ptr<base::WorkerGroup> workers, base::Context ctx)
      : post_(std::move(post)),
        guard_(std::move(guard)),
        from_(std::move(from)),
        workers_(std::move(workers)),
        ctx_(std::move(ctx)) {}

  // Queues one whole gesture and starts a worker if none is running. The limit counts waiting
  // gestures only: the one being played has already left the deque, so 256 can wait while another
  // is in progress.
  base::Error Add(std::vector<gestureStep> steps) {
    bool start = false;
    {
      std::lock_guard lock(mu_);
      if (queue_.size() >= kMaxPluginGestures)
        return base::Error::New(fmt::format("input queue full (limit {})", kMaxPluginGestures));
      queue_.push_back(std::move(steps));
      // Read and set under one lock, so of several concurrent callers just one starts the worker.
      start = !running_;
      running_ = true;
    }
    if (start) {
      base::Error notStarted =
          workers_ ? workers_->TryGo([self = shared_from_this()] { self->play(); }) : base::Error();
      if (!workers_ || notStarted) {
        // Without a worker running_ must go back to false, or later gestures would wait for a
        // player that never comes.
        std::lock_guard lock(mu_);
        queue_.clear();
        running_ = false;
        return notStarted;
      }
    }
    return {};
  }

 private:
  void play() {
    for (;;) {
      std::vector<gestureStep> steps;
      {
        std::lock_guard lock(mu_);
        // The emptiness test and the reset of running_ share the lock with Add: a new gesture is
        // either seen here or finds running_ false and starts a new worker. A finished context
        // drops whatever still waits.
        if (queue_.empty() || ctx_.Done()) {
          queue_.clear();
          running_ = false;
          return;
        }
        steps = std::move(queue_.front());
        queue_.pop_front();
      }
      for (auto& s : steps) {
        // Each event its own batch, so the guard is asked before each one.
        (void)post_(pluginInput{{std::move(s.event)}, nullptr, guard_, from_});
        if (s.pause.count() > 0 && ctx_.Wait(s.pause)) break;
      }
    }
  }

  inputPoster post_;
  std::function<bool()> guard_;
  std::weak_ptr<plugin::Plugin> from_;
  std::shared_ptr<base::WorkerGroup> workers_;
  base::Context ctx_;
  std::mutex mu_;
  std::deque<std::vector<gestureStep>> queue_;
  bool running_ = false;
};

// Press, 50 ms, release at the same cell. The release has no pause, so the worker goes straight on
// to the next gesture.
std::vector<gestureStep> clickSteps(int64_t x, int64_t y) {
  return {{mouseAt(x, y, tui::ButtonPrimary), milliseconds(50)}, {mouseAt(x, y, tui::ButtonNone)}};
}

// Twelve events: the press, ten moves with the button held, and the release at the end point. The
// pauses add up to 30 + 10 * 15 = 180 ms. From 0 to 5 the moves visit 0, 1, 1, 2, 2, 3, 3, 4, 4,
// 5.
std::vector<gestureStep> dragSteps(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  std::vector<gestureStep> out{{mouseAt(x1, y1, tui::ButtonPrimary), milliseconds(30)}};
  for (int64_t i = 1; i <= 10; ++i)
    out.push_back({mouseAt(dragPoint(x1, x2, i), dragPoint(y1, y2, i), tui::ButtonPrimary), milliseconds(15)});
  out.push_back({mouseAt(x2, y2, tui::ButtonNone)});
  return out;
}

}  // namespace

std::function<bool(std::any)> loopPoster(App& a) {
  // The poster holds the queue weakly and does not hold App, so it can outlive both and then
  // answers false. With no screen the pointer stays empty and each post fails.
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  return [queue](std::any record) {
    auto q = queue.lock();
    return q && q->Post(tui::InterruptEvent{std::move(record)});
  };
}

std::function<bool()> pluginInputGuard(const std::shared_ptr<plugin::Plugin>& p) {
  std::weak_ptr<plugin::Plugin> w = p;
  // A null p leaves the weak pointer empty, so its guard answers false.
  uint64_t gen = p ? p->StateGeneration() : 0;
  return [w, gen] {
    auto q = w.lock();
    return q && q->Enabled && q->Loaded() && q->StateGeneration() == gen;
  };
}

base::Result<std::vector<tui::Event>> pluginKeyEvents(std::string_view keys) {
  auto steps = config::ParseKeyString(keys);
  if (!steps.ok()) return steps.error();
  std::vector<tui::Event> out;
  for (const auto& step : *steps) {
    TcellKey k = comboToTcell(step);
    tui::KeyEvent ev{k.key, "", k.mod};
    if (k.rune != 0) base::AppendRune(ev.text, static_cast<int32_t>(k.rune));
    out.emplace_back(std::move(ev));
  }
  return out;
}

base::Result<std::vector<tui::Event>> pluginTextEvents(std::string_view text) {
  if (text.size() > kMaxPluginTypeBytes)
    return base::Error::New(
        fmt::format("type input exceeds {} bytes; use automation paste for bulk text", kMaxPluginTypeBytes));
  std::vector<tui::Event> out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\r\n") == 0 || text[i] == '\n') {
      out.emplace_back(tui::KeyEvent{tui::KeyEnter, "", tui::ModNone});
      // A \r gets here only when \n follows it, so the pair takes two bytes: in "a\r\nb" the index
      // goes from 1 to 3.
      i += text[i] == '\r' ? 2 : 1;
      continue;
    }
    int len = 1;
    int32_t r = base::DecodeRune(text, i, &len);
    // Moves on by at least one byte even if the decoder reports no length, so the loop ends.
    i += static_cast<size_t>(len > 0 ? len : 1);
    tui::KeyEvent ev{tui::KeyRune, "", tui::ModNone};
    base::AppendRune(ev.text, r < 0 ? 0xFFFD : r);
    out.emplace_back(std::move(ev));
  }
  return out;
}

bool postPluginInput(App& a, pluginInput in) { return loopPoster(a)(std::move(in)); }

namespace {

// Input typed now would go to a terminal that p may not drive.
base::Error terminalFocusRefusal(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  // A null p passes here; its batch is still refused in the loop, where From cannot be locked.
  if (!p || p->Granted.TerminalControl) return {};
  auto t = a.focusedTerminalWidget();
  if (!t || !t->TerminalHasFocus()) return {};
  return base::Error::New(permissionRefusal("terminal.control", RefusalText::Root));
}

}  // namespace

base::Error simulatePluginKeys(App& a, const std::shared_ptr<plugin::Plugin>& p, std::function<bool()> guard,
                               std::string_view keys) {
  auto events = pluginKeyEvents(keys);
  if (!events.ok()) return events.error();
  if (auto err = terminalFocusRefusal(a, p)) return err;
  (void)postPluginInput(a, {std::move(*events), nullptr, std::move(guard), p});
  return {};
}

base::Error simulatePluginText(App& a, const std::shared_ptr<plugin::Plugin>& p, std::function<bool()> guard,
                               std::string_view text) {
  auto events = pluginTextEvents(text);
  if (!events.ok()) return events.error();
  // Empty text succeeds before the focus check and posts nothing.
  if (events->empty()) return {};
  if (auto err = terminalFocusRefusal(a, p)) return err;
  (void)postPluginInput(a, {std::move(*events), nullptr, std::move(guard), p});
  return {};
}

void installPluginInput(App& a) {
  App* ap = &a;
  // Batches being applied: the debug runner refuses to start from plugin input.
  auto applying = std::make_shared<int>(0);
  a.pluginHooks.pluginInputActive = [applying] { return *applying > 0; };
  a.Payloads.Register<pluginInput>(
      std::function<PayloadResult(const pluginInput&)>([ap, applying](const pluginInput& in) {
        PayloadResult r;
        // A batch whose claim fails is dropped before applying is raised, since this result has no
        // afterDraw to lower it again.
        if (in.Lifecycle && !in.Lifecycle->Claim()) {
          r.draw = false;
          return r;
        }
        for (const auto& ev : in.Events)
          if (std::holds_alternative<tui::KeyEvent>(ev) || std::holds_alternative<tui::MouseEvent>(ev))
            r.input.push_back(ev);
        // A worker waiting for the outcome is automation, which words refusals as checks.
        RefusalText form = in.Lifecycle ? RefusalText::Check : RefusalText::Root;
        // Shared by applyInput, which records a refusal, and afterDraw, which sends it to a
        // waiting worker. It stays empty if nothing was refused.
        auto err = std::make_shared<base::Error>();
        // Asked before each event: one may have opened an approval or changed the focus.
        r.applyInput = [ap, allowed = in.Allowed, from = in.From, form, err](const tui::Event&,
                                                                            const std::function<void()>& handle) {
          auto p = from.lock();
          if (!ap->PendingPluginApprovals.empty() || !allowed || !allowed() || !p) {
            *err = base::Error::New(kPluginInputUnavailable);
            return false;
          }
          // act has to exist before handle runs, so that what the event sets off counts as the
          // plugin's; its refusal is known only afterwards.
          PluginAct act(*ap, p, form);
          handle();
          if (auto refused = act.Refusal()) {
            *err = refused;
            return false;
          }
          return true;
        };
        // Raised here and lowered in afterDraw, so pluginInputActive stays true until the batch is
        // finished.
        ++*applying;
        r.afterDraw = [applying, life = in.Lifecycle, err] {
          --*applying;
          if (life) life->Reply(*err);
        };
        return r;
      }));
}

void wirePluginInput(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  auto guard = pluginInputGuard(p);
  auto gestures = std::make_shared<gestureQueue>(loopPoster(a), guard, p, p->Workers, p->Context());
  p->SimulateClick = [gestures](int64_t x, int64_t y) { return gestures->Add(clickSteps(x, y)); };
  p->SimulateDrag = [gestures](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return gestures->Add(dragSteps(x1, y1, x2, y2));
  };
  // The plugin stores these functions, so they hold it weakly; a shared pointer would make it keep
  // itself alive.
  std::weak_ptr<plugin::Plugin> w = p;
  p->SimulateKeys = [ap, guard, w](const std::string& keys) { return simulatePluginKeys(*ap, w.lock(), guard, keys); };
  p->SimulateText = [ap, guard, w](const std::string& text) { return simulatePluginText(*ap, w.lock(), guard, text); };
}

}  // namespace zuv::app
