// The command line of a plugin's git run as git will read it: the global options, the
// subcommand and its options by their full names, and what the rest names (files it
// reads or writes, remotes it reaches). Anything not listed for a subcommand is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::git::pluginargs {

struct PathUse {
  std::string path;  // as given, relative to the folder the run works in
  size_t index = 0;  // its argument
  bool write = false;
  bool tree = false;  // a folder whose whole content is read or written
};

// A remote's name or an address, as an argument or option gave it.
struct RemoteUse {
  std::string text;
  size_t index = 0;
  bool group = false;  // may name a group of remotes ("remotes.<name>")
};

struct Plan {
  size_t sub = 0;  // the subcommand's argument
  std::string command;
  std::vector<std::string> chdirs;  // the -C folders in order
  std::string gitDir, workTree;
  bool hasGitDir = false, hasWorkTree = false;
  // The first of --git-dir, --work-tree and --bare, SIZE_MAX for none.
  size_t placedAt = SIZE_MAX;
  bool write = false;        // writes the repository (else reads it)
  bool repository = true;    // works in the repository it finds (init and clone make one)
  bool cwdWrite = false;     // writes into the folder it works in
  bool workArea = false;     // outside a repository, writes files under that folder
  bool submodules = false;   // may look into the working trees of submodules
  std::vector<PathUse> paths;
  // diff's two arguments, which are files to compare when either lies outside the
  // repository or there is none.
  std::vector<PathUse> comparedFiles;
  bool noIndex = false;  // diff --no-index: they are files in any case
  bool network = false;
  std::vector<RemoteUse> remotes;
  bool defaultRemote = false;  // the remote git picks when none is named
  bool allRemotes = false;
  bool push = false;
  bool resumesRebase = false;  // goes on with the rebase under way
  std::vector<std::string> insert;  // options placed right after the subcommand
};

base::Result<Plan> Parse(const std::vector<std::string>& args);

}  // namespace zuv::git::pluginargs
