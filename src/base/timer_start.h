#pragma once

#include "base/error.h"

namespace zuv::base {

// Starts the process-wide timer service if it is not running, as its first use would;
// a worker the system cannot start is the error, where that first use would throw.
Error TryDefaultTimers();

}  // namespace zuv::base
