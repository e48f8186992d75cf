// Command-line open targets: the program's arguments turned into a workspace, files
// with optional positions and pull-request addresses, and the opening of those files.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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

// One request (the command line, a forwarded hand-over) opens at most this many files;
// more tabs than that no longer serve anyone, and the rest are left out with a message.
inline constexpr size_t kMaxOpenFiles = 10000;
// kMaxOpenFiles; the test build lets end-to-end cases lower it with
// ZUV_TEST_MAX_OPEN_FILES, so a case need not make ten thousand files.
size_t maxOpenFiles();

// The files of one request as they are opened, a slice at a time.
struct FileOpenJob {
  std::vector<FileTarget> Targets;  // the first kMaxOpenFiles of the request
  size_t Next = 0;                  // the next target to open
  size_t LeftOut = 0;               // targets beyond the cap
  std::vector<FileTarget> Opened;
  std::vector<base::Error> Errs;
  bool Done() const { return Next >= Targets.size(); }
};

FileOpenJob newFileOpenJob(std::vector<FileTarget> targets, size_t cap = maxOpenFiles());
// Opens up to `count` more targets of the job in one open batch of the group: each as a
// normal (not preview) tab with its cursor placed.
void openFileSlice(ui::EditorGroupWidget& group, FileOpenJob& job, size_t count);
// The failures joined in order, then the message naming how many were left out.
base::Error fileOpenError(const FileOpenJob& job);
// "N files were left out: …"; empty for none.
std::string leftOutMessage(size_t leftOut, size_t cap);

struct OpenedTargets {
  std::vector<FileTarget> Opened;
  base::Error Err;  // every failure joined, in order, and the left-out message; none when all opened
  size_t LeftOut = 0;
};

// Opens the targets (at most maxOpenFiles()) at once, as openFileSlice does.
OpenedTargets openFileTargets(ui::EditorGroupWidget& group, const std::vector<FileTarget>& targets);

// Files handed over while the editor runs open this many per step of the UI loop, a
// frame drawn and waiting input handled between steps.
inline constexpr size_t kOpenSliceFiles = 64;

struct FileOpenRequest {
  FileOpenJob Job;
  // On the loop once every file was tried, with fileOpenError of the job.
  std::function<void(base::Error)> Done;
};

// Requests in the order they came; the first one opens a slice per step.
struct FileOpenQueue {
  std::deque<FileOpenRequest> Requests;
  bool Posted = false;  // a step is on its way to the loop
  size_t SliceFiles = kOpenSliceFiles;
  size_t MaxFiles = 0;  // of one request; 0: maxOpenFiles()
  // How a step reaches the loop (tests run them by hand); unset: the task delivery, or
  // every step at once when there is no loop.
  std::function<void(std::function<void()>)> Post;
};

}  // namespace zuv::app
