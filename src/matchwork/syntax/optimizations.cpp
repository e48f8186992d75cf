/*
 * Keeps the test switch in a per-thread flag that each guard saves and puts back, so guards nest.
 */
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork::syntax {
namespace {
thread_local bool t_off = false;
}

bool OptimizationsOff() { return t_off; }

NoOptimizations::NoOptimizations() : previous_(t_off) { t_off = true; }
NoOptimizations::~NoOptimizations() { t_off = previous_; }

}  // namespace zuv::matchwork::syntax
