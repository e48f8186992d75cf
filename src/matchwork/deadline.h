// Search deadlines against one coarse process-wide clock: a background worker advances a
// tick counter every 100 ms while some search has a deadline, and searches compare
// against that counter instead of reading the system clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace zuv::matchwork {

// Ticks of 2^20 ns since the clock's start.
using fasttime = int64_t;

inline constexpr std::chrono::nanoseconds kMaxTimeout = std::chrono::nanoseconds::max();
inline constexpr int64_t kClockPeriodNs = 100'000'000;
inline constexpr fasttime kClockKeepAlive = 953;

// The deadline of a search that starts now with time-out d.
fasttime makeDeadline(std::chrono::nanoseconds d);
// Keeps the clock running until at least `end` plus the keep-alive.
void extendClock(fasttime end);
// The clock's current tick (one atomic read; the system clock's while no worker could
// start).
fasttime currentTick();
// Whether the clock has reached t.
inline bool reached(fasttime t) { return currentTick() >= t; }
// Whether a clock worker exists now (for tests).
bool clockRunning();

}  // namespace zuv::matchwork
