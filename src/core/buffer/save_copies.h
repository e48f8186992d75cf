// What an interrupted in-place save leaves beside a file: a copy of the file's earlier
// text, ".<name>.zuv-<n>.bak", which the editor announces when the file is opened.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::buffer {

// The copies of the file's earlier text that saves cut off before their end left beside
// it (the copies a running save holds are not among them), newest first; links on the
// path are followed. Looking also removes the temporary files that such saves left in
// the file's folder. A folder is listed again only once it has changed.
std::vector<std::string> InterruptedSaveCopies(const std::string& path);

// Writes the copy's bytes over the file in place, as the save did, then removes the copy;
// SIGTERM and SIGHUP wait for it. A copy a running save holds, or a file that is not a
// regular one, is refused and nothing changes; a failed write is undone as far as the
// copy allows, and the copy stays.
base::Error RestoreSaveCopy(const std::string& copy, const std::string& path);

// Removes the copy, unless a running save holds it.
base::Error DeleteSaveCopy(const std::string& copy);

}  // namespace zuv::buffer
