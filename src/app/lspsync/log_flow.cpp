/*
 * Holds each server to a rate with a token bucket and hands the lines it keeps to the UI loop in
 * batches. Add puts a line in waiting_ or counts it as dropped, then postLocked queues a step
 * unless posted_ shows one on its way. The step takes the whole batch, appends the notes that are
 * due and delivers it. A timer can bring a note out when no further line does. The buckets, the
 * batch and both flags of progress are shared under mu_.
 */
#include "app/lspsync/log_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::app {

std::shared_ptr<ServerLogFlow> ServerLogFlow::Make(std::shared_ptr<asynctask::Clock> clock, Post post, Deliver deliver,
                                                   Limits limits) {
  return std::shared_ptr<ServerLogFlow>(
      new ServerLogFlow(std::move(clock), std::move(post), std::move(deliver), limits));
}

ServerLogFlow::ServerLogFlow(std::shared_ptr<asynctask::Clock> clock, Post post, Deliver deliver, Limits limits)
    : clock_(std::move(clock)), post_(std::move(post)), deliver_(std::move(deliver)), limits_(limits) {}

ServerLogFlow::~ServerLogFlow() {
  if (noteTimer_) noteTimer_->Stop();
}

std::string ServerLogFlow::DroppedNote(uint64_t lines) {
  return i18n::Format("output.linesLeftOut", {{"count", std::to_string(lines)}});
}

void ServerLogFlow::Add(const std::string& server, const std::string& level, std::string_view text) {
  const auto now = clock_->Now();
  std::unique_lock<std::mutex> lock(mu_);
  Server& s = servers_[server];
  const auto burst = static_cast<double>(limits_.Burst);
  if (!s.seen) {
    s.seen = true;
    s.tokens = burst;
  } else {
    const std::chrono::duration<double> elapsed = now - s.refilled;
    // At 10 per second, 500 ms adds 5 tokens, capped at the burst. The time was read before the
    // lock, so another thread may have stored a later one; the max keeps that from taking tokens
    // away.
    s.tokens = std::min(burst, s.tokens + std::max(0.0, elapsed.count()) * limits_.PerSecond);
  }
  s.refilled = now;
  // The second test bounds the batch over all servers, so a server with tokens left still loses
  // lines while the loop is behind.
  if (s.tokens >= 1 && waiting_.size() < limits_.Burst) {
    s.tokens -= 1;
    waiting_.push_back({server, level, base::CutText(text, limits_.MaxLineBytes)});
    postLocked(lock);
    return;
  }
  ++s.dropped;
  if (!s.everNoted || now - s.noted >= limits_.NoteEvery) {
    postLocked(lock);
    return;
  }
  if (noteTimer_) return;
  std::weak_ptr<ServerLogFlow> weak = weak_from_this();
  // Waits out the rest of the interval: noted at 0 and dropped at 500 ms, with NoteEvery at 1000
  // ms, gives 500 ms.
  noteTimer_ = clock_->AfterFunc(s.noted + limits_.NoteEvery - now, [weak] {
    auto self = weak.lock();
    if (!self) return;
    std::unique_lock<std::mutex> l(self->mu_);
    self->noteTimer_.reset();
    self->postLocked(l);
  });
}

void ServerLogFlow::postLocked(std::unique_lock<std::mutex>& lock) {
  if (posted_) return;
  posted_ = true;
  // post_ runs unlocked, since a post that ran the step at once would lock mu_ again.
  lock.unlock();
  std::weak_ptr<ServerLogFlow> weak = weak_from_this();
  if (post_ && post_([weak] {
        if (auto self = weak.lock()) self->step();
      }))
    return;
  // Nobody takes the lines any more: drop them rather than hold them.
  lock.lock();
  posted_ = false;
  waiting_.clear();
  lock.unlock();
}

void ServerLogFlow::step() {
  std::vector<Line> lines;
  {
    std::lock_guard<std::mutex> lock(mu_);
    posted_ = false;
    lines.swap(waiting_);
    const auto now = clock_->Now();
    for (auto& [name, s] : servers_) {
      if (s.dropped == 0) continue;
      if (s.everNoted && now - s.noted < limits_.NoteEvery) continue;
      lines.push_back({name, "warn", DroppedNote(s.dropped)});
      s.dropped = 0;
      s.noted = now;
      s.everNoted = true;
    }
  }
  if (!lines.empty() && deliver_) deliver_(std::move(lines));
}

}  // namespace zuv::app
