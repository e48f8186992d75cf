// What the workspace search panel asks of the application: the texts held in memory it
// searches besides the files, and opening a hit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/panels/search_source.h"

namespace zuv::app {

class App;

// Every open diff tab, then every pull-request file diff that has no tab of its own
// (named path + " (diff)").
std::vector<ui::DiffSearchSource> DiffSearchSources(App& app);

// The search commands and the find bars' seams of the application (hooks.scheduleFindRefresh,
// newFindBarWidget).
void registerSearchCommands(App& app);

// Opens a hit: a name ending in " (diff)" is a diff (its tab, else the pull request's
// file diff), scrolled to the line with the query marked on both sides; anything else
// is a file, with the cursor on the hit's byte column. The editor gets the focus.
void NavigateToSearchMatch(App& app, const std::string& path, int64_t line, int64_t colStart);

}  // namespace zuv::app
