// The git implementation of the source-control model: a provider that finds the
// repository of a folder and a repository value offering every capability.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "git/status.h"
#include "scm/scm.h"

namespace zuv::git {

class Provider : public scm::Provider {
 public:
  base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context& ctx,
                                                          const std::string& dir) const override;

  // Discover, with the repository's configuration read beside it from the same folder
  // (git finds the same repository from there), for a status read that would otherwise
  // read it only once the root is known (Repository::ChangesWithConfig).
  struct Discovered {
    base::Result<std::shared_ptr<scm::Repository>> Repository = std::shared_ptr<scm::Repository>();
    base::Result<std::vector<ConfigEntry>> Config = std::vector<ConfigEntry>();
  };
  Discovered DiscoverWithConfig(const base::Context& ctx, const std::string& dir) const;

  // Discover, with the head's id ("" while unborn, as RevisionIdentityContext gives it)
  // from the same run of git; what one run cannot tell is asked as each alone would ask.
  struct DiscoveredRevision {
    base::Result<std::shared_ptr<scm::Repository>> Repository = std::shared_ptr<scm::Repository>();
    base::Result<std::string> Revision = std::string();
  };
  DiscoveredRevision DiscoverWithRevision(const base::Context& ctx, const std::string& dir) const;
};

class Repository : public scm::Repository,
                   public scm::Staging,
                   public scm::HistoryReader,
                   public scm::ChangeReader,
                   public scm::BaselineReader,
                   public scm::RevisionReader {
 public:
  explicit Repository(std::string root) : root_(std::move(root)) {}

  base::Result<std::vector<scm::Change>> Changes(const base::Context& ctx) const override;
  // The same, with the configuration already read (Provider::DiscoverWithConfig).
  base::Result<std::vector<scm::Change>> ChangesWithConfig(const base::Context& ctx,
                                                           const base::Result<std::vector<ConfigEntry>>& config) const;
  base::Error ReadIdentity(const base::Context& ctx, scm::Identity& out) const override;
  base::Result<std::string> Revision(const base::Context& ctx) const override;
  std::string Root() const override { return root_; }

  base::Error Stage(const base::Context& ctx, const std::vector<std::string>& paths) const override;
  base::Error Unstage(const base::Context& ctx, const std::vector<std::string>& paths) const override;
  base::Result<scm::HistoryPage> ReadHistory(const base::Context& ctx, const scm::HistoryRequest& req) const override;
  base::Result<scm::ChangeDiff> ReadChange(const base::Context& ctx, const scm::Change& change) const override;
  // A few git runs for all of them (index, tree, blobs, and with the patches one diff
  // per group); a change the batch cannot answer exactly as ReadChange would is read on
  // its own.
  std::vector<base::Result<scm::ChangeDiff>> ReadChanges(
      const base::Context& ctx, const std::vector<scm::Change>& changes,
      scm::ChangeParts parts = scm::ChangeParts::SidesAndPatch, uint64_t sideLimit = 0,
      const scm::SidesHook& early = {}) const override;
  // git's numstat of the changes: one diff run per group, the untracked files one each.
  std::vector<base::Result<scm::LineCounts>> CountLines(const base::Context& ctx,
                                                        const std::vector<scm::Change>& changes) const override;
  base::Result<scm::Baseline> ReadBaseline(const base::Context& ctx, const std::string& path) const override;
  // The index entries (mode, object, stage) of the paths.
  base::Result<std::string> StagedIdentity(const base::Context& ctx,
                                           const std::vector<std::string>& paths) const override;
  base::Result<scm::Revision> ReadRevision(const base::Context& ctx, const std::string& commit) const override;
  base::Result<scm::RevisionContent> ReadRevisionContent(const base::Context& ctx, const std::string& commit,
                                                         const std::string& path,
                                                         const std::string& oldPath) const override;
  base::Result<std::string> ReadRevisionPatch(const base::Context& ctx, const std::string& commit,
                                              const scm::Change& change) const override;
  base::Result<std::vector<scm::Change>> RevisionChanges(const base::Context& ctx,
                                                         const std::string& commit) const override;

 private:
  // The diff with whatever error came from its last step (the sides may still be set).
  struct DiffResult {
    scm::ChangeDiff diff;
    base::Error err;
  };
  DiffResult ReadConflictChange(const base::Context& ctx, const std::vector<IndexEntry>& entries,
                                const scm::Change& change) const;
  base::Result<scm::Baseline> ConflictBaseline(const base::Context& ctx, const std::string& path) const;
  base::Result<bool> BaselineIgnored(const base::Context& ctx, const std::string& path) const;
  base::Result<scm::FileContent> RevisionContentAt(const base::Context& ctx, const std::string& rev,
                                                   const std::string& path) const;

  std::string root_;
};

// Status letters to change kinds and back.
scm::ChangeKind KindForStatus(const std::string& status);
// The kind of a single status letter, unknown for any other letter.
const scm::ChangeKind& KindForLetter(char letter);
scm::Change ToChange(const FileStatus& s);
std::vector<scm::Change> ToChanges(const std::vector<FileStatus>& s);
FileStatus FromChange(const scm::Change& c);
std::vector<FileStatus> FromChanges(const std::vector<scm::Change>& c);

// The conflict code of the unmerged stages present ({1,2,3} "UU", …; "" otherwise).
std::string ConflictCodeFromEntries(const std::vector<IndexEntry>& entries);

}  // namespace zuv::git
