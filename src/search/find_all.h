// Every match of a search in a given set of files, without the panel's limits: what a
// replace across the workspace works from.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "search/search.h"

namespace zuv::search {

// Matches by file path (absolute, cleaned), each list in the order rg printed them.
using MatchesByPath = std::map<std::string, std::vector<Match>>;

// How the rg program is found; unset means the program search path.
using LookPathFn = std::function<base::Result<std::string>(std::string_view name)>;

// The most path bytes one rg run is given, so its command line stays short.
inline constexpr size_t kBatchBytes = 8000;

// The paths cut into runs of at most kBatchBytes bytes, in order; a longer path runs
// alone.
std::vector<std::vector<std::string>> BatchPaths(const std::vector<std::string>& paths);

// Runs rg over the paths one batch after another. An empty query or no paths find
// nothing without looking rg up. Any failure (rg missing or failing, a line over 1 MiB,
// ctx cancelled) drops everything found so far and returns the error; a batch where rg
// found nothing (exit status 1) is no failure.
base::Result<MatchesByPath> FindAllMatches(const base::Context& ctx, const Options& options,
                                           const std::vector<std::string>& paths,
                                           const LookPathFn& lookPath = {});

}  // namespace zuv::search
