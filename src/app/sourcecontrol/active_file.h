// The active document against git: change marks in the gutter, the inline diff that
// follows every edit, and the blame of the cursor line in the status bar. Everything
// here runs on the UI loop; the reads run on task workers over copies of the lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/sourcecontrol/repository_source.h"
#include "base/error.h"
#include "base/sha256.h"
#include "core/buffer/line.h"
#include "core/diff/diff.h"
#include "git/history.h"
#include "scm/scm.h"

namespace zuv::asynctask {
template <class T>
class Task;
}  // namespace zuv::asynctask

namespace zuv::app {

class App;

// What one gutter computation produced.
struct gitGutterResult {
  std::string Path;
  std::vector<diff::LineChangeKind> Changes;  // empty when not computed: the marks are cleared
  bool DiffOn = false;
  std::vector<diff::DiffLine> Diff;
  std::shared_ptr<const buffer::LineList> Base;  // none without a baseline
  uint64_t Version = 0;
  buffer::LineList Lines;
  bool Conflict = false;
  std::string RelPath;
};

// Where a document with an inline diff came from, kept after it leaves every known
// repository so its diff still refreshes.
struct inlineDiffRepo {
  std::string dir;
  std::string rel;
  repositorySource source;
};

// One blame request; equal keys are the same request.
struct blameKey {
  std::string Repo;
  std::string File;
  std::string EOL;
  int64_t Line = 0;  // 1-based
  uint64_t Version = 0;
  bool Dirty = false;
  base::SHA256Digest RepoState{};
  friend bool operator==(const blameKey&, const blameKey&) = default;
};

// Blames one line: with contents, of that text as the file's current one; else of the
// file on disk.
using blameReadFunc = std::function<std::optional<git::BlameInfo>(
    const base::Context& ctx, const std::string& root, const std::string& rel, int line,
    const std::optional<std::string>& contents)>;

// What gutter marks were computed from: an equal request after a status scan that
// changed nothing is not computed again.
struct gutterInputs {
  std::string Path;
  uint64_t Version = 0;
  bool Marks = false;
  bool DiffOn = false;
  std::string Root;
  base::SHA256Digest RepoState{};   // the repository state's newest scan
  base::SHA256Digest PanelState{};  // the Changes panel's rows of the root
  friend bool operator==(const gutterInputs&, const gutterInputs&) = default;
};

// Whether a file lies within a root, as last resolved for one repository state.
struct blamePathCheck {
  std::string Root;
  std::string File;
  base::SHA256Digest RepoState{};
  bool Within = false;
};

// Where an inline diff's baseline read was asked for, and what it opens.
struct inlineDiffRequest {
  std::string path;
  std::string root;
  std::string rel;
};

// Source control's record of the active document; the tasks are made on first use.
struct activeFileState {
  std::shared_ptr<asynctask::Task<std::monostate>> gitGutterDebounce;
  std::shared_ptr<asynctask::Task<gitGutterResult>> gitGutterTask;
  std::map<std::string, inlineDiffRepo> inlineDiffRepos;
  std::shared_ptr<asynctask::Task<blameKey>> blameDebounce;
  std::shared_ptr<asynctask::Task<std::optional<git::BlameInfo>>> blameRead;
  std::shared_ptr<asynctask::Task<scm::Baseline>> inlineDiffRead;
  std::optional<gutterInputs> gutterShown;
  std::optional<blameKey> blameShown;           // the key of the blame on screen
  std::optional<blamePathCheck> blamePath;      // resolving the path costs system calls
  blameReadFunc readBlame;                                  // unset: git
  std::function<std::chrono::system_clock::time_point()> now;  // unset: the system clock
  std::chrono::milliseconds gutterDelay{500};
  std::chrono::milliseconds blameDelay{150};
  std::chrono::seconds inlineDiffWait{15};
};

// A baseline's text with a document's line structure: line ends dropped (one "\r" per
// line), no line for a final newline, one empty line for empty content; a document
// showing its trailing newline gets one more empty line when the content ends in a
// newline or its last line is not empty.
buffer::LineList blobLines(std::string_view content, bool showTrailingNewline);

struct repoPath {
  std::string root;
  std::string rel;
};
// The root of the cached identity holding the path and the path relative to it.
std::optional<repoPath> repoPathForFile(App& app, const std::string& path);

struct inlineDiffOpen {
  bool opened = false;
  bool conflicted = false;
  base::Error err;
};
// Reads the baseline on a worker (15 s), then opens the file and shows it with its
// inline diff; done gets the outcome on the UI loop, unless a newer request replaced it.
void openInlineDiff(App& app, const inlineDiffRequest& req, std::function<void(const inlineDiffOpen&)> done);
// Drops a baseline read still on its way.
void stopInlineDiffOpen(App& app);
void ToggleInlineDiff(App& app);
// Once a scan's groups are in: the current-changes tab asked for before the first scan.
void openPendingCurrentChanges(App& app);
// After every Changes panel refresh: the sidebar tab's marker and the gutter.
void onChangesRefreshed(App& app);

// Gutter: 500 ms after the last call, for the active document only.
void ScheduleGitGutter(App& app);
// The same without the pause.
void RequestGitGutterForActiveFile(App& app);
void RequestGitGutter(App& app, const std::string& path, const buffer::LineList& lines);
// The computation on a worker: req carries Path, DiffOn, Version, Lines and RelPath; the
// baseline is read from src, the marks computed when wanted (all added without a
// baseline, none for an ignored file), the full diff rows when DiffOn and no conflict.
base::Result<gitGutterResult> computeGitGutter(const base::Context& ctx, const repositorySource& src,
                                               gitGutterResult req, bool marks, bool showTrailingNewline);
void applyGitGutterResult(App& app, const gitGutterResult& r);
void closeConflictedInlineDiff(App& app, const gitGutterResult& r);

// Blame of the cursor line: synced after every handled event.
void SyncBlame(App& app);
void stopBlame(App& app);
void requestBlame(App& app, const blameKey& key);

}  // namespace zuv::app
