// The places a plugin's git run works in, found the way git will find them (its folder
// after each -C, the repository it discovers, the submodules it may enter), and their
// check against the plugin's file grants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "git/guard.h"
#include "git/plugin_args.h"

namespace zuv::git::pluginrun {

// The absolute form of path against dir: the longest part that exists with its links
// resolved, the rest as written.
std::string Resolve(const std::string& dir, std::string_view path);

// The folder holding a git folder: its path up to the first ".git" element.
std::string Owner(const std::string& gitDir);

// The run's folder: dir ("" for ours) after each -C.
base::Result<std::string> WorkingFolder(const std::string& dir, const std::vector<std::string>& chdirs);

struct Repository {
  std::string gitDir, commonDir;
  std::string top;  // "" for a bare repository
  bool found() const { return !gitDir.empty(); }
};

// The repository a run with these global options finds; none when git finds none.
base::Result<Repository> Discover(const base::Context& ctx, const std::string& program,
                                  const std::vector<std::string>& globals, const std::string& dir,
                                  std::vector<std::string> env);

// Nil when the folder the run works in, its repository and every file it is given lie
// inside the grants.
base::Error CheckFiles(const pluginargs::Plan& plan, const std::string& cwd, const Repository& repo,
                       const PluginGrants& grants);

// The folders whose files a run may write, created, removed or renamed: its work tree,
// or where it makes one. git writes any tree it is given there, so a folder its own
// test takes as a repository (HEAD, objects, refs) may appear.
std::vector<std::string> WrittenTrees(const pluginargs::Plan& plan, const std::string& cwd,
                                      const Repository& repo);

// Nil unless the rebase under way, which the run goes on with, would run a command its
// list names (a downloaded folder may hold one).
base::Error CheckRebaseList(const Repository& repo);

// The configuration of every submodule (and theirs in turn) with a working tree, which
// git reads when it looks into them; their git folders must be readable under grants.
base::Result<std::vector<ConfigEntry>> SubmoduleConfigs(const base::Context& ctx, const std::string& program,
                                                        const std::vector<std::string>& globals,
                                                        const std::string& dir, const std::vector<std::string>& env,
                                                        const std::string& top, const PluginGrants* grants);

}  // namespace zuv::git::pluginrun
