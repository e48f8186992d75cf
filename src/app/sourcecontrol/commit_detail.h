// Commit tabs opened from the history: one request per tab (its reads cancel together
// when the tab closes or the window ends), the commit read on a worker, and each file's
// full content read when the view widens a diff to the whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sourcecontrol/repository_source.h"
#include "base/context.h"
#include "core/buffer/line.h"
#include "scm/scm.h"
#include "ui/commitview/commit_detail.h"

namespace zuv::app {

class App;

struct CommitDetailResult {
  uint64_t Incarnation = 0;
  std::string Dir;
  std::string Ref;
  std::string Short;
  std::string Message;
  scm::Time AuthoredAt;  // the zero time when the reader gives none
  bool AuthoredAtUnavailable = false;
  std::vector<ui::CommitDetailFile> Files;
  std::string Err;
  bool Canceled = false;
};

struct CommitDetailContextResult {
  uint64_t Incarnation = 0;
  std::string TabID;
  std::string Dir;
  std::string Ref;
  int64_t FileIndex = 0;
  std::string FileKey;
  std::optional<buffer::LineList> OldLines;
  std::optional<buffer::LineList> NewLines;
  ui::CommitDetailContentKind ContentKind = ui::CommitDetailContentText;
  std::string Err;
  bool Canceled = false;
  // The view's own request: the answer goes back through it.
  ui::CommitDetailContextRequest Request;
};

// A tab's request as its reads see it: the number and the context they derive from.
struct commitDetailHandle {
  uint64_t Incarnation = 0;
  base::Context Context = base::Context::Background();
};

// "commit:" + directory + NUL + full commit id.
std::string commitDetailTabID(const std::string& dir, const std::string& ref);
// "Mar 5, 2024 at 9:07:03 PM +0100", in the offset the time carries.
std::string commitAuthoredDate(const scm::Time& t);
// The path itself when every character is graphic, else quoted with escapes.
std::string commitContextDisplayPath(const std::string& path);

// A new request for the tab, cancelling the one it had (under App::commitDetailMu).
commitDetailHandle beginCommitDetailRequest(App& app, const std::string& tabID);
// Cancels and forgets the tab's request when it is still the one numbered so.
void cancelCommitDetailRequest(App& app, const std::string& tabID, uint64_t incarnation);

CommitDetailResult readCommitDetail(const base::Context& ctx, uint64_t incarnation, const repositorySource& src,
                                    const std::string& ref, const std::string& shortRef);
CommitDetailContextResult readCommitDetailContext(const base::Context& ctx, uint64_t incarnation,
                                                  const std::string& tabID, const std::string& ref, int64_t index,
                                                  const repositorySource& src, const ui::CommitDetailFile& file);

// The history's OnOpenCommit: focuses the commit's tab, or opens it and reads the commit.
void OpenCommitDetail(App& app, const std::string& dir, const std::string& ref, const std::string& shortRef);
void ApplyCommitDetail(App& app, const CommitDetailResult& r);
// Installs the view's full-file loader, reading under the tab's request.
void wireCommitDetailContext(App& app, const std::string& tabID, const std::shared_ptr<ui::CommitDetailWidget>& view,
                             const commitDetailHandle& request);
void ApplyCommitDetailContext(App& app, const CommitDetailContextResult& r);
// Cancels every commit read, the pending diff open and the history reads.
void ShutdownGitReads(App& app);
// Cancels every commit-detail request; the window's end waits on the workers after it.
void cancelCommitDetailRequests(App& app);

// The payload rows of both results and the shell's ShutdownGitReads hook.
void registerCommitDetail(App& app);

}  // namespace zuv::app
