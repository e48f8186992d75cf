// Opening a file below a directory handle so that no path element, link or ".." can
// lead out of it. A path checked by name and then opened by name again can be swapped
// for a link in between; opening beneath a handle of the allowed folder cannot.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace zuv::base {

// Opens rel (relative, "" meaning dir itself) below dir with open(2) flags and mode.
// With followLinks, links that stay below dir are followed; anything leaving it,
// absolute links and /proc's magic links included, fails with EXDEV or ELOOP. Without
// it (and where the kernel lacks the confined open) no element may be a link (ELOOP).
// Failures read "open <rel>: <reason>" and carry the errno.
Result<UniqueFd> OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode = 0, bool followLinks = true);

// Forces the element-by-element walk, for tests of the fallback.
void SetOpenBeneathWalkForTesting(bool on);

}  // namespace zuv::base
