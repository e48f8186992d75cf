/*
 * Asks the terminal for its colours, one code after another, on a worker, and gathers the replies
 * in a map that other threads can copy meanwhile. Request starts a pass or, during one, marks that
 * another is wanted; capture loops until no mark is left and then settles the status. The mutex
 * guards the map, the status and the flags, but is not held while a reply is awaited. Close
 * cancels the context, which wakes the worker, and then joins it.
 */
#include "app/shell/host_palette.h"

#include <mutex>

namespace zuv::app {
namespace {

class OSCQuerier : public TerminalColorQuerier {
 public:
  explicit OSCQuerier(std::shared_ptr<term::OSCReader> r) : reader_(std::move(r)) {}
  std::shared_ptr<term::OSCReplyQueue> Query(const std::string& code, std::chrono::nanoseconds timeout) override {
    return reader_->Query(code, timeout);
  }

 private:
  std::shared_ptr<term::OSCReader> reader_;
};

}  // namespace

std::shared_ptr<TerminalColorQuerier> NewOSCQuerier(std::shared_ptr<term::OSCReader> reader) {
  if (!reader) return nullptr;
  return std::make_shared<OSCQuerier>(std::move(reader));
}

const std::vector<std::string>& TerminalPalette::Codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> c = {"10", "11", "12", "17"};
    for (int i = 0; i < 16; ++i) c.push_back("4;" + std::to_string(i));
    return c;
  }();
  return codes;
}

TerminalPalette::TerminalPalette(std::shared_ptr<TerminalColorQuerier> q) : osc(std::move(q)) {
  auto [c, h] = base::WithCancel(base::Context::Background());
  ctx = c;
  cancel = std::move(h);
}

TerminalPalette::~TerminalPalette() { Close(); }

std::shared_ptr<TerminalPalette> NewTerminalPalette(std::shared_ptr<TerminalColorQuerier> osc) {
  return std::make_shared<TerminalPalette>(std::move(osc));
}

// The caller holds mu exclusively. With 20 codes, no colour gives "unavailable", 1 to 19 give
// "partial" and 20 give "complete".
void TerminalPalette::settle() {
  status = colors.empty() ? "unavailable" : colors.size() == Codes().size() ? "complete" : "partial";
  pending = false;
}

void TerminalPalette::Request() {
  std::unique_lock lock(mu);
  if (closed || !osc) return;
  if (pending) {
    // A flag and not a count, so several requests during one pass lead to a single extra pass.
    queued = true;
    return;
  }
  pending = true;
  status = "pending";
  colors.clear();
  workers.Go([this] { capture(); });
}

std::pair<std::string, std::map<std::string, std::string>> TerminalPalette::Snapshot() {
  std::shared_lock lock(mu);
  return {status, colors};
}

void TerminalPalette::Close() {
  {
    std::unique_lock lock(mu);
    if (!closed) {
      closed = true;
      pending = false;
      queued = false;
      cancel.Cancel();
      settle();
    }
  }
  // Waits with mu released, because the worker takes mu to store a reply and would otherwise never
  // finish.
  workers.Wait();
}

void TerminalPalette::capture() {
  for (;;) {
    for (const auto& code : Codes()) {
      if (ctx.Done()) return;
      auto q = osc->Query(code, kQueryTimeout);
      if (!q) continue;
      // The cancellation answers a waiting query, so one wait covers both.
      ctx.AfterDone([q, code] { q->Deliver(term::OSCReply{code, "", base::Error::New("context canceled")}); });
      term::OSCReply r = q->Wait();
      if (ctx.Done()) return;
      std::unique_lock lock(mu);
      if (closed) return;
      // A failed code gets no entry, which keeps the map below full size and the final status
      // short of "complete".
      if (r.Err) continue;
      colors[code] = r.Payload;
    }
    std::unique_lock lock(mu);
    if (closed) return;
    if (queued) {
      queued = false;
      colors.clear();
      continue;
    }
    settle();
    return;
  }
}

}  // namespace zuv::app
