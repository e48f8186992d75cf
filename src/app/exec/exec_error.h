// Errors of scripted control: every failure carries a kind that callers map to an exit
// status or an HTTP status.
#pragma once

#include <fmt/format.h>

#include <string>

#include "base/error.h"

namespace zuv::app {

// A fault of the script text, an action that could not be carried out, or a UI step
// (or awaited text) that did not come in time.
enum class ExecErrorKind { Invalid, Failed, Timeout };

// "invalid", "failed", "timeout".
std::string_view ExecErrorKindName(ExecErrorKind k);

// The tag an action's error carries.
struct ExecKindDetail : base::ErrorDetail {
  explicit ExecKindDetail(ExecErrorKind k) : kind(k) {}
  ExecErrorKind kind;
};

// A new error of the given kind.
base::Error execError(ExecErrorKind kind, std::string message);

template <class... Args>
base::Error invalidExec(fmt::format_string<Args...> f, Args&&... args) {
  return execError(ExecErrorKind::Invalid, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
base::Error failedExec(fmt::format_string<Args...> f, Args&&... args) {
  return execError(ExecErrorKind::Failed, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
base::Error timeoutExec(fmt::format_string<Args...> f, Args&&... args) {
  return execError(ExecErrorKind::Timeout, fmt::format(f, std::forward<Args>(args)...));
}

// The kind of err: a whole script's error first, then the first tag in its chain;
// "failed" when nothing is tagged.
ExecErrorKind KindOf(const base::Error& err);

// The outcome of a whole script.
struct ExecResult {
  int Completed = 0;  // actions finished without error, a final "quit" included
  bool ShutdownRequested = false;
};

// The error of a whole script: its message is `command <Index> "<Command>": <cause>` and
// its cause is Err.
struct ExecError : base::ErrorDetail {
  ExecErrorKind Kind = ExecErrorKind::Failed;
  int Index = 0;  // 1-based among the script's non-empty actions
  std::string Command;
  std::string Action;
  base::Error Err;
};

base::Error NewExecError(ExecError e);

}  // namespace zuv::app
