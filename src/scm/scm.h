// The provider-neutral vocabulary of version control: records that travel between the
// git driver and the views, the repository contract and its optional capabilities. A
// consumer checks a capability with dynamic_cast and reports ErrUnsupported() when the
// repository does not offer it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::scm {

// What happened to a file.
using ChangeKind = std::string;
inline const ChangeKind kModified = "modified";
inline const ChangeKind kAdded = "added";
inline const ChangeKind kDeleted = "deleted";
inline const ChangeKind kRenamed = "renamed";
inline const ChangeKind kCopied = "copied";
inline const ChangeKind kUntracked = "untracked";
inline const ChangeKind kTypeChanged = "type-changed";
inline const ChangeKind kConflicted = "conflicted";
inline const ChangeKind kUnknown = "unknown";

// Where a change lives; readers take "" as the working tree.
using ChangeGroup = std::string;
inline const ChangeGroup kWorkingTree = "working-tree";
inline const ChangeGroup kStaged = "staged";

struct Change {
  std::string Path;
  std::string OldPath;
  ChangeKind Kind;
  ChangeGroup Group;
  std::string Detail;  // raw status letters of a conflicted or unknown change
  friend bool operator==(const Change&, const Change&) = default;
};

// How much of a side a bounded read keeps when the side is longer than its limit:
// enough to tell binary from text, as git does.
inline constexpr size_t kSideHeadBytes = 8192;

struct FileContent {
  std::string Content;
  bool Exists = false;
  // Longer than the reader was asked to hold: Content is only its first bytes (at most
  // kSideHeadBytes) and Size its whole length.
  bool Cut = false;
  uint64_t Size = 0;
  friend bool operator==(const FileContent&, const FileContent&) = default;
};

struct ChangeDiff {
  FileContent Before;
  FileContent After;
  std::string Patch;
  bool Conflicted = false;
  std::string ConflictDetail;
  std::string ConflictID;
  std::vector<std::string> ConflictSources;
};

// Attached to a failed ReadChange when both sides were read before the failure (a
// failing patch command): callers may still show the sides.
struct PartialChangeDiff : base::ErrorDetail {
  ChangeDiff Diff;
};

struct Baseline {
  std::string Content;
  bool Exists = false;
  bool Ignored = false;
  bool Conflicted = false;
};

struct Identity {
  std::string Root;
  std::string Label;
};

// An instant with the zone offset it was written in.
struct Time {
  std::chrono::sys_seconds Instant{};
  std::chrono::minutes Offset{0};
  int64_t Nanos = 0;
};

struct Revision {
  std::string Message;
  Time AuthoredAt;
  bool AuthoredAtUnavailable = false;
};

struct RevisionContent {
  FileContent Before;
  FileContent After;
};

struct HistoryRequest {
  std::string Anchor;
  int Offset = 0;
  int Limit = 0;
};

struct HistoryEntry {
  std::string Ref;
  std::string Label;
  std::string Message;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct HistoryPage {
  std::string Anchor;
  std::vector<HistoryEntry> Entries;
  bool HasMore = false;
};

// "not a source control repository"; a provider joins it with the underlying failure.
const base::Error& ErrNotRepository();
// "unsupported operation": a missing capability or no provider.
const base::Error& ErrUnsupported();
// The answer for a change whose sides a SidesHook took during the read.
const base::Error& ErrSidesTaken();

class Repository {
 public:
  virtual ~Repository() = default;
  virtual base::Result<std::vector<Change>> Changes(const base::Context& ctx) const = 0;
  // The root is filled even when reading the label fails; the error comes beside it.
  virtual base::Error ReadIdentity(const base::Context& ctx, Identity& out) const = 0;
  // The current commit's full id; "" without error on a branch with no commit.
  virtual base::Result<std::string> Revision(const base::Context& ctx) const = 0;
  virtual std::string Root() const = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Outside any repository the error matches ErrNotRepository().
  virtual base::Result<std::shared_ptr<Repository>> Discover(const base::Context& ctx, const std::string& dir) const = 0;
};

class Staging {
 public:
  virtual ~Staging() = default;
  virtual base::Error Stage(const base::Context& ctx, const std::vector<std::string>& paths) const = 0;
  virtual base::Error Unstage(const base::Context& ctx, const std::vector<std::string>& paths) const = 0;
};

class HistoryReader {
 public:
  virtual ~HistoryReader() = default;
  virtual base::Result<HistoryPage> ReadHistory(const base::Context& ctx, const HistoryRequest& req) const = 0;
};

// What a batched read fills: both sides and the provider's patch, or the sides alone
// for a caller that diffs them itself (the patch may then stay empty).
enum class ChangeParts { SidesAndPatch, Sides };

// The lines a change adds and removes; a binary change counts none.
struct LineCounts {
  int64_t Added = 0;
  int64_t Removed = 0;
  bool Binary = false;
};

// Given, from a read's threads, a change (its index in the read) whose sides are final
// before the read ends; true: the hook has taken them, and the read answers
// ErrSidesTaken for it. Reads with patches give none.
using SidesHook = std::function<bool(size_t index, ChangeDiff& sides)>;

class ChangeReader {
 public:
  virtual ~ChangeReader() = default;
  virtual base::Result<ChangeDiff> ReadChange(const base::Context& ctx, const Change& change) const = 0;
  // One result per change, in order, each what ReadChange gives (without the patch when
  // only the sides are asked for). A side longer than sideLimit bytes (0: no limit) may
  // come Cut, as its first bytes and its size. This one reads them one by one, whole; a
  // provider that can read many at once overrides it.
  // early, when given, may receive some changes' sides before the end (this one gives
  // none).
  virtual std::vector<base::Result<ChangeDiff>> ReadChanges(const base::Context& ctx,
                                                            const std::vector<Change>& changes,
                                                            ChangeParts parts = ChangeParts::SidesAndPatch,
                                                            uint64_t sideLimit = 0,
                                                            const SidesHook& early = {}) const;
  // What each change adds and removes, counted by the provider without handing over
  // the sides (files too large to read here); one answer per change, in order. This
  // one answers "unsupported operation" for each.
  virtual std::vector<base::Result<LineCounts>> CountLines(const base::Context& ctx,
                                                           const std::vector<Change>& changes) const;
};

class BaselineReader {
 public:
  virtual ~BaselineReader() = default;
  virtual base::Result<Baseline> ReadBaseline(const base::Context& ctx, const std::string& path) const = 0;
  // Text that changes whenever the staged content of one of the paths does (staging a
  // file again can keep its status letters); "" when the provider cannot tell.
  virtual base::Result<std::string> StagedIdentity(const base::Context& ctx,
                                                   const std::vector<std::string>& paths) const;
};

class RevisionReader {
 public:
  virtual ~RevisionReader() = default;
  virtual base::Result<scm::Revision> ReadRevision(const base::Context& ctx, const std::string& commit) const = 0;
  virtual base::Result<RevisionContent> ReadRevisionContent(const base::Context& ctx, const std::string& commit,
                                                            const std::string& path,
                                                            const std::string& oldPath) const = 0;
  virtual base::Result<std::string> ReadRevisionPatch(const base::Context& ctx, const std::string& commit,
                                                      const Change& change) const = 0;
  virtual base::Result<std::vector<Change>> RevisionChanges(const base::Context& ctx,
                                                            const std::string& commit) const = 0;
};

}  // namespace zuv::scm
