// Working-tree status, path operations (stage, unstage, discard), ignore checks, index
// and tree entries, contents and patches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "git/guard.h"
#include "scm/scm.h"

namespace zuv::git {

struct FileStatus {
  std::string Status;   // one letter as git prints it; "?" for untracked
  std::string Path;     // new path of a rename or copy
  std::string OldPath;  // source of a rename or copy
  bool Staged = false;  // from the index column
  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

struct IndexEntry {
  std::string Mode;
  std::string Object;
  int Stage = 0;  // 1 to 3 for the base, ours and theirs of a conflict
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

struct TreeEntry {
  std::string Mode;
  std::string Object;
  bool Found = false;
  std::string Type;  // "blob", "tree", "commit"
};

// Parses "status --porcelain=v1 -z" output. Never fails; malformed input gives fewer
// records.
std::vector<FileStatus> ParseStatusPorcelainZ(std::string_view out);
// The same records made straight into changes, as ToChanges would make them.
std::vector<scm::Change> ParseStatusChangesZ(std::string_view out);

base::Result<std::vector<FileStatus>> StatusFilesContext(const base::Context& ctx, const std::string& dir);
// The same, with the repository's configuration read beforehand (GitCommandWithConfig).
base::Result<std::vector<FileStatus>> StatusFilesWithConfigContext(const base::Context& ctx, const std::string& dir,
                                                                   const base::Result<std::vector<ConfigEntry>>& config);
// The status as changes, without a list of records between.
base::Result<std::vector<scm::Change>> StatusChangesContext(const base::Context& ctx, const std::string& dir);
base::Result<std::vector<scm::Change>> StatusChangesWithConfigContext(
    const base::Context& ctx, const std::string& dir, const base::Result<std::vector<ConfigEntry>>& config);

// "-C" dir "--literal-pathspecs" sub... paths... with SIGTERM on cancel. The callers end
// `sub` with "--". An empty path list runs nothing.
base::Error RunPathsContext(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& sub,
                            const std::vector<std::string>& paths);
base::Error RunPaths(const std::string& dir, const std::vector<std::string>& sub,
                     const std::vector<std::string>& paths);
base::Error Discard(const std::string& dir, const std::vector<std::string>& paths);
// Deletes untracked files with "rm -f --". A path whose cleaned form leaves the
// repository is refused before anything is deleted.
base::Error DiscardUntracked(const std::string& dir, const std::vector<std::string>& paths);

// The given paths git ignores, spelled as given: what a failing run printed counts, a
// run that ctx cut short counts nothing. The folder's file-system monitor is not run.
// Never fails.
std::map<std::string, bool> IgnoredFilesContext(const base::Context& ctx, const std::string& dir,
                                                const std::vector<std::string>& paths);
std::map<std::string, bool> IgnoredFiles(const std::string& dir, const std::vector<std::string>& paths);

base::Result<std::vector<IndexEntry>> IndexEntriesContext(const base::Context& ctx, const std::string& dir,
                                                          const std::string& path);
// The same for many paths in a few runs, by path; a path without entries is absent.
base::Result<std::map<std::string, std::vector<IndexEntry>>> IndexEntriesOfContext(
    const base::Context& ctx, const std::string& dir, const std::vector<std::string>& paths);
base::Result<TreeEntry> TreeEntryContext(const base::Context& ctx, const std::string& dir, const std::string& rev,
                                         const std::string& path);

// The same for many paths in a few runs, by path; a path not found is absent.
base::Result<std::map<std::string, TreeEntry>> TreeEntriesContext(const base::Context& ctx, const std::string& dir,
                                                                  const std::string& rev,
                                                                  const std::vector<std::string>& paths);
// The bytes of many blobs in a few runs, by object id; an id that names no blob is absent.
base::Result<std::map<std::string, std::string>> ReadBlobsContext(const base::Context& ctx, const std::string& dir,
                                                                  const std::vector<std::string>& objects);

struct NamedObject {
  std::string Object;
  std::string Type;  // "blob", "commit", "tree", "tag"
};
struct ObjectsRead {
  std::map<std::string, std::string> Blobs;  // contents by object id
  std::map<std::string, NamedObject> Named;  // by the name as given; absent when git had none
  // Blobs longer than the read's limit, by id, with their size: Blobs holds their head.
  std::map<std::string, uint64_t> Cut;
};
// ":0:" and the path: the name of a path's stage-0 index entry.
std::string IndexObjectName(std::string_view path);
// ReadBlobsContext for full ids and index names (IndexObjectName), telling also what
// each name named. An index name with a line break is not sent.
// onStarted runs once, as soon as every cat-file run has started (or at the end, when
// one could not start or nothing was sent): work beside the read can wait for that
// instead of taking the processor from git's starts. A blob of more than limit bytes
// (0: no limit) is read to its head (scm::kSideHeadBytes) only: its run stops there and
// another goes on with the names after it.
// take, when given, is offered each whole blob as it comes, with the name it was asked
// by, from the read's threads: when it answers true it has moved the content out, and
// Blobs has no entry from that answer (Named still has the name).
using BlobTaker = std::function<bool(const std::string& name, std::string& content)>;
base::Result<ObjectsRead> ReadObjectsContext(const base::Context& ctx, const std::string& dir,
                                             const std::vector<std::string>& names,
                                             const std::function<void()>& onStarted = {}, uint64_t limit = 0,
                                             const BlobTaker& take = {});

// The blob named by spec ("rev:path", ":stage:path").
base::Result<std::string> ShowString(const base::Context& ctx, const std::string& dir, const std::string& spec);
base::Result<std::string> ShowFileContext(const base::Context& ctx, const std::string& dir, const std::string& rev,
                                          const std::string& path);
base::Result<std::string> ShowIndexFileContext(const base::Context& ctx, const std::string& dir,
                                               const std::string& path);
base::Result<std::string> ShowIndexFileBytesContext(const base::Context& ctx, const std::string& dir,
                                                    const std::string& path, int stage);

// "-C" dir "--literal-pathspecs" "diff" options... "--" dir/path...
base::Result<std::string> DiffPaths(const base::Context& ctx, const std::string& dir,
                                    const std::vector<std::string>& options, const std::vector<std::string>& paths);
// Paths cut into runs whose command lines stay well below the system's limit.
std::vector<std::vector<std::string>> PathChunks(const std::vector<std::string>& paths);
// The patch adding the whole file; git's exit code 1 is success here.
base::Result<std::string> DiffFileFromEmptyContext(const base::Context& ctx, const std::string& dir,
                                                   const std::string& path);

}  // namespace zuv::git
