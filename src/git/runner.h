// How git runs: cancellable commands in a process group of their own, killed as a group
// when their context ends, and plain commands that always run to completion. Every
// command on a repository starts with "-C" and the folder.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/exec.h"
#include "git/guard.h"

namespace zuv::git {

// Cancellable: own process group, `sig` to the group when ctx ends, SIGKILL to the
// leader one second later, pipes closed one second after git exits. A read: settings
// placed first keep it from starting any program the configuration names (ReadSettings;
// for reads that convert working-tree files, FilterDriverSettings of the configuration
// read just before, which fails the command when it cannot be read).
base::Command GitCommandWithSignal(const base::Context& ctx, int sig, std::vector<std::string> args);
// Reads: SIGKILL.
base::Command GitCommandContext(const base::Context& ctx, std::vector<std::string> args);
// A read whose filter drivers come from config, the repository's configuration as read
// just before (ReadConfig); a failed read fails the command as GitCommandContext's does.
base::Command GitCommandWithConfig(const base::Context& ctx, const base::Result<std::vector<ConfigEntry>>& config,
                                   std::vector<std::string> args);
// Path operations that rewrite the index or the working tree: SIGTERM, and only the
// file-system monitor turned off.
base::Command GitMutationCommandContext(const base::Context& ctx, std::vector<std::string> args);
// Plain: no context, the program's own group, standard input the null device.
base::Command PlainCommand(std::string program, std::vector<std::string> args);
// A plain git read, with the settings of the cancellable reads.
base::Command PlainReadCommand(std::vector<std::string> args);

// The family rule of cancellable reads: the context's error when it ended, else the
// run's failure (with git's stderr in its base::ExitError detail).
base::Error ReadError(const base::Context& ctx, const base::RunResult& r);
// The family rule of mutations: "<failure>: <trimmed combined output>".
base::Error MutationError(const base::RunResult& r);

// Revisions, commits and object specs reach git as plain arguments: one starting with
// "-" would be read as an option, so it is refused before anything runs.
base::Error CheckRevisionArg(std::string_view what, std::string_view value);

// Overlapping identical reads share one run: a caller asking while a run with the same
// key is going takes its answer, unless that run ended with its own caller's context;
// one asking afterwards runs again.
base::Result<std::string> SharedRead(const base::Context& ctx, const std::string& key,
                                     const std::function<base::Result<std::string>()>& run);
// Testing seam: how many callers wait for the run of key.
size_t SharedReadWaitingForTesting(const std::string& key);

// The top-level folder of the repository holding dir, run with "LC_ALL=C" so that the
// repository adapter can read git's message.
base::Result<std::string> RepoRootWithErrorContext(const base::Context& ctx, const std::string& dir);
// "" when there is none or the query failed.
std::string RepoRootContext(const base::Context& ctx, const std::string& dir);
std::string RepoRoot(const std::string& dir);

// Leading and trailing white space removed.
std::string TrimSpace(std::string_view s);
// Removes the user information ("user:token@") of URLs in a text that may echo them.
std::string RedactURLUserInfo(std::string_view s);

}  // namespace zuv::git
