// Keeping git from starting programs that nobody chose to run: the settings placed
// before the editor's own reads (a downloaded folder's configuration may name filter
// drivers, a file-system monitor or hooks) and what a plugin's git run gets (its
// arguments checked, its configuration neutralised, its environment fixed, and its
// folders and hosts kept inside the plugin's other grants).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::git {

// One entry of "git config --list -z": the key as git prints it (section and variable
// lower-cased, a subsection as written) and its value, absent for a bare boolean.
struct ConfigEntry {
  std::string Key;
  std::string Value;
  bool HasValue = false;
};
std::vector<ConfigEntry> ParseConfigList(std::string_view out);

// The index of the subcommand in a git command line: the first argument after the
// global options ("-C dir", "--git-dir=x", ...); args.size() when there is none.
size_t SubcommandIndex(const std::vector<std::string>& args);

// The configuration a git run with these global options, in dir ("" for ours) and
// with these environment additions would read. A failure is the run's own, as a
// cancelled read's caller reports it.
base::Result<std::vector<ConfigEntry>> ReadConfig(const base::Context& ctx, const std::string& program,
                                                  std::vector<std::string> globals, const std::string& dir,
                                                  std::vector<std::string> env);

// The same read of dir started now on a thread of its own, so that the editor's start
// runs beside it; the first TakePrefetchedConfig of that folder takes its answer, later
// reads read again. A later call for the folder replaces it; without a thread to spare
// nothing starts.
void PrefetchConfig(const std::string& dir, const std::string& program = "git");
// The answer of the read PrefetchConfig started for dir, once; none when none was
// started, it was taken, or it started maxAge ago or longer (a start that slow reads
// again). Waits for it; ctx's end ends the read.
std::optional<base::Result<std::vector<ConfigEntry>>> TakePrefetchedConfig(
    const base::Context& ctx, const std::string& dir, std::chrono::nanoseconds maxAge = std::chrono::seconds(2));

// "-c" settings of every read the editor runs on its own: no file-system monitor, no
// hooks (an index refresh runs one), no transport (a partial clone fetches missing
// objects through one) and no signature checks.
const std::vector<std::string>& ReadSettings();

// Whether a read with this subcommand converts working-tree files, so that the filter
// drivers of the configuration would run.
bool ReadConvertsFiles(std::string_view subcommand);

// "-c" settings giving every filter driver the entries define empty commands and no
// requirement, so no clean, smudge or process program runs and none is missed. A
// driver whose name holds "=" cannot be named on the command line: an error.
base::Result<std::vector<std::string>> FilterDriverSettings(const std::vector<ConfigEntry>& entries);

// A plugin's git run: nil when the arguments are acceptable, else why not. Only the
// subcommands of everyday repository work run (an alias or a command-running
// subcommand would start anything), each with the options listed for it by their full
// names (git takes any unambiguous abbreviation, so a listed name is the only safe
// spelling), and git config only reads.
base::Error CheckPluginArgs(const std::vector<std::string>& args);

// A host a run would reach, as its address names it.
struct RemoteHost {
  std::string Scheme;    // "https", "http", "ssh" or "git"
  std::string Host;      // without brackets
  std::string Port;      // as written; the scheme's own for ssh and git when none is
  std::string HostPart;  // host and port as written
};

// What a plugin's git run may reach, as its other grants say: each check takes an
// absolute path with its links resolved (or a host) and gives the refusal, nil when
// allowed. The tree checks also cover everything beneath the folder (a work tree or a
// git folder, which git may read or write anywhere in).
struct PluginGrants {
  std::function<base::Error(const std::string& path)> Read, Write, ReadTree, WriteTree;
  std::function<base::Error(const RemoteHost& host)> Reach;
  // A run that may reach repositories by their paths (the editor's own runs allow the
  // file transport) must find them inside the file grants: read to fetch, written to push.
  bool LocalRemotes = false;
};

// The environment entries of a plugin's git run, applied after the plugin's own.
std::vector<std::string> PluginEnv();

// The same checks for a run git makes as it stands (the editor's own run that a plugin
// set off): nil when the arguments, the folder, the repository and the hosts are inside
// the grants. Runs git to find the repository and read its configuration, nothing else.
// trees, when given, gets the folders whose files the run may write (as PluginRun's).
base::Error CheckRunInGrants(const base::Context& ctx, const std::string& program,
                             const std::vector<std::string>& args, const std::string& dir,
                             const PluginGrants& grants, std::vector<std::string>* trees = nullptr);

struct PluginRun {
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  // With grants: the folders whose files the run may write (a work tree, a clone's
  // folder), to be looked over afterwards for git folders it put together there.
  std::vector<std::string> Trees;
};

// A plugin's git run made safe: the arguments checked, the configuration the run would
// see read (its submodules' too), and settings placed before the arguments that turn
// off whatever in it starts programs. With grants, the folder it works in, the
// repository it finds, every path it is given and every host it would reach must lie
// inside them (reading subcommands need the read grant, the others the write grant),
// and it reaches hosts only over https, http, ssh and git; without, it is the
// editor's own run for a folder it manages. env holds the plugin's own entries; dir is
// the run's folder ("" for ours).
base::Result<PluginRun> PreparePluginRun(const base::Context& ctx, const std::string& program,
                                         const std::vector<std::string>& args, std::vector<std::string> env,
                                         const std::string& dir, const PluginGrants* grants = nullptr);

}  // namespace zuv::git
