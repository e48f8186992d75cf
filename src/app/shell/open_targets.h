// Command-line open targets: the program's arguments turned into a workspace, files
// with optional positions and pull-request addresses, and the opening of those files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "workspace/workspace.h"

namespace zuv::ui {
class EditorGroupWidget;
}

namespace zuv::app {

struct FileTarget {
  std::string Path;  // absolute, or the argument as given when it could not be made so
  int64_t Line = 0;  // 1-based; 0 when no position was given
  int64_t Col = 0;   // 1-based; 0 when none
  friend bool operator==(const FileTarget&, const FileTarget&) = default;
};

struct OpenArgs {
  std::vector<std::string> Folders;
  std::vector<FileTarget> Files;
  std::string WorkspaceFile;
  std::string ConfigFile;
  std::vector<std::string> PRURLs;
  bool Welcome = false;
};

// The arguments after the program name, left to right; options that take a value skip
// it, unknown arguments are paths.
OpenArgs parseOpenArgs(const std::vector<std::string>& args);

// Names a pull request of the code-hosting service.
bool isPRURL(std::string_view text);

struct LineColArg {
  std::string Path;
  int64_t Line = 0;
  int64_t Col = 0;
  bool Found = false;
  friend bool operator==(const LineColArg&, const LineColArg&) = default;
};

// "path:line[:col]" with trailing colons ignored; not found gives the text unchanged.
LineColArg splitLineCol(std::string_view text);
// splitLineCol, found only when the path (expanded, absolute) is an existing file.
LineColArg resolveLineColArg(std::string_view arg);

struct ResolvedArgs {
  workspace::Workspace Workspace;
  std::vector<FileTarget> Files;
  std::string ConfigFile;
  std::vector<std::string> PRURLs;
  // The workspace file could not be read; the folders of the arguments are used.
  base::Error WorkspaceError;
};

// The workspace and targets of the arguments. With no target at all the current folder
// is the workspace, unless showOnHome is set and the current folder is the home folder.
ResolvedArgs resolveArgs(const std::vector<std::string>& args, bool showOnHome);

struct OpenedTargets {
  std::vector<FileTarget> Opened;
  base::Error Err;  // every failure joined, in order; none when all opened
};

// Opens each target in the group, as a normal (not preview) tab, and places its cursor.
OpenedTargets openFileTargets(ui::EditorGroupWidget& group, const std::vector<FileTarget>& targets);

}  // namespace zuv::app
