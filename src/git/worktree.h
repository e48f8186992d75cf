// Reads one file below a repository root without ever leaving it: each directory is
// opened from the previous one without following symbolic links, a final symbolic link
// gives its target text, and anything but a regular file or a link is refused.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace zuv::git {

// Why a path was refused: "unverified path", "symlink component", "socket", "device",
// "FIFO", "directory", "special file". The message is
// "unsupported working tree <kind> <quoted path>[: <cause>]"; Is sees the cause.
struct WorkingTreePathError : base::ErrorDetail {
  std::string Path;
  std::string Kind;
  base::Error Err;
};

struct WorkingTreeFile {
  std::string Content;
  bool Exists = false;
  int EntryKind = 0;  // 1 regular file, 2 symbolic link, 0 nothing read
  // A regular file longer than the read's limit: Content is its first bytes
  // (scm::kSideHeadBytes at most) and Size its length.
  bool Cut = false;
  uint64_t Size = 0;
};

// A missing path is no error: Exists is false.
base::Result<WorkingTreeFile> ReadWorkingTreeFileContext(const base::Context& ctx, const std::string& root,
                                                         const std::string& path);

// A root opened once for many reads: each read walks only its own path from the root's
// descriptor, where ReadWorkingTreeFileContext walks the root's path too. Reads may run
// on several threads at once.
class WorkingTreeRoot {
 public:
  // A root that cannot be opened gives its error to every read.
  WorkingTreeRoot(const base::Context& ctx, std::string root);
  ~WorkingTreeRoot();
  WorkingTreeRoot(const WorkingTreeRoot&) = delete;
  WorkingTreeRoot& operator=(const WorkingTreeRoot&) = delete;

  // The folder of one thread's last read, kept open for its next read in the same
  // folder: a scan lists changes by path, a few folders for many files, and walking to
  // each file again was most of a read.
  class LastFolder {
   public:
    LastFolder() = default;
    ~LastFolder();
    LastFolder(const LastFolder&) = delete;
    LastFolder& operator=(const LastFolder&) = delete;

   private:
    friend class WorkingTreeRoot;
    std::string path_;  // below the root
    int fd_ = -1;
  };

  // A regular file of more than limit bytes (0: no limit) is read only to its head.
  base::Result<WorkingTreeFile> Read(const base::Context& ctx, const std::string& path, uint64_t limit = 0,
                                     LastFolder* last = nullptr) const;

 private:
  std::string root_;
  int fd_ = -1;
  base::Error err_;
};

// Tests replace readlinkat to reach target lengths a file system will not store.
using ReadlinkAtFunc = ssize_t (*)(int dirfd, const char* path, char* buf, size_t size);
void SetReadlinkAtForTesting(ReadlinkAtFunc fn);  // nullptr restores the real one

}  // namespace zuv::git
