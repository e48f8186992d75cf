// The records of the repository state: one repository's changes, what a status scan
// and an identity read find, and the records posted to the UI loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/repository_resource.h"
#include "base/error.h"
#include "base/sha256.h"
#include "scm/scm.h"

namespace zuv::app {

// A scan's change list, shared and read-only: the panel, the last groups and the
// current-changes input (and its read on a worker) hold one list, as copying a list of
// many files to each was most of what showing a scan cost. Assigning replaces the list;
// no other holder sees it change.
class sharedChanges {
 public:
  sharedChanges() = default;
  sharedChanges(std::vector<scm::Change> v)  // NOLINT(google-explicit-constructor): a scan's list moves in
      : list(std::make_shared<const std::vector<scm::Change>>(std::move(v))) {}
  sharedChanges(std::initializer_list<scm::Change> v) : sharedChanges(std::vector<scm::Change>(v)) {}

  const std::vector<scm::Change>& get() const { return list ? *list : none(); }
  operator const std::vector<scm::Change>&() const { return get(); }  // NOLINT
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const scm::Change& operator[](size_t i) const { return get()[i]; }
  void clear() { list.reset(); }

 private:
  static const std::vector<scm::Change>& none() {
    static const std::vector<scm::Change> empty;
    return empty;
  }
  std::shared_ptr<const std::vector<scm::Change>> list;
};

// One repository's working-tree changes.
struct changesGroup {
  std::shared_ptr<scm::Repository> Repository;  // null when the folder is in none
  std::string Dir;                               // the root, or the folder without one
  std::string Name;                              // last element of Dir
  sharedChanges Changes;
  // Set when the latest scan could not read the repository (its status or its root):
  // Changes are then the last ones known, if any, and nothing may be committed here.
  base::Error Err = {};
};

// One scanned folder.
struct repositoryStatusEntry {
  std::string SourceDir;  // the cleaned absolute folder scanned
  changesGroup Group;
  std::string Revision;  // full commit id; "" on a branch with no commit
  std::string Staged;    // what the staged files hold (StagedIdentity)
  base::Error RootErr, StatusErr, RevisionErr;
  // Discovery's answer was that no repository holds the folder, and nothing in it or
  // above it says otherwise (a ".git" git could not use is a broken repository).
  bool NoRepository = false;
  // currentChangesIdentity of the revision, the changes and Staged, worked out on the
  // scan's worker when both reads succeeded: tens of thousands of changes cost the
  // interface thread milliseconds to hash.
  std::optional<base::SHA256Digest> Identity;
};

struct builtSections;

// What a scan found of a repository's watch just before it read the status.
struct scannedWatch {
  uint64_t Set = 0;               // 0: the repository is not watched
  std::optional<uint64_t> Count;  // the notices counted then; none: not wholly watched
  bool Placed = false;            // placed by this scan
};

struct RepositoryStatusResult {
  uint64_t Seq = 0;  // the request the scan was started for
  std::vector<repositoryStatusEntry> Entries;
  std::map<std::string, scannedWatch> Watches = {};  // by root
  // Sets whose work trees are still to be walked (scanWatches::takeLate).
  std::vector<uint64_t> LateWatches = {};
  // Made by the scan's worker when every entry was read whole and differs from what the
  // panel showed: the digest of what the groups show, the panel's rows of each group and
  // the explorer's colours. The UI loop takes what still fits its groups.
  std::optional<base::SHA256Digest> Shown = {};
  std::vector<std::shared_ptr<builtSections>> Built = {};
  std::shared_ptr<std::map<std::string, int64_t>> Styles = {};
};

struct RepositoryIdentityResult {
  uint64_t Seq = 0;
  std::string FilePath;  // the active file it was read for
  scm::Identity Identity;
  std::shared_ptr<scm::Repository> Repository;
  base::Error Err;
};

struct repositoryDebounceTick {
  uint64_t Gen = 0;
};
struct repositoryIdentityDebounceTick {
  uint64_t Gen = 0;
};
struct repositoryPollTick {
  uint64_t Gen = 0;
};
struct repositoryBesideTick {
  uint64_t Gen = 0;
};

// The grammars a current-changes read made beside it are in: diffs drawn plain meanwhile
// are coloured by the next frame.
struct currentChangesColoured {};

// Something changed in a repository's own folder (its index, HEAD, refs): a commit made
// elsewhere, say.
struct repositoryWatchNotice {
  uint64_t Set = 0;
};

// From any thread: a path ("" for every repository) out of date.
struct RepositoryInvalidationRequest {
  std::string Path;
  RepositoryResource Resources = 0;
};

// What a current-changes read works from: the head and the change list, with a digest
// of both and of the staged content that tells whether anything changed.
struct currentChangesInput {
  std::string revision;
  sharedChanges changes;
  base::SHA256Digest identity{};
};

// The identity alone: what a scan found of one repository, for telling whether a later
// scan found the same.
base::SHA256Digest currentChangesIdentity(const std::string& revision, const std::vector<scm::Change>& changes,
                                          const std::string& staged = "");
currentChangesInput newCurrentChangesInput(const std::string& revision, const std::vector<scm::Change>& changes,
                                          const std::string& staged = "");

}  // namespace zuv::app
