// The script language of `--exec` and the command server: actions separated by ";" (or
// a chosen separator), each a name and its arguments, run one after the other by a
// background worker that sleeps between steps and hands every step touching the
// interface to the UI loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/exec/exec_error.h"
#include "base/error.h"
#include "tui/event.h"

namespace zuv::command {
class Registry;
}

namespace zuv::app {

// How long a script waits for the UI loop to take one step, and wait-for's time-out
// when the script names none.
inline constexpr std::chrono::nanoseconds kExecStepTimeout = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds kWaitForTimeout = std::chrono::seconds(5);
// The two above as a run uses them. The test build stretches them by the factor in
// ZUV_TEST_EXEC_PATIENCE, so end-to-end cases do not depend on a quiet machine.
std::chrono::nanoseconds execStepTimeout();
std::chrono::nanoseconds execWaitForTimeout();
// That factor (1 outside the test build); the terminal's answers at start-up are
// waited for as much longer.
int64_t execPatience();

// What the actions do on the UI loop; called there only.
class ExecUI {
 public:
  virtual ~ExecUI() = default;
  // Pastes into the focused terminal, input field or editor.
  virtual void PasteText(const std::string& text) = 0;
  // Copies the focused widget's selection.
  virtual void Copy() = 0;
  virtual command::Registry* Registry() = 0;
  // Sends the active editor pane's pending change notice now.
  virtual void FlushEditorChange() = 0;
  // Activates, shows and focuses a bottom-panel tab; false when there is no such tab.
  virtual bool FocusBottomPanel(const std::string& id) = 0;
  virtual std::string Screenshot() = 0;
  virtual base::Error DumpScreenshot(const std::string& path) = 0;
  virtual base::Error DumpDebugState(const std::string& path) = 0;
};

// How a script reaches the loop and the clock; the real one hands steps over through
// the loop's event queue, tests use a fake.
class ExecDriver {
 public:
  virtual ~ExecDriver() = default;
  // Sleeps; an error when the worker is cancelled first.
  virtual base::Error Sleep(std::chrono::nanoseconds d) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  // Hands one key or mouse event to the loop and waits for its reply.
  virtual base::Error PostInput(tui::Event ev, std::chrono::nanoseconds timeout) = 0;
  // Runs fn on the loop and waits for its error.
  virtual base::Error RunMain(std::function<base::Error(ExecUI&)> fn, std::chrono::nanoseconds timeout) = 0;
};

// Runs the script to its end, its first error (an ExecError) or its first "quit".
// An empty separator means ";".
std::pair<ExecResult, base::Error> RunExecScriptSep(ExecDriver& d, std::string_view script, std::string_view sep);

// One action by name.
base::Error runExecAction(ExecDriver& d, std::string_view action, std::string_view args);

// The parsers, also used by plugin automation and fed outside text by the command
// server: none of them fails on any input except with an error value.

// The non-empty trimmed pieces of a script.
std::vector<std::string> splitExecScript(std::string_view script, std::string_view sep);
// A trimmed piece as (action, trimmed arguments), split at its first U+0020.
std::pair<std::string, std::string> parseExecCommand(std::string_view piece);
// The text with one pair of surrounding double quotes removed.
std::string stripExecQuotes(std::string_view text);

struct ExecPoints {
  std::vector<int64_t> X;
  std::vector<int64_t> Y;
};
// `count` (2 or 4) white-space separated decimal integers as X Y [X Y].
base::Result<ExecPoints> parseCoordinates(std::string_view action, std::string_view args, int count);
// The step-th of a drag's ten moves from `from` to `to` (step 10 is `to`), computed
// wide: outside coordinates may span the whole 64-bit range.
int64_t dragPoint(int64_t from, int64_t to, int64_t step);
// Signed decimal milliseconds; negative, zero when not allowed and overflowing values
// are "milliseconds out of range".
base::Result<std::chrono::nanoseconds> parseExecMilliseconds(std::string_view text, bool allowZero);

struct WaitForArgs {
  std::string Text;
  std::chrono::nanoseconds Timeout{0};
};
// The search text (plain or quoted) and the optional timeout=MS (5 s without).
base::Result<WaitForArgs> parseWaitForArgs(std::string_view args);
// A double-quoted text as a JSON string, else with C-style escapes.
base::Result<std::string> unquoteExecString(std::string_view quoted);

}  // namespace zuv::app
