// Shell integration: bash started with a small script that marks prompts with OSC 133.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zuv::terminal {

// The bash integration script written to the user's cache folder.
std::string_view BashIntegrationScript();

// For bash without arguments: the same shell with "--rcfile" and the script's path;
// anything else, or any failure, comes back unchanged.
std::pair<std::string, std::vector<std::string>> IntegrateShell(std::string shell,
                                                                 std::vector<std::string> args);

// Writes content to folder/name atomically unless it already holds exactly that.
// The folder must be a real folder owned by this user that nobody else can write;
// otherwise nothing is read or written and an error comes back.
base::Result<std::string> writeIntegration(const std::string& folder, const std::string& name,
                                           std::string_view content);

}  // namespace zuv::terminal
