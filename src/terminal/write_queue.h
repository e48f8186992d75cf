// Bytes waiting to reach the program in one order: what the user typed or pasted and
// the emulator's replies. Nothing ever blocks on a program that does not read; replies
// are capped so a program flooding requests cannot grow the queue without end.
// Not thread-safe: the session guards it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace zuv::terminal {

class WriteQueue {
 public:
  static constexpr size_t kMaxReplyBytes = 64 * 1024;

  // Typed and pasted bytes are always kept.
  void Append(std::string_view data) { push(data, false); }
  // A reply is dropped (false) when the replies waiting and it would exceed the cap.
  bool AppendReply(std::string_view data);

  bool Empty() const { return bytes_ == 0; }
  size_t Bytes() const { return bytes_; }
  size_t ReplyBytes() const { return replyBytes_; }

  // Hands bytes from the front to `write` (which behaves like write(2)) until it takes
  // less than offered or fails. Returns the errno of a failure other than EAGAIN or
  // EINTR, else 0.
  int Flush(const std::function<ssize_t(const char*, size_t)>& write);
  void Clear();

 private:
  struct Chunk {
    std::string data;
    size_t off = 0;
    bool reply = false;
  };
  void push(std::string_view data, bool reply);

  std::deque<Chunk> chunks_;
  size_t bytes_ = 0, replyBytes_ = 0;
};

}  // namespace zuv::terminal
