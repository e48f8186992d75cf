// What an interrupted in-place save leaves beside a file: a copy of the file's earlier
// text, ".<name>.zuv-<n>.bak", which the editor announces when the file is opened.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::buffer {

// The copies of the file's earlier text that saves cut off before their end left beside
// it, newest first; links on the path are followed. Only copies a save could have made
// count: this user's or the file's owner's, writable by no one else, and held by no
// running save. Looking also removes this user's temporary files that such saves left
// in the folder. A folder is listed again only once it has changed.
std::vector<std::string> InterruptedSaveCopies(const std::string& path);

// Writes the copy's bytes over the file in place, as the save did, then removes the copy;
// SIGTERM and SIGHUP wait for it. A copy a running save holds or that no save could have
// made, or a file that is not a regular one, is refused and nothing changes; after a
// failed write the copy stays.
base::Error RestoreSaveCopy(const std::string& copy, const std::string& path);

// Removes the copy, unless a running save holds it.
base::Error DeleteSaveCopy(const std::string& copy);

}  // namespace zuv::buffer
