// The current-changes document's reader: every working-tree, staged and conflicted
// change of one repository read into commit-view file sections, with a fingerprint of
// everything shown and a one-line summary. Runs on a worker over copies of its inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/sourcecontrol/repository_source.h"
#include "base/context.h"
#include "base/error.h"
#include "base/sha256.h"
#include "base/timer.h"
#include "core/buffer/line.h"
#include "core/diff/unified.h"
#include "scm/scm.h"
#include "ui/commitview/commit_detail.h"

namespace zuv::highlight {
class WarmingHold;
}  // namespace zuv::highlight

namespace zuv::app {

struct CurrentChangesResult {
  std::string Dir;
  std::string TabID;
  uint64_t Epoch = 0;
  uint64_t Request = 0;
  std::string Fingerprint;  // 64 lower-case hexadecimal digits
  std::string Summary;
  std::vector<ui::CommitDetailFile> Files;
  base::Error Err;
  bool Canceled = false;
  // What the files looked like when the read began (currentChangesStamp); Unchanged: the
  // read stopped there, finding the stamp of the document on screen.
  base::SHA256Digest Stamp{};
  bool Unchanged = false;
};

// The input's identity with what the file system says of every changed path (size,
// times, inode, mode): a file edited again under the same status letters changes it.
// Taken before the contents are read, so an edit during a read shows in the next one.
base::SHA256Digest currentChangesStamp(const std::string& root, const base::SHA256Digest& identity,
                                       const std::vector<scm::Change>& changes);

// "current-changes:" and the root as given (callers pass the cleaned root).
std::string currentChangesTabID(const std::string& root);

// The grammars the view will colour the changes with, made on a thread of their own
// (at most a few kinds of file): made when it first drew, they held the whole document
// back. Meanwhile the view draws those files plain. With processors to spare they are
// made beside the read; else once Start is called: on two processors a large grammar
// took a third of the time git's runs and the diffs had.
class currentChangesWarming {
 public:
  currentChangesWarming(const std::vector<scm::Change>& changes, bool beside);
  void Start();
  // Starts them first when they still wait.
  void Wait();

  // Processors at which the grammars are made beside the read.
  static constexpr size_t kBesideCPUs = 4;

 private:
  std::vector<std::string> paths_;
  // The views' plain drawing until the thread is done; moved to it.
  std::vector<std::shared_ptr<highlight::WarmingHold>> holds_;
  bool started_ = false;
  base::WorkerGroup thread_;  // last: joined before the rest goes
};

CurrentChangesResult readCurrentChanges(const base::Context& ctx, const repositorySource& src,
                                        const std::string& revision, const std::string& tabID, uint64_t epoch,
                                        uint64_t request, const std::vector<scm::Change>& changes);

// The counts a file section adds to the document.
struct currentChangesCounts {
  int64_t added = 0;
  int64_t removed = 0;
};
// The lines of a change's two sides, as splitting them gives.
struct currentChangesSideLines {
  int64_t before = 0;
  int64_t after = 0;
};
// One change's section from what git read of it: content kind, diff (a line diff within
// the size limit, else git's patch or a whole-file replacement), status letter and
// counts. The error names the file. With a packer the lines share its blocks.
// A side longer than kCurrentChangesSideLimit is not read whole (its head tells binary
// from text): the section says the file is too large, with lines, when it is text,
// counted by git (the lines given, when it could count them). The sides' lines, when
// given, are not counted again.
base::Result<ui::CommitDetailFile> currentChangesFile(const base::Context& ctx, const scm::Change& change,
                                                      const scm::ChangeDiff& cd, currentChangesCounts& counts,
                                                      buffer::LinePacker* packer = nullptr,
                                                      const base::Result<scm::LineCounts>* lines = nullptr,
                                                      const currentChangesSideLines* sideLines = nullptr);

// The longest side the document reads whole.
inline constexpr uint64_t kCurrentChangesSideLimit = uint64_t{8} << 20;
// A side longer than the limit, read to its head only or whole by a reader that cannot cut.
bool currentChangesTooLarge(const scm::ChangeDiff& cd);
// Binary by the side's first bytes only; a character the cut split counts as text.
bool headIsBinary(const scm::FileContent& side);

// The diff replacing all old lines by all new ones: one hunk, its rows paired by index.
base::Result<diff::FileDiff> currentChangesReplacement(const base::Context& ctx, const buffer::LineList& oldLines,
                                                       const buffer::LineList& newLines);
// (old + 1) × (new + 1) above 4,000,000, computed without overflow.
bool currentChangesDiffExceedsLimit(int64_t oldLines, int64_t newLines);
// A zero byte or invalid UTF-8.
bool isBinaryContent(std::string_view bytes);
// Split at "\n"; a final newline makes no extra line; "\r" stays. With a packer the
// lines share its blocks instead of one allocation each.
buffer::LineList splitCurrentChangesLines(std::string_view bytes, buffer::LinePacker* packer = nullptr);
std::string currentChangesSummary(int64_t files, int64_t added, int64_t removed, int64_t staged, int64_t unstaged,
                                  int64_t conflicts);
std::string currentChangesTitle(const std::string& root, bool severalRepositories);
std::string currentChangesErrorText(const base::Error& err);

}  // namespace zuv::app
