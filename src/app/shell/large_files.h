// Open files that changed on disk but were too large to reload on their own.
#pragma once

#include <set>
#include <string>

namespace zuv::app {

struct largeFileState {
  std::set<std::string> stale;  // their paths; the status bar offers "Reload" for them
};

}  // namespace zuv::app
