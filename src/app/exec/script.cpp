/*
 * Runs a script of UI actions against an ExecDriver, one piece at a time, stopping at the first
 * error or at quit or shutdown. RunExecScriptSep splits the text, hands each action and its
 * arguments to runExecAction, and pauses after success so the UI can catch up. Keys and mouse
 * actions go in as input events through PostInput, while work that needs the UI itself is passed
 * as a closure to RunMain. Both take a time limit, and pauses go through the driver's Sleep, whose
 * error ends the action. Errors carry a kind, which the runner copies into the final report with
 * the piece's position.
 */
#include "app/exec/script.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/shell/keys.h"
#include "base/log.h"
#include "base/text.h"
#include "command/command.h"
#include "config/keys.h"
#include "tui/key.h"

namespace zuv::app {

// The run's factor for the step and wait-for time-outs, read once.
int64_t execPatience() {
#ifdef ZUV_TEST_EXEC_PATIENCE
  static const int64_t factor = [] {
    const char* v = std::getenv("ZUV_TEST_EXEC_PATIENCE");
    int64_t n = 0;
    if (v) std::from_chars(v, v + std::strlen(v), n);
    // An unset variable, unreadable text or a number too large leaves n at 0, and this turns
    // anything outside 1 to 100 into the neutral factor 1.
    return n >= 1 && n <= 100 ? n : 1;
  }();
  return factor;
#else
  return 1;
#endif
}

namespace {

using std::chrono::milliseconds;

// Slept by the script runner after each successful action except quit and shutdown, on top of the
// pauses inside the action.
constexpr milliseconds kAfterAction{50};
constexpr milliseconds kAfterChar{10};
constexpr milliseconds kAfterKeyStep{30};
constexpr milliseconds kClickHold{50};
constexpr milliseconds kAfterDragPress{30};
constexpr milliseconds kAfterDragMove{15};
constexpr milliseconds kWaitForPoll{25};

// buttons is the set held down at this moment, not a change. A release is therefore an event with
// ButtonNone, the same form hover sends.
tui::Event mouse(int64_t x, int64_t y, uint16_t buttons) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, tui::ModNone};
}

base::Error actionKey(ExecDriver& d, std::string_view args) {
  if (args.empty()) return invalidExec("key requires a key combo");
  auto steps = config::ParseKeyString(args);
  if (!steps.ok()) return invalidExec("invalid key combo {}: {}", base::Quote(args), steps.error());
  // A combo may have several steps, sent in order with a pause after each. The whole string is
  // parsed first, so a bad later step means nothing is posted.
  for (const auto& step : *steps) {
    TcellKey k = comboToTcell(step);
    tui::KeyEvent ev{k.key, "", k.mod};
    // Only character keys carry text; for named keys the key code and modifiers say it all.
    if (k.key == tui::KeyRune) base::AppendRune(ev.text, static_cast<int32_t>(k.rune));
    if (auto err = d.PostInput(std::move(ev), execStepTimeout())) return err;
    if (auto err = d.Sleep(kAfterKeyStep)) return err;
  }
  return {};
}

base::Error actionType(ExecDriver& d, const std::string& text) {
  // One key event per code point, not per byte: the two bytes of "é" make a single event. Empty
  // text posts nothing and succeeds.
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(text, i, &len);
    i += static_cast<size_t>(len);
    tui::KeyEvent ev{tui::KeyRune, "", tui::ModNone};
    // A byte that does not decode is typed as U+FFFD, the replacement character, so bad input does
    // not stop the action.
    base::AppendRune(ev.text, r < 0 ? 0xFFFD : r);
    if (auto err = d.PostInput(std::move(ev), execStepTimeout())) return err;
    if (auto err = d.Sleep(kAfterChar)) return err;
  }
  return {};
}

base::Error actionClick(ExecDriver& d, std::string_view action, std::string_view args, uint16_t button) {
  auto p = parseCoordinates(action, args, 2);
  if (!p.ok()) return p.error();
  // Press, hold, then release in the same cell; the pause keeps the two events apart in time.
  if (auto err = d.PostInput(mouse(p->X[0], p->Y[0], button), execStepTimeout())) return err;
  if (auto err = d.Sleep(kClickHold)) return err;
  return d.PostInput(mouse(p->X[0], p->Y[0], tui::ButtonNone), execStepTimeout());
}

base::Error actionDrag(ExecDriver& d, std::string_view args) {
  auto p = parseCoordinates("drag", args, 4);
  if (!p.ok()) return p.error();
  const int64_t x1 = p->X[0], y1 = p->Y[0], x2 = p->X[1], y2 = p->Y[1];
  if (auto err = d.PostInput(mouse(x1, y1, tui::ButtonPrimary), execStepTimeout())) return err;
  if (auto err = d.Sleep(kAfterDragPress)) return err;
  // Starts at 1 because the press already covered the start point. From 0 to 25 the moves are 2,
  // 5, 7, 10, 12, 15, 17, 20, 22, 25, so the release below happens where the last move ended.
  for (int64_t i = 1; i <= 10; i++) {
    if (auto err = d.PostInput(mouse(dragPoint(x1, x2, i), dragPoint(y1, y2, i), tui::ButtonPrimary),
                               execStepTimeout()))
      return err;
    if (auto err = d.Sleep(kAfterDragMove)) return err;
  }
  return d.PostInput(mouse(x2, y2, tui::ButtonNone), execStepTimeout());
}

base::Error actionExec(ExecDriver& d, const std::string& title) {
  if (title.empty()) return invalidExec("exec requires a command title");
  return d.RunMain(
      [title](ExecUI& ui) -> base::Error {
        command::Registry* reg = ui.Registry();
        // Without a registry the empty pair has found == false, so that case also reports the
        // command as not found.
        auto [cmd, found] = reg ? reg->FindByTitle(title) : std::pair<command::Command, bool>{};
        if (!found) return invalidExec("command {} not found", base::Quote(title));
        // The title only finds the command; execution goes by ID, so the ID is looked up before
        // use. A miss here is a failure, not invalid input.
        if (!reg->Get(cmd.ID).second) return failedExec("command {} disappeared before execution", base::Quote(title));
        reg->Execute(cmd.ID);
        ui.FlushEditorChange();
        return {};
      },
      execStepTimeout());
}

base::Error actionWaitFor(ExecDriver& d, std::string_view args) {
  auto wf = parseWaitForArgs(args);
  if (!wf.ok()) return wf.error();
  // The deadline is set once, so time spent in checks counts against the wait. With instant checks
  // and timeout=60, the screen is read at 0, 25 and 50 ms, then a 10 ms sleep leads to the
  // timeout.
  const auto deadline = d.Now() + wf->Timeout;
  // Shared with the closures, so the flag stays alive even if RunMain gives up on one that still
  // holds it.
  auto found = std::make_shared<bool>(false);
  while (true) {
    auto left = deadline - d.Now();
    if (left <= std::chrono::nanoseconds::zero())
      return timeoutExec("screen text {} not visible after {}", base::Quote(wf->Text), base::FormatDuration(wf->Timeout));
    // A single check gets no more than the step limit, and less when the deadline is nearer.
    auto handoff = std::min<std::chrono::nanoseconds>(left, execStepTimeout());
    auto err = d.RunMain(
        [found, text = wf->Text](ExecUI& ui) -> base::Error {
          *found = ui.Screenshot().find(text) != std::string::npos;
          return {};
        },
        handoff);
    if (err) {
      // A check cut short by the wait's own deadline is the wait timing out, not the
      // loop failing: under load the last check may get only the few microseconds left.
      if (handoff < execStepTimeout() && KindOf(err) == ExecErrorKind::Timeout && d.Now() >= deadline)
        return timeoutExec("screen text {} not visible after {}", base::Quote(wf->Text),
                           base::FormatDuration(wf->Timeout));
      return err;
    }
    if (*found) return {};
    // Measured again, because the check itself took time. The sleep is cut to what remains, and
    // with nothing left the top of the loop reports the timeout.
    left = deadline - d.Now();
    if (left > std::chrono::nanoseconds::zero()) {
      if (auto e = d.Sleep(std::min<std::chrono::nanoseconds>(left, kWaitForPoll))) return e;
    }
  }
}

base::Error actionWrite(ExecDriver& d, std::string_view action, const std::string& path) {
  const bool shot = action == "screenshot";
  if (path.empty())
    return execError(ExecErrorKind::Invalid, shot ? "screenshot requires a file path" : "debug requires a file path");
  return d.RunMain(
      [shot, path](ExecUI& ui) -> base::Error {
        // A dump error is wrapped with the path as a failed action, unlike the missing path above,
        // which is invalid input.
        base::Error err = shot ? ui.DumpScreenshot(path) : ui.DumpDebugState(path);
        if (!err) return {};
        if (shot) return failedExec("screenshot {} failed: {}", base::Quote(path), err);
        return failedExec("debug dump {} failed: {}", base::Quote(path), err);
      },
      execStepTimeout());
}

}  // namespace

std::chrono::nanoseconds execStepTimeout() { return kExecStepTimeout * execPatience(); }
// Applies only when the script gives no timeout=; an explicit value is used as written, without
// the patience factor.
std::chrono::nanoseconds execWaitForTimeout() { return kWaitForTimeout * execPatience(); }

// Names must match exactly, case included. Arguments arrive trimmed; text-like actions lose one
// outer quote pair here, while wait-for gets them raw because it decodes its own quotes and
// option.
base::Error runExecAction(ExecDriver& d, std::string_view action, std::string_view args) {
  if (action == "key") return actionKey(d, args);
  if (action == "type") return actionType(d, stripExecQuotes(args));
  if (action == "paste") {
    std::string text = stripExecQuotes(args);
    if (text.empty()) return invalidExec("paste requires text");
    return d.RunMain(
        [text](ExecUI& ui) -> base::Error {
          ui.PasteText(text);
          ui.FlushEditorChange();
          return {};
        },
        execStepTimeout());
  }
  if (action == "copy") {
    if (!args.empty()) return invalidExec("copy does not accept arguments");
    return d.RunMain(
        [](ExecUI& ui) -> base::Error {
          ui.Copy();
          return {};
        },
        execStepTimeout());
  }
  if (action == "click") return actionClick(d, action, args, tui::ButtonPrimary);
  if (action == "rclick") return actionClick(d, action, args, tui::ButtonSecondary);
  if (action == "hover") {
    auto p = parseCoordinates(action, args, 2);
    if (!p.ok()) return p.error();
    return d.PostInput(mouse(p->X[0], p->Y[0], tui::ButtonNone), execStepTimeout());
  }
  if (action == "drag") return actionDrag(d, args);
  if (action == "exec") return actionExec(d, stripExecQuotes(args));
  if (action == "panel") {
    std::string id = stripExecQuotes(args);
    if (id.empty()) return invalidExec("panel requires a panel ID");
    return d.RunMain(
        [id](ExecUI& ui) -> base::Error {
          if (!ui.FocusBottomPanel(id)) return invalidExec("panel {} not found", base::Quote(id));
          return {};
        },
        execStepTimeout());
  }
  if (action == "wait") {
    if (args.empty()) return invalidExec("wait requires milliseconds");
    // Zero is allowed here, unlike in wait-for: "wait 0" is a valid pause of no length.
    auto ms = parseExecMilliseconds(args, true);
    if (!ms.ok()) return invalidExec("invalid wait duration {}", base::Quote(args));
    return d.Sleep(*ms);
  }
  if (action == "wait-for") return actionWaitFor(d, args);
  if (action == "screenshot" || action == "debug") return actionWrite(d, action, stripExecQuotes(args));
  // Nothing is sent to the driver. Success only confirms there were no arguments, and the runner
  // does the stopping.
  if (action == "quit" || action == "shutdown") {
    if (!args.empty()) return invalidExec("{} does not accept arguments", action);
    return {};
  }
  return invalidExec("unknown action {}", base::Quote(action));
}

std::pair<ExecResult, base::Error> RunExecScriptSep(ExecDriver& d, std::string_view script, std::string_view sep) {
  ExecResult res;
  // Pieces are parsed only when their turn comes, so a mistake in the third shows up after the
  // first two have run.
  for (const std::string& piece : splitExecScript(script, sep)) {
    auto [action, args] = parseExecCommand(piece);
    // Typed and pasted text may be a password: the log gets its length only.
    if (action == "type" || action == "paste")
      base::LogDebug("exec_script", {{"action", action}, {"length", args.size()}});
    else
      base::LogDebug("exec_script", {{"action", action}, {"args", args}});
    if (auto err = runExecAction(d, action, args)) {
      ExecError e;
      e.Kind = KindOf(err);
      // Counts from 1 over non-blank pieces: in "copy;;bad" the failing piece has index 2, with
      // Completed at 1.
      e.Index = res.Completed + 1;
      e.Command = piece;
      e.Action = action;
      e.Err = err;
      return {ExecResult{res.Completed, false}, NewExecError(std::move(e))};
    }
    // Returns before the pause, counts the quit itself as completed and sets the second field;
    // later pieces do not run.
    if (action == "quit" || action == "shutdown") return {ExecResult{res.Completed + 1, true}, {}};
    // A sleep ends early only when the worker is cancelled; that ends the script here.
    if (auto err = d.Sleep(kAfterAction)) {
      ExecError e;
      e.Kind = KindOf(err);
      e.Index = res.Completed + 1;
      e.Command = piece;
      e.Action = action;
      e.Err = err;
      return {res, NewExecError(std::move(e))};
    }
    // Reached only after the pause, so an action whose pause was cut short is reported as the
    // failing one and left out of Completed, though it already ran.
    res.Completed++;
  }
  return {res, {}};
}

}  // namespace zuv::app
