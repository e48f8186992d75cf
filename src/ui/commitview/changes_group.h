// The public copy of one Changes-panel group that openers, menus and commands receive:
// a repository's staged and unstaged files, or a fetched pull request's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "git/status.h"

namespace zuv::ui {

struct ChangesGroup {
  std::string Dir;
  std::string Name;
  std::vector<git::FileStatus> Staged;
  std::vector<git::FileStatus> Unstaged;
  bool IsPR = false;
  std::string PRURL, PRBody;
  std::map<std::string, std::string> PRDiffs;  // path → unified diff
  std::string PROwner, PRRepo, PRBaseSHA, PRHeadSHA;
};

}  // namespace zuv::ui
