// The file and folder pickers: a path field, a column of favourite folders and standard
// places, and the listing of the folder the field names. Typing navigates and filters.
// The file picker hands over an existing regular file's absolute path; the folder
// picker hands over the field's text as typed (App::ShowFolderPicker).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/tree.h"
#include "workspace/places.h"

namespace zuv::app {

class App;

struct filePickerEntry {
  std::string label;
  std::string path;
  bool dir = false;
};

struct folderPickerEntry {
  std::string label;
  std::string dir;  // the folder's full path
};

// ".." with the parent first (not at the root), then the folders and the regular files
// of dir (links by what they point to; broken links, pipes, sockets and devices left
// out), folders before files, hidden names last in each group, by lower-cased name.
std::vector<filePickerEntry> filePickerEntries(const std::string& dir);
// ".." and the entries whose lower-cased name holds the lower-cased filter, in order;
// everything for an empty filter.
std::vector<filePickerEntry> filterFilePickerEntries(const std::vector<filePickerEntry>& entries,
                                                     const std::string& filter);

// The folders in dir (links to folders too, hidden ones last), by lower-cased name;
// none when it cannot be read.
std::vector<folderPickerEntry> subdirectories(const std::string& dir);
// ".." with the parent first (not at the root), then subdirectories(dir).
std::vector<folderPickerEntry> folderPickerEntries(const std::string& dir);
// The same rule as filterFilePickerEntries.
std::vector<folderPickerEntry> filterEntries(const std::vector<folderPickerEntry>& entries,
                                             const std::string& filter);

// The places column: "Favorites", the favourites by base name and a blank row when
// there are favourites; then "Places" and the places by name. Headings have no ID.
std::vector<widgets::TreeNodePtr> placeNodes(const std::vector<std::string>& favorites,
                                             const std::vector<workspace::Place>& places);

// A modal file chooser opening on start, else the active file's folder, else the first
// workspace folder, else the working folder; onChoose gets the chosen regular file's
// absolute path after the dialog is gone. Refusals are error notices; the dialog stays.
void ShowFilePicker(App& app, const std::string& title, const std::string& confirmLabel, const std::string& start,
                    std::function<void(const std::string&)> onChoose);

}  // namespace zuv::app
