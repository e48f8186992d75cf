// The disk steps of the explorer's file operations: none follows a link it did not
// mean to, and none replaces an entry that appeared meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/error.h"

namespace zuv::workspace {

// The folder a new entry beside or inside `target` goes into: the target itself when it
// is an existing folder (links followed), else its parent.
std::string ContainingFolder(const std::string& target);

// "already exists": something (a dangling link too) is at the path.
const base::Error& ErrExists();

// Creates the missing folders of path (0755, an existing folder is no error).
base::Error MkdirAll(const std::string& path);

// Creates an empty file (0644) and its missing parents (0755). Anything at the path gives
// ErrExists and changes nothing.
base::Error CreateEmptyFile(const std::string& path);

// Whether two paths name one entry (device and inode, links not followed).
bool SameFile(const std::string& a, const std::string& b);

// Renames from to `to` with one call. An entry at `to` gives ErrExists unless `same`
// says both are one file (a change of letter case on a file system ignoring case).
base::Error RenameEntry(const std::string& from, const std::string& to,
                        const std::function<bool(const std::string&, const std::string&)>& same = SameFile);

// Removes the path and everything below it. A link is removed itself, never what it
// points at; a missing path is no error.
base::Error RemoveTree(const std::string& path);

// How many entries lie below a folder, at every depth, links counted and never
// followed; a folder that cannot be read counts as itself. The walk stops at `limit`,
// which then means "at least that many".
size_t CountEntries(const std::string& folder, size_t limit);

}  // namespace zuv::workspace
