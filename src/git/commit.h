// Commit, pull, push, clone and new branch: plain commands that always run to their
// end. Pull, push and clone run without a controlling terminal and never prompt.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace zuv::git {

// Commits what is staged; with nothing staged, stages everything first.
base::Error Commit(const std::string& dir, const std::string& message);
base::Error Pull(const std::string& dir);
// A first push of a branch without upstream sets it to the same-named branch of origin.
base::Error Push(const std::string& dir);
// The same, ended by ctx: git's process group gets SIGTERM, so git removes its lock
// files before it exits.
base::Error PullContext(const base::Context& ctx, const std::string& dir);
base::Error PushContext(const base::Context& ctx, const std::string& dir);
bool HasUpstream(const std::string& dir);
base::Error Clone(const std::string& url, const std::string& destination);
base::Error CloneContext(const base::Context& ctx, const std::string& url, const std::string& destination);
base::Error CheckoutNewBranch(const std::string& dir, const std::string& name);

// The current branch's short name; "HEAD" when detached; the name also when unborn.
base::Result<std::string> BranchNameContext(const base::Context& ctx, const std::string& dir);
std::string BranchName(const std::string& dir);

}  // namespace zuv::git
