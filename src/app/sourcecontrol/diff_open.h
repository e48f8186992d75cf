// Opening the diffs the Changes panel asks for: a working-tree or index change, a file
// of a commit, a file of a fetched pull request. One open is pending at a time; its read
// runs on a task job (15 s) and is shown only while the tab that was active stays so.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/sourcecontrol/repository_source.h"
#include "base/context.h"
#include "base/error.h"
#include "core/buffer/line.h"
#include "core/diff/unified.h"
#include "scm/scm.h"

namespace zuv::asynctask {
template <class T>
class Task;
}  // namespace zuv::asynctask

namespace zuv::git {
struct FileStatus;
}  // namespace zuv::git

namespace zuv::ui {
class DiffEditorWidget;
struct ChangesGroup;
}  // namespace zuv::ui

namespace zuv::app {

class App;

struct diffOpenResult {
  bool Canceled = false;
  std::string Conflict;  // relative path of a conflicted file: opened without a diff
  std::string Warn;      // shown instead of opening anything
  std::string TabName;
  std::string Title;
  std::string Path;
  diff::FileDiff Diff;
  std::optional<buffer::LineList> OldLines;
  std::optional<buffer::LineList> NewLines;
  bool Extended = false;
};

// Both sides of a pull-request file, posted to the UI loop.
struct DiffContentResult {
  std::string TabName;
  buffer::LineList OldLines;
  buffer::LineList NewLines;
  base::Error Err;
};

// One file at a commit of a GitHub repository (gh api); tests put a fake here.
using prContentFunc = std::function<base::Result<std::string>(
    const base::Context& ctx, const std::string& owner, const std::string& repo, const std::string& path,
    const std::string& ref)>;

struct diffOpenState {
  std::shared_ptr<asynctask::Task<diffOpenResult>> task;
  std::chrono::seconds wait{15};
  prContentFunc fetchContent;  // unset: gh
};

// Split at "\n", the last piece dropped when empty; "\r" stays.
buffer::LineList diffSideLines(std::string_view text);

diffOpenResult readChangeDiff(const base::Context& ctx, const repositorySource& src, bool extended,
                              const scm::Change& change);
diffOpenResult readCommitDiff(const base::Context& ctx, const repositorySource& src, const std::string& ref,
                              const std::string& shortRef, const scm::Change& change, bool extended);

void OpenChangeDiff(App& app, const std::string& dir, const scm::Change& change, bool extended);
void OpenCommitDiff(App& app, const std::string& dir, const std::string& ref, const std::string& shortRef,
                    const scm::Change& change, bool extended);
void OpenPRDiff(App& app, const ui::ChangesGroup& group, const git::FileStatus& file, bool extended);
void openConflictedFile(App& app, const std::string& fullPath, const std::string& relPath);
void startDiffOpen(App& app, std::function<diffOpenResult(const base::Context&)> read);
void applyDiffOpen(App& app, const std::string& startPath, const diffOpenResult& r);
void cancelPendingDiff(App& app);
void fetchPRFileContent(App& app, const std::shared_ptr<ui::DiffEditorWidget>& view, const std::string& owner,
                        const std::string& repo, const std::string& base, const std::string& head,
                        const std::string& path);
// The UI loop's row for DiffContentResult.
void applyDiffContent(App& app, const DiffContentResult& r);

}  // namespace zuv::app
