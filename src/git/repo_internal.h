// Shared by the repository adapter's files: reading one side of a change.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "scm/scm.h"

namespace zuv::git {

struct ContentRead {
  scm::FileContent content;
  base::Error err;
};

// A submodule entry (mode "160000") reads as "Subproject commit <id>\n"; anything else
// runs `read`, the side existing exactly when it succeeds.
ContentRead ReadChangeContent(const std::string& mode, const std::string& object,
                              const std::function<base::Result<std::string>()>& read);

}  // namespace zuv::git
