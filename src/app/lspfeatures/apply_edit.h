// A language server's own edit request crosses from the connection's worker to the
// UI loop: the worker posts it and waits a bounded time; the loop applies it only when
// it claims the request before the worker gave up, so a late edit is never applied.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>

#include "app/shell/request_lifecycle.h"
#include "base/context.h"
#include "base/error.h"
#include "lsp/protocol.h"

namespace zuv::app {

struct LSPApplyEditRequest {
  lsp::WorkspaceEdit Edit;
  // The state and the one-slot answer, shared with the waiting worker.
  std::shared_ptr<RequestLifecycle<lsp::ApplyWorkspaceEditResult>> Lifecycle;
};

inline constexpr const char* kApplyEditTimedOut = "timed out waiting to apply workspace edit";

// The waiting half, on the connection's worker: posts the request and waits for the
// answer, at most `wait` unless the loop took it, and not at all once `loopDone` is
// done (the loop will never take it then).
lsp::ApplyWorkspaceEditResult awaitApplyEdit(const std::function<base::Error(std::any)>& post,
                                             lsp::WorkspaceEdit edit, std::chrono::nanoseconds wait,
                                             const base::Context& loopDone);

// The loop's half: claims the request and answers it with apply's result; false when
// the waiter had given up (nothing is applied then).
bool answerApplyEdit(const LSPApplyEditRequest& req,
                     const std::function<lsp::ApplyWorkspaceEditResult(const lsp::WorkspaceEdit&)>& apply);

}  // namespace zuv::app
