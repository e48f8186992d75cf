/*
 * Attaches a kind to an error as a detail when the error is made, and later recovers it by
 * searching for that detail, so callers never have to parse message text.
 */
#include "app/exec/exec_error.h"

#include <memory>

#include "base/text.h"

namespace zuv::app {

std::string_view ExecErrorKindName(ExecErrorKind k) {
  switch (k) {
    case ExecErrorKind::Invalid:
      return "invalid";
    case ExecErrorKind::Timeout:
      return "timeout";
    case ExecErrorKind::Failed:
      break;
  }
  return "failed";
}

base::Error execError(ExecErrorKind kind, std::string message) {
  return base::Error::WithDetail(std::move(message), std::make_shared<ExecKindDetail>(kind));
}

ExecErrorKind KindOf(const base::Error& err) {
  if (auto* e = err.As<ExecError>()) return e->Kind;
  if (auto* d = err.As<ExecKindDetail>()) return d->kind;
  return ExecErrorKind::Failed;
}

base::Error NewExecError(ExecError e) {
  std::string msg = fmt::format("command {} {}: {}", e.Index, base::Quote(e.Command), e.Err);
  // Copied before e is moved into the detail below, since the arguments of one call have no fixed
  // order and e.Err might already be empty.
  base::Error cause = e.Err;
  return base::Error::WithDetail(std::move(msg), std::make_shared<ExecError>(std::move(e)), std::move(cause));
}

}  // namespace zuv::app
