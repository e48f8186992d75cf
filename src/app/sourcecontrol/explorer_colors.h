// The explorer's git colours: every changed file and each folder above it up to its
// repository root, with the strongest change style below it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/sourcecontrol/repository_records.h"
#include "term/style.h"

namespace zuv::app {

std::map<std::string, term::Style> explorerGitStyles(const std::vector<changesGroup>& groups);
void addExplorerGitStyle(std::map<std::string, term::Style>& styles, const std::string& root,
                         const scm::Change& change);

}  // namespace zuv::app
