// What the exec module's socket servers share in their accept loops.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace zuv::app {

// What one accept on a non-blocking listener came to.
enum class AcceptStep {
  kAccepted,  // fd holds the connection
  kAgain,     // interrupted or the peer left already: try the next
  kDrained,   // nothing more is waiting
  kOutOfFds,  // no descriptor or memory for it: wait before the next try
  kFailed,    // the listener is broken; errno says why
};

// Accepts one connection, close-on-exec and non-blocking.
inline AcceptStep AcceptOne(int listener, int& fd) {
  fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) return AcceptStep::kAccepted;
  if (errno == EINTR || errno == ECONNABORTED) return AcceptStep::kAgain;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptStep::kDrained;
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return AcceptStep::kOutOfFds;
  return AcceptStep::kFailed;
}

// The poll time-out that wakes at wake, rounded up to whole milliseconds; -1 for never.
inline int PollTimeoutUntil(std::chrono::steady_clock::time_point wake, std::chrono::steady_clock::time_point now) {
  if (wake == std::chrono::steady_clock::time_point::max()) return -1;
  return static_cast<int>(
      std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(), 0, INT_MAX));
}

}  // namespace zuv::app
