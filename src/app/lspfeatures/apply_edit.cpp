#include "app/lspfeatures/apply_edit.h"

namespace zuv::app {

namespace {

lsp::ApplyWorkspaceEditResult refused(std::string reason) { return {false, std::move(reason)}; }

constexpr const char* kLoopEnded = "the event loop has ended";

}  // namespace

lsp::ApplyWorkspaceEditResult awaitApplyEdit(const std::function<base::Error(std::any)>& post,
                                             lsp::WorkspaceEdit edit, std::chrono::nanoseconds wait,
                                             const base::Context& loopDone) {
  if (loopDone.Done()) return refused(kLoopEnded);
  auto lc = std::make_shared<RequestLifecycle<lsp::ApplyWorkspaceEditResult>>();
  if (!post) return refused(kLoopEnded);
  if (auto err = post(std::any(LSPApplyEditRequest{std::move(edit), lc}))) return refused(err.message());

  // The end of the loop wakes the wait; the child context is cancelled afterwards so
  // nothing stays registered on the long-lived one.
  auto [ctx, cancel] = base::WithCancel(loopDone);
  std::weak_ptr<RequestLifecycle<lsp::ApplyWorkspaceEditResult>> weak = lc;
  ctx.AfterDone([weak] {
    if (auto l = weak.lock()) l->Notify();
  });
  auto until = std::chrono::steady_clock::now() + wait;
  auto got = lc->WaitDone(until, [&loopDone] { return loopDone.Done(); });
  cancel();
  if (got) return *got;
  if (lc->Abandon()) return refused(loopDone.Done() ? kLoopEnded : kApplyEditTimedOut);
  // The loop took it: its answer follows the edit, however long that takes.
  return *lc->WaitDone(std::nullopt, nullptr);
}

bool answerApplyEdit(const LSPApplyEditRequest& req,
                     const std::function<lsp::ApplyWorkspaceEditResult(const lsp::WorkspaceEdit&)>& apply) {
  if (!req.Lifecycle || !req.Lifecycle->Claim()) return false;
  req.Lifecycle->Reply(apply(req.Edit));
  return true;
}

}  // namespace zuv::app
