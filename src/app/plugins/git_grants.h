// A plugin's grants as the git guard asks them: its file access, with the places no
// plugin writes counted inside the folders git works through, and its URL check.
#pragma once

#include "git/guard.h"
#include "plugin/host.h"

namespace zuv::app {

// Refuses every path and host when the run carries no grants.
git::PluginGrants gitGrants(const plugin::RunGrants* grants);

}  // namespace zuv::app
