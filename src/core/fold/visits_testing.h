// How many ranges the containing-fold lookups have looked at: a key must not walk them all.
#pragma once

#include <cstdint>

namespace zuv::fold {

uint64_t RangesVisitedForTesting();

}  // namespace zuv::fold
