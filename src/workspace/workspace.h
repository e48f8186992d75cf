// The workspace: the ordered root folders the editor works on and the ".zuv" file they
// were loaded from or last saved to. Plain data and file access; nothing of the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::workspace {

struct Folder {
  std::string Path;     // absolute and cleaned
  bool IsRepo = false;  // a ".git" folder was there when it was added; never refreshed
  // Where Path led when the folder was added, its links resolved; empty when it did not
  // exist then. Never refreshed: what a grant of the workspace reaches is what joined it.
  std::string Real = {};
};

struct Workspace {
  std::vector<Folder> Folders;
  std::string FilePath;  // absolute; empty until loaded from or saved to a file

  // Adds the folder (made absolute, "~" expanded) unless the same path is present. A
  // path that does not exist is added all the same.
  void AddFolder(const std::string& path);
  // AddFolder for each path in order, with one pass over the folders already present:
  // a list of many folders costs time in proportion to its length.
  void AddFolders(const std::vector<std::string>& paths);
  // Removes the folder that the path resolves to; nothing when absent.
  void RemoveFolder(const std::string& path);
  // A new list of every folder's path, in order.
  std::vector<std::string> Paths() const;
  // The first folder's path, or "".
  std::string Primary() const;
  // The folder whose path plus "/" is the longest prefix of `path` (the first of equal
  // ones); none for a folder's own path or a path outside every folder.
  std::optional<Folder> FolderForFile(const std::string& path) const;
  // Writes the folders relative to the file's folder. FilePath is left alone: the
  // caller records it after a successful save.
  base::Error SaveFile(const std::string& path) const;
};

// "~" and a leading "~/" become the home folder; anything else comes back unchanged.
std::string ExpandPath(const std::string& path);

// Reads a workspace file; relative folder paths are taken from the file's folder.
base::Result<Workspace> LoadFile(const std::string& path);

// The text SaveFile writes for these folders into a file in `dir`.
std::string EncodeFile(const std::vector<Folder>& folders, const std::string& dir);

// True when dir holds a ".git" folder (a ".git" file, as in linked work trees, is not).
bool isGitRepo(const std::string& dir);

}  // namespace zuv::workspace
