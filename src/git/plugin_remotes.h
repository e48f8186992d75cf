// The hosts a plugin's git run would reach: every address its arguments and the
// configuration lead to (remote names, groups, the default remote, rewritten by
// url.<base>.insteadOf), read by git's own rules for telling addresses apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/guard.h"
#include "git/plugin_args.h"

namespace zuv::git::pluginremotes {

struct Target {
  enum class Kind { Local, Network, Helper };
  Kind kind = Kind::Local;
  RemoteHost host;     // Network
  std::string helper;  // Helper: the transport named before "::" or as an unknown scheme
  std::string path;    // Local: the path, without "file://"
};

// Local covers the paths and file:// addresses the protocol settings refuse anyway.
Target Classify(std::string_view address);

// The address after the longest url.<base>.<var> prefix ("insteadof", "pushinsteadof").
std::string Rewrite(std::string_view address, const std::vector<ConfigEntry>& config, std::string_view var);

// Whether the configuration names a promisor remote, which any read may fetch from.
bool HasPromisor(const std::vector<ConfigEntry>& config);

// Nil when every address the run would reach is a host the grants allow; commonDir
// ("" when there is no repository) holds the remotes older git wrote as files. With
// LocalRemotes, a path (taken from cwd) must lie inside the file grants too.
base::Error Check(const pluginargs::Plan& plan, const std::vector<ConfigEntry>& config, const std::string& commonDir,
                  const PluginGrants& grants, const std::string& cwd = "");

}  // namespace zuv::git::pluginremotes
