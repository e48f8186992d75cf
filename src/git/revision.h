// Which commit is checked out (an unborn branch is an empty id, not a failure), the
// full object id rule, the origin remote as a web address and line permalinks.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace zuv::git {

// A full object id: 40 or 64 characters of "0123456789abcdef".
using ObjectID = std::string;
bool IsFullObjectID(std::string_view s);

// The id git prints for HEAD; "" without error on an unborn branch.
base::Result<std::string> RevisionIdentityContext(const base::Context& ctx, const std::string& dir);
// HEAD is a symbolic reference to a branch that does not exist yet.
base::Result<bool> VerifyUnbornHEADContext(const base::Context& ctx, const std::string& dir);
// The HEAD id checked to be a full object id; "" on an unborn branch.
base::Result<ObjectID> RevisionObjectIDContext(const base::Context& ctx, const std::string& dir);

// Plain commands; "" on any failure.
std::string HeadSHA(const std::string& dir);
std::string RemoteURL(const std::string& dir);

// The https web address of a remote ("git@h:o/r.git" → "https://h/o/r").
std::string RemoteToHTTPS(std::string_view remote);

// "<web>/blob/<commit>/<encoded path>#L<line+1>", or "" when a piece is missing.
std::string Permalink(const std::string& root, const std::string& file, int line);

}  // namespace zuv::git
