// A plugin's grants as the git guard asks them: its file access, with the places no
// plugin writes counted inside the folders git works through, and its URL check.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "git/guard.h"
#include "plugin/host.h"

namespace zuv::app {

// Refuses every path and host when the run carries no grants.
git::PluginGrants gitGrants(const plugin::RunGrants* grants);

// The folders a plugin's git run may write files in, and when it started: afterwards
// every folder there that git takes as a repository and that changed since is made
// one no more.
struct PlantWatch {
  std::vector<std::string> trees;
  timespec since{};
};
PlantWatch WatchForPlantedRepositories(std::vector<std::string> trees);

// Removes the HEAD of each git folder the run put together (git then takes the folder
// as one no more: a program its configuration or hooks name would run in the user's
// own git there), and says which. Nil when there is none.
base::Error UndoPlantedRepositories(const PlantWatch& watch);

}  // namespace zuv::app
