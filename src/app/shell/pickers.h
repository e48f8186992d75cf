// The folder picker: a path field and the subfolders of the folder it names. Typing
// navigates and filters; the chosen text goes to the caller as typed.
#pragma once

#include <string>
#include <vector>

namespace zuv::app {

struct folderPickerEntry {
  std::string label;
  std::string dir;  // the folder's full path
};

// The folders in dir (links to folders too, hidden ones last), by lower-cased name;
// none when it cannot be read.
std::vector<folderPickerEntry> subdirectories(const std::string& dir);

// ".." with the parent first (not at the root), then subdirectories(dir).
std::vector<folderPickerEntry> folderPickerEntries(const std::string& dir);

// ".." and the entries whose lower-cased name holds the lower-cased filter; everything
// for an empty filter.
std::vector<folderPickerEntry> filterEntries(const std::vector<folderPickerEntry>& entries,
                                             const std::string& filter);

}  // namespace zuv::app
