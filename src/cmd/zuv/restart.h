// Running the program again after a self-update: which executable, and the exec.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::cmd::zuv {

// How the program was installed: 0 a plain file, 1 and 2 package managers that put
// their own copy on the search path.
using InstallKind = int;

struct RestartTarget {
  std::string launcher;  // absolute path of the program as launched
  std::string pathCopy;  // absolute path of "zuv" on the search path, or empty

  // The executable to run again, symbolic links resolved.
  base::Result<std::string> path(InstallKind kind) const;
  // Replaces the process with that executable, the same arguments and environment.
  // Returns only on failure: exit status 1 and the error.
  std::pair<int, base::Error> restart(InstallKind kind, const std::vector<std::string>& args) const;
};

// arg0 holding a slash is taken as it stands, else looked up on the absolute entries
// of the search path; made absolute. Falls back to the running executable's path.
base::Result<std::string> absoluteLauncher(const std::string& arg0);
base::Result<RestartTarget> captureRestartTarget(const std::string& arg0);

}  // namespace zuv::cmd::zuv
