// Status messages and the Output panel's writers.
#include <time.h>

#include <chrono>
#include <memory>

#include "app/lspsync/log_flow.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {

namespace {

constexpr std::chrono::seconds kStatusShown{5};

std::string ClockText() {
  time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

const std::string& App::activeFilePath() const {
  static const std::string kNone;
  const ui::editorTab* t = EditorGroup ? EditorGroup->activeTab() : nullptr;
  return t ? t->FilePath : kNone;
}

void App::statusMessage(const std::string& text, int level) {
  auto lvl = static_cast<view::NotifyLevel>(level);
  Status.SetNotification(text, lvl, kStatusShown);
  LogOutput(level == view::NotifyWarning ? "warn" : level == view::NotifyError ? "error" : "info", "notice", text);
  // The timer only wakes the loop so the next frame drops the expired message; it holds
  // the queue weakly, so firing after shutdown touches nothing, and a newer message
  // leaves it harmless.
  std::weak_ptr<tui::EventQueue> queue;
  if (Screen) queue = Screen->SharedEvents();
  auto wake = [queue] {
    if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{});
  };
  if (statusTimer) {
    statusTimer(kStatusShown, std::move(wake));
  } else {
    (void)base::DefaultTimers().AfterFunc(kStatusShown, std::move(wake));
  }
}

void App::reportInvalidPattern(const std::string& error) {
  invalidPatternNotice = i18n::Format("status.invalidRegex", {{"error", error}});
  statusMessage(invalidPatternNotice, view::NotifyWarning);
}

void App::patternCompiled() {
  if (invalidPatternNotice.empty()) return;
  // Only the pattern's own warning: a newer message stays.
  if (Status.Notification == invalidPatternNotice) Status.DismissNotification();
  invalidPatternNotice.clear();
}

void App::LogOutput(const std::string& level, const std::string& source, const std::string& text) {
  if (!Output) return;
  Output->AddLine(ui::OutputLine{ClockText(), source, level, text});
  base::LogLevel at = level == "warn" ? base::LogLevel::kWarn : level == "error" ? base::LogLevel::kError : base::LogLevel::kInfo;
  base::Log(at, text, {{"source", source}});
}

void App::LogOutputAsync(const std::string& level, const std::string& source, const std::string& text) {
  // Only the flow handle is read here: Init sets it once, before any worker runs.
  if (outputFlow) outputFlow->Add(source, level, text);
}

}  // namespace zuv::app
