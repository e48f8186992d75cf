#include "base/termination_hold.h"

#include <signal.h>

#include <atomic>

namespace zuv::base {
namespace {

// Sequentially consistent on purpose: a handler that records its signal and then sees
// no hold left races with the last hold's end, and one of the two must raise it.
std::atomic<int> g_holds{0};
std::atomic<int> g_kept{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

}  // namespace

TerminationHold::TerminationHold() { g_holds.fetch_add(1); }

TerminationHold::~TerminationHold() {
  if (g_holds.fetch_sub(1) != 1) return;
  if (int sig = g_kept.exchange(0)) ::raise(sig);
}

bool DeferTermination(int sig) {
  if (sig != SIGTERM && sig != SIGHUP) return false;
  g_kept.store(sig);
  return g_holds.load() > 0;
}

}  // namespace zuv::base
