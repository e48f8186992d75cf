/*
 * Keeps waiting bytes in chunks: push adds at the back, Flush sends from the front, and both
 * adjust the totals that AppendReply checks the cap against.
 */
#include "terminal/write_queue.h"

#include <errno.h>

namespace zuv::terminal {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

bool WriteQueue::AppendReply(std::string_view data) {
  // With 65,530 reply bytes waiting, a 6-byte reply still fits; a 7-byte one is refused whole,
  // never cut.
  if (replyBytes_ + data.size() > kMaxReplyBytes) return false;
  push(data, true);
  return true;
}

void WriteQueue::push(std::string_view data, bool reply) {
  if (data.empty()) return;
  // Small writes (keys, replies) join the last chunk of the same kind.
  if (!chunks_.empty() && chunks_.back().reply == reply && chunks_.back().data.size() < kChunk) {
    chunks_.back().data.append(data);
  } else {
    chunks_.push_back(Chunk{std::string(data), 0, reply});
  }
  bytes_ += data.size();
  if (reply) replyBytes_ += data.size();
}

int WriteQueue::Flush(const std::function<ssize_t(const char*, size_t)>& write) {
  while (!chunks_.empty()) {
    Chunk& c = chunks_.front();
    size_t left = c.data.size() - c.off;
    ssize_t n = write(c.data.data() + c.off, left);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : errno;
    size_t took = static_cast<size_t>(n);
    c.off += took;
    bytes_ -= took;
    if (c.reply) replyBytes_ -= took;
    if (c.off == c.data.size()) chunks_.pop_front();
    // Compares the copies, as pop_front may have destroyed c. A short write means no more room for
    // now.
    if (took < left) return 0;
  }
  return 0;
}

void WriteQueue::Clear() {
  chunks_.clear();
  bytes_ = replyBytes_ = 0;
}

}  // namespace zuv::terminal
