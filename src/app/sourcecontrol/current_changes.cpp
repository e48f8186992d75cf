#include "app/sourcecontrol/current_changes.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "base/filepath.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/timer.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "ui/commitview/badges.h"
#include "ui/panels/binary_file_widget.h"

namespace zuv::app {

namespace {

constexpr int64_t kLineDiffLimit = 4000000;

bool isCancellation(const base::Error& err) { return err && err.Is(base::ErrCanceled()); }

CurrentChangesResult failed(CurrentChangesResult r, base::Error err) {
  r.Canceled = isCancellation(err);
  r.Err = std::move(err);
  return r;
}

// Stage and boundary of a change in the document.
std::pair<ui::CommitDetailStage, ui::CommitDetailBoundary> stageOf(const scm::Change& c, const scm::ChangeDiff& cd) {
  if (c.Kind == scm::kConflicted || cd.Conflicted) return {ui::CommitDetailStageConflict, 3};
  if (c.Group == scm::kStaged) return {ui::CommitDetailStageStaged, 1};
  return {ui::CommitDetailStageUnstaged, c.Group == scm::kWorkingTree || c.Group.empty() ? 2 : 0};
}

std::string statusLetter(const scm::Change& c, const scm::ChangeDiff& cd) {
  std::string s = ui::ChangeBadge(c);
  if (c.Kind == scm::kUntracked) s = "A";
  if (c.Kind == scm::kConflicted || cd.Conflicted) s = "U";
  if (s.empty()) s = "M";
  return s;
}

// A side is known by its size and a 64-bit hash: SHA-256 over both sides of every file
// was a tenth of the document's processor time, and the digest only tells a document
// read again from the one on screen.
void writeContent(base::SHA256& h, std::string_view bytes) {
  const uint64_t known[2] = {bytes.size(), std::hash<std::string_view>{}(bytes)};
  h.WriteField(std::string_view(reinterpret_cast<const char*>(known), sizeof known));
}

void fingerprintFile(base::SHA256& h, const ui::CommitDetailFile& f, const scm::Change& c, const scm::ChangeDiff& cd) {
  // A side read to its head only is known by its head and size, and the note says the rest.
  if (!f.Note.empty() || cd.Before.Cut || cd.After.Cut)
    h.WriteField(fmt::format("{}/{} {}", cd.Before.Size, cd.After.Size, f.Note));
  h.WriteField(f.Status);
  h.WriteField(std::string(1, static_cast<char>(f.Stage)));
  h.WriteField(std::string(1, static_cast<char>(f.Boundary)));
  h.WriteField(f.OldPath);
  h.WriteField(c.Path);
  h.WriteField(c.Group);
  h.WriteField(c.Kind);
  h.WriteField(c.Detail);
  h.WriteField(std::to_string(cd.ConflictSources.size()));
  for (const auto& s : cd.ConflictSources) h.WriteField(s);
  h.WriteField(cd.ConflictDetail);
  h.WriteField(cd.ConflictID);
  h.WriteField(fmt::format("{}/{}", cd.Before.Exists, cd.After.Exists));
  writeContent(h, cd.Before.Content);
  writeContent(h, cd.After.Content);
  writeContent(h, cd.Patch);
}

// The lines splitCurrentChangesLines would give.
int64_t lineCount(std::string_view bytes) {
  if (bytes.empty()) return 0;
  return static_cast<int64_t>(base::CountByte(bytes, '\n')) + (bytes.back() == '\n' ? 0 : 1);
}

currentChangesSideLines sideLinesOf(const scm::ChangeDiff& cd) {
  return {lineCount(cd.Before.Content), lineCount(cd.After.Content)};
}

// The sides' lines, counted once for the test below, the split and the diff; none for
// sides too large to read here.
std::optional<currentChangesSideLines> countSideLines(const scm::ChangeDiff& cd) {
  if (currentChangesTooLarge(cd)) return std::nullopt;
  return sideLinesOf(cd);
}

// Text too large to diff line by line: the document shows git's patch instead. The
// size comes first: the binary test reads every byte, and the file step reads them again.
bool needsGitPatch(const scm::ChangeDiff& cd, const std::optional<currentChangesSideLines>& lines) {
  if (!lines) return false;
  const bool differ = cd.Before.Content != cd.After.Content || cd.Before.Exists != cd.After.Exists;
  return differ && currentChangesDiffExceedsLimit(lines->before, lines->after) &&
         !isBinaryContent(cd.Before.Content) && !isBinaryContent(cd.After.Content);
}

// Files diffed at once: each is its own work, and thousands of them keep one core busy
// for seconds.
constexpr size_t kFileThreads = 4;
constexpr size_t kFilesPerThread = 32;

struct builtFile {
  std::optional<base::Result<ui::CommitDetailFile>> file;  // none when the context ended first
  currentChangesCounts counts;
  base::SHA256Digest digest{};  // of what the file shows, hashed on the same thread
};

// Builds the document's files on a few threads from a queue: those whose sides came
// while git was still streaming the others at once (on few processors one of its runs
// often ends well before the other), the rest of the chosen changes once the read is
// done. Every helper has ended when Finish returns.
class fileBuilders {
 public:
  fileBuilders(const base::Context& ctx, const std::vector<scm::Change>& changes, size_t helpers)
      : ctx_(ctx), changes_(changes), built_(changes.size()), early_(changes.size()) {
    // Without a thread to spare the caller builds them all in Finish.
    for (size_t t = 0; t < helpers; ++t)
      if (group_.TryGo([this] { work(); })) break;
  }
  // Left early (an error): what is queued is dropped.
  ~fileBuilders() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      queue_.clear();
      wake_.notify_all();
    }
    group_.Wait();
  }
  fileBuilders(const fileBuilders&) = delete;
  fileBuilders& operator=(const fileBuilders&) = delete;

  // Whether change i was built from sides handed over during the read.
  bool Early(size_t i) const { return early_[i].has_value(); }
  // Takes the sides of change i, from any thread; false leaves them with the caller.
  bool TakeEarly(size_t i, scm::ChangeDiff& sides) {
    // A file git must patch, or too large to read here, waits for the read's end.
    const std::optional<currentChangesSideLines> lines = countSideLines(sides);
    if (!lines || needsGitPatch(sides, lines)) return false;
    std::lock_guard lock(mu_);
    if (closed_) return false;
    early_[i] = std::move(sides);
    queue_.push_back({i, &*early_[i], nullptr, lines});
    wake_.notify_one();
    return true;
  }
  // Queues change i with its sides and the lines git counted, owned by the caller until
  // Finish, and the sides' lines when they were counted here.
  void Add(size_t i, const scm::ChangeDiff& sides, const base::Result<scm::LineCounts>* lines,
           const std::optional<currentChangesSideLines>& sideLines) {
    std::lock_guard lock(mu_);
    queue_.push_back({i, &sides, lines, sideLines});
    wake_.notify_one();
  }
  // Builds what is queued with the helpers, then waits for them.
  void Finish() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      wake_.notify_all();
    }
    work();
    group_.Wait();
  }
  builtFile& Built(size_t i) { return built_[i]; }

 private:
  struct job {
    size_t i;
    const scm::ChangeDiff* sides;
    const base::Result<scm::LineCounts>* lines;
    std::optional<currentChangesSideLines> sideLines;
  };

  void work() {
    // One packer a thread: the files' lines fill shared blocks where one allocation a
    // line made most of the time first touches of fresh memory. Small pages: a thread's
    // share is a few blocks, and clearing a whole huge page for each cost more than the
    // faults it saved.
    buffer::LinePacker packer(buffer::LinePacker::Pages::Small);
    for (;;) {
      job j;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        j = queue_.front();
        queue_.pop_front();
      }
      if (ctx_.Done()) continue;  // the caller reports the context's end
      builtFile& out = built_[j.i];
      out.file = currentChangesFile(ctx_, changes_[j.i], *j.sides, out.counts, &packer, j.lines,
                                    j.sideLines ? &*j.sideLines : nullptr);
      if (out.file->ok()) {
        base::SHA256 h;
        fingerprintFile(h, **out.file, changes_[j.i], *j.sides);
        out.digest = h.Sum();
      }
    }
  }

  const base::Context& ctx_;
  const std::vector<scm::Change>& changes_;
  std::vector<builtFile> built_;  // by change
  std::vector<std::optional<scm::ChangeDiff>> early_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<job> queue_;
  bool closed_ = false;
  base::WorkerGroup group_;  // last: its threads end before the rest goes
};

}  // namespace

namespace {

constexpr size_t kWarmKinds = 4;

// The first change of each kind of file (by its name's extension), a few kinds at most.
std::vector<size_t> firstOfEachKind(const std::vector<scm::Change>& changes) {
  std::vector<size_t> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < changes.size() && out.size() < kWarmKinds; ++i) {
    const std::string name = base::Base(changes[i].Path);
    const size_t dot = name.rfind('.');
    if (seen.insert(dot == std::string::npos ? name : name.substr(dot)).second) out.push_back(i);
  }
  return out;
}

}  // namespace

currentChangesWarming::currentChangesWarming(const std::vector<scm::Change>& changes, bool beside) {
  for (size_t i : firstOfEachKind(changes)) paths_.push_back(changes[i].Path);
  for (const auto& p : paths_) holds_.push_back(std::make_shared<highlight::WarmingHold>(p));
  if (beside) Start();
}

void currentChangesWarming::Start() {
  if (started_ || paths_.empty()) return;
  started_ = true;
  auto warm = [paths = paths_] {
    for (const auto& p : paths) highlight::Warm(p, {});
  };
  const std::vector<std::shared_ptr<highlight::WarmingHold>> holds = std::move(holds_);
  // Below git's runs and the diffs: the document does not wait for it. No thread to
  // spare: made here, so the views held plain are coloured all the same.
  if (thread_.TryGo([warm, holds] {
        base::LowerThreadPriority();
        warm();
      }))
    warm();
}

void currentChangesWarming::Wait() {
  Start();
  thread_.Wait();
}

std::string currentChangesTabID(const std::string& root) { return "current-changes:" + root; }

base::SHA256Digest currentChangesStamp(const std::string& root, const base::SHA256Digest& identity,
                                       const std::vector<scm::Change>& changes) {
  base::SHA256 h;
  h.WriteField(std::string_view(reinterpret_cast<const char*>(identity.data()), identity.size()));
  // A file changed within the times' granularity of now may change again with the same
  // stat: such a stamp matches no other, so the next read is a real one.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  bool racy = false;
  auto statPath = [&](const std::string& rel) {
    struct stat st {};
    if (::lstat(base::Join(root, rel).c_str(), &st) != 0) {
      h.WriteField("-");
      return;
    }
    racy = racy || st.st_mtim.tv_sec >= now.tv_sec - 2;
    h.WriteField(fmt::format("{}.{} {}.{} {} {} {}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                             st.st_ctim.tv_nsec, st.st_size, st.st_ino, st.st_mode));
  };
  for (const auto& c : changes) {
    statPath(c.Path);
    if (!c.OldPath.empty()) statPath(c.OldPath);
  }
  if (racy) h.WriteField(fmt::format("racy {}.{}", now.tv_sec, now.tv_nsec));
  return h.Sum();
}

bool currentChangesDiffExceedsLimit(int64_t oldLines, int64_t newLines) {
  // Unsigned: a count plus one never overflows.
  const uint64_t o = static_cast<uint64_t>(std::max<int64_t>(oldLines, 0)) + 1;
  const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(newLines, 0)) + 1;
  return static_cast<uint64_t>(kLineDiffLimit) / n < o;
}

bool isBinaryContent(std::string_view bytes) {
  return bytes.find('\0') != std::string_view::npos || !base::IsValidUTF8(bytes);
}

bool currentChangesTooLarge(const scm::ChangeDiff& cd) {
  return cd.Before.Cut || cd.After.Cut || cd.Before.Content.size() > kCurrentChangesSideLimit ||
         cd.After.Content.size() > kCurrentChangesSideLimit;
}

bool headIsBinary(const scm::FileContent& side) {
  std::string_view head = std::string_view(side.Content).substr(0, scm::kSideHeadBytes);
  if (side.Cut || head.size() < side.Content.size()) {
    // Drop a character the cut split: at most three bytes after its lead byte.
    for (size_t back = 1; back <= 4 && back <= head.size(); ++back) {
      const auto b = static_cast<unsigned char>(head[head.size() - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte
      const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (need > back) head.remove_suffix(back);
      break;
    }
  }
  return isBinaryContent(head);
}

namespace {

// Each line of bytes in order, without its newline; no empty line after a final newline.
template <class F>
void forEachLine(std::string_view bytes, F add) {
  size_t start = 0;
  while (true) {
    size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < bytes.size()) add(bytes.substr(start));
      break;
    }
    add(bytes.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<std::string_view> lineViews(std::string_view bytes, int64_t lines) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<size_t>(lines));
  forEachLine(bytes, [&](std::string_view line) { out.push_back(line); });
  return out;
}

// The new side's lines: one the diff matched to an old line shares that line's text, so
// an unchanged line is held once for both sides.
buffer::LineList sharedNewLines(const std::vector<std::string_view>& views, const buffer::LineList& oldLines,
                                const diff::Matches& m, buffer::LinePacker* packer) {
  buffer::LineList out;
  out.reserve(views.size());
  size_t k = 0;
  for (size_t j = 0; j < views.size(); ++j) {
    if (k < m.New.size() && static_cast<size_t>(m.New[k]) == j) {
      out.push_back(oldLines[static_cast<size_t>(m.Old[k++])]);
      continue;
    }
    out.push_back(packer ? packer->Add(views[j]) : buffer::Line(views[j]));
  }
  return out;
}

buffer::LineList splitLines(std::string_view bytes, buffer::LinePacker* packer, int64_t lines) {
  buffer::LineList out;
  if (bytes.empty()) return out;
  out.reserve(static_cast<size_t>(lines));
  forEachLine(bytes, [&](std::string_view line) { out.push_back(packer ? packer->Add(line) : buffer::Line(line)); });
  return out;
}

}  // namespace

buffer::LineList splitCurrentChangesLines(std::string_view bytes, buffer::LinePacker* packer) {
  return splitLines(bytes, packer, lineCount(bytes));
}

base::Result<diff::FileDiff> currentChangesReplacement(const base::Context& ctx, const buffer::LineList& oldLines,
                                                       const buffer::LineList& newLines) {
  const std::vector<std::string_view> o = base::ViewsOf(oldLines), n = base::ViewsOf(newLines);
  return diff::ReplacementContext(ctx, o, n);
}

namespace {

// The section of a file too large to read: no lines, a note of its size and, for text,
// of what git counted.
ui::CommitDetailFile largeFile(ui::CommitDetailFile f, const scm::ChangeDiff& cd, currentChangesCounts& counts,
                               const base::Result<scm::LineCounts>* lines) {
  f.ContentKind = ui::CommitDetailContentBinary;
  f.FullFileState = ui::FullFileLoaded;
  if (headIsBinary(cd.Before) || headIsBinary(cd.After)) return f;
  const uint64_t size = std::max(cd.Before.Cut ? cd.Before.Size : cd.Before.Content.size(),
                                 cd.After.Cut ? cd.After.Size : cd.After.Content.size());
  const std::string shown = ui::formatFileSize(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
  if (lines && lines->ok() && !(*lines)->Binary) {
    counts.added += (*lines)->Added;
    counts.removed += (*lines)->Removed;
    f.Note = i18n::Format("changes.largeFileChanged",
                          {{"size", shown}, {"added", (*lines)->Added}, {"removed", (*lines)->Removed}});
  } else if (lines && lines->ok()) {
    f.Note.clear();  // git found it binary after all
  } else {
    f.Note = i18n::Format("changes.largeFileNotShown", {{"size", shown}});
  }
  return f;
}

}  // namespace

base::Result<ui::CommitDetailFile> currentChangesFile(const base::Context& ctx, const scm::Change& c,
                                                      const scm::ChangeDiff& cd, currentChangesCounts& counts,
                                                      buffer::LinePacker* packer,
                                                      const base::Result<scm::LineCounts>* lines,
                                                      const currentChangesSideLines* sideLines) {
  ui::CommitDetailFile f;
  auto [stage, boundary] = stageOf(c, cd);
  f.Stage = stage;
  f.Boundary = boundary;
  f.Status = statusLetter(c, cd);
  if (c.Kind == scm::kRenamed || c.Kind == scm::kCopied) f.OldPath = c.OldPath;
  f.Path = c.Path;
  f.Group = c.Group;
  f.ConflictSources = cd.ConflictSources;
  f.ConflictID = cd.ConflictID;
  f.ConflictCode = cd.ConflictDetail;
  // Nothing of it is split or scanned whole: a gigabyte would cost gigabytes.
  if (currentChangesTooLarge(cd)) return largeFile(std::move(f), cd, counts, lines);
  const currentChangesSideLines n = sideLines ? *sideLines : sideLinesOf(cd);
  buffer::LineList oldLines = splitLines(cd.Before.Content, packer, n.before);
  buffer::LineList newLines;
  const bool binary = isBinaryContent(cd.Before.Content) || isBinaryContent(cd.After.Content);
  diff::FileDiff parsed;
  const bool differ = cd.Before.Content != cd.After.Content || cd.Before.Exists != cd.After.Exists;
  if (!binary && differ) {
    // Hunks are made, not written and read back: the file's name is in no text, so a
    // name holding a line break and an "@@" cannot add rows to the diff.
    base::Result<diff::FileDiff> hunks = diff::FileDiff{};
    if (currentChangesDiffExceedsLimit(static_cast<int64_t>(oldLines.size()), n.after)) {
      newLines = splitLines(cd.After.Content, packer, n.after);
      if (!cd.Patch.empty())
        hunks = diff::Parse(cd.Patch);
      else
        hunks = currentChangesReplacement(ctx, oldLines, newLines);
    } else {
      const std::vector<std::string_view> oldViews = base::ViewsOf(oldLines);
      const std::vector<std::string_view> newViews = lineViews(cd.After.Content, n.after);
      auto matches = diff::computeMatchesContext(ctx, oldViews, newViews);
      if (!matches.ok()) return base::Wrapf(matches.error(), "generate diff for {}", base::Quote(c.Path));
      newLines = sharedNewLines(newViews, oldLines, *matches, packer);
      hunks = diff::HunksContext(ctx, *matches, oldViews, newViews);
    }
    if (!hunks.ok()) return base::Wrapf(hunks.error(), "generate diff for {}", base::Quote(c.Path));
    parsed = std::move(*hunks);
  } else {
    newLines = splitLines(cd.After.Content, packer, n.after);
    parsed = diff::Parse(cd.Patch);
  }
  if (binary) {
    f.ContentKind = ui::CommitDetailContentBinary;
    f.FullFileState = ui::FullFileLoaded;
  } else if (cd.Before.Content.empty() && cd.After.Content.empty() && (cd.Before.Exists || cd.After.Exists)) {
    f.ContentKind = ui::CommitDetailContentEmpty;
    f.FullFileState = ui::FullFileLoaded;
  } else {
    auto [added, removed] = parsed.Stats();
    f = ui::CommitDetailFileWithContent(std::move(f), std::move(parsed), std::move(oldLines), std::move(newLines));
    counts.added += added;
    counts.removed += removed;
  }
  return f;
}

CurrentChangesResult readCurrentChanges(const base::Context& ctx, const repositorySource& src,
                                        const std::string& revision, const std::string& tabID, uint64_t epoch,
                                        uint64_t request, const std::vector<scm::Change>& changes) {
  CurrentChangesResult r;
  r.Dir = src.root;
  r.TabID = tabID;
  r.Epoch = epoch;
  r.Request = request;
  base::SHA256 h;
  h.WriteField(src.root);
  h.WriteField(revision);
  auto repo = src.resolve(ctx);
  if (!repo.ok()) return failed(std::move(r), repo.error());
  auto reader = std::dynamic_pointer_cast<scm::ChangeReader>(*repo);
  if (!reader) return failed(std::move(r), scm::ErrUnsupported());
  std::set<std::string> conflicts, paths;
  currentChangesCounts counts;
  int64_t staged = 0, unstaged = 0, conflicted = 0;
  // One batched read of the sides (git once per step, not once per file and step); the
  // files are diffed here, so git diffs only the few too large for that.
  const size_t helpers = std::min(kFileThreads, changes.size() / kFilesPerThread + 1) - 1;
  fileBuilders builders(ctx, changes, helpers);
  scm::SidesHook early;
  if (helpers > 0)
    early = [&builders](size_t i, scm::ChangeDiff& sides) { return builders.TakeEarly(i, sides); };
  std::vector<base::Result<scm::ChangeDiff>> diffs =
      reader->ReadChanges(ctx, changes, scm::ChangeParts::Sides, kCurrentChangesSideLimit, early);
  if (diffs.size() != changes.size()) return failed(std::move(r), base::Error::New("change reader lost changes"));
  // Text too large to read here: git counts its lines.
  std::vector<std::optional<base::Result<scm::LineCounts>>> lines(changes.size());
  {
    std::vector<size_t> counted;
    std::vector<scm::Change> some;
    for (size_t i = 0; i < diffs.size(); ++i)
      if (diffs[i].ok() && currentChangesTooLarge(*diffs[i]) && !headIsBinary(diffs[i]->Before) &&
          !headIsBinary(diffs[i]->After)) {
        counted.push_back(i);
        some.push_back(changes[i]);
      }
    if (!some.empty()) {
      auto got = reader->CountLines(ctx, some);
      for (size_t k = 0; k < counted.size() && k < got.size(); ++k) lines[counted[k]] = std::move(got[k]);
    }
  }
  std::vector<size_t> large;
  std::vector<std::optional<currentChangesSideLines>> sideLines(changes.size());
  for (size_t i = 0; i < diffs.size(); ++i) {
    if (!diffs[i].ok() || builders.Early(i)) continue;
    sideLines[i] = countSideLines(*diffs[i]);
    if (diffs[i]->Patch.empty() && needsGitPatch(*diffs[i], sideLines[i])) large.push_back(i);
  }
  if (!large.empty()) {
    std::vector<scm::Change> some;
    for (size_t i : large) some.push_back(changes[i]);
    auto patched = reader->ReadChanges(ctx, some, scm::ChangeParts::SidesAndPatch);
    if (patched.size() != some.size()) return failed(std::move(r), base::Error::New("change reader lost changes"));
    for (size_t k = 0; k < large.size(); ++k) {
      diffs[large[k]] = std::move(patched[k]);
      sideLines[large[k]].reset();  // read again: counted again
    }
  }
  // Which changes become files is decided in order (a read failure ends the list there);
  // the files are then built side by side and taken in the same order.
  std::vector<size_t> chosen;
  size_t unread = changes.size();  // the first change git could not read
  for (size_t i = 0; i < changes.size(); ++i) {
    const scm::Change& c = changes[i];
    const auto& cd = diffs[i];
    if (builders.Early(i)) {
      chosen.push_back(i);  // built already, or being built
      continue;
    }
    if (!cd.ok()) {
      unread = i;
      break;
    }
    if ((c.Kind == scm::kConflicted || cd->Conflicted) && !cd->ConflictID.empty()) {
      // The same conflict may come from both groups: shown once.
      if (!conflicts.insert(base::Quote(c.Path) + "/" + base::Quote(cd->ConflictID)).second) continue;
    }
    chosen.push_back(i);
  }
  for (size_t i : chosen)
    if (!builders.Early(i)) builders.Add(i, *diffs[i], lines[i] ? &*lines[i] : nullptr, sideLines[i]);
  builders.Finish();
  for (size_t k = 0; k < chosen.size(); ++k) {
    if (ctx.Done()) return failed(std::move(r), ctx.Err());
    builtFile& b = builders.Built(chosen[k]);
    paths.insert(changes[chosen[k]].Path);
    if (!b.file) return failed(std::move(r), ctx.Err());
    auto& f = *b.file;
    if (!f.ok()) return failed(std::move(r), f.error());
    counts.added += b.counts.added;
    counts.removed += b.counts.removed;
    switch (f->Stage) {
      case ui::CommitDetailStageConflict:
        ++conflicted;
        break;
      case ui::CommitDetailStageStaged:
        ++staged;
        break;
      default:
        ++unstaged;
    }
    h.WriteField(std::string_view(reinterpret_cast<const char*>(b.digest.data()), b.digest.size()));
    r.Files.push_back(std::move(*f));
  }
  if (unread < changes.size()) {
    if (ctx.Done()) return failed(std::move(r), ctx.Err());
    return failed(std::move(r), base::Wrapf(diffs[unread].error(), "read change for {}",
                                            base::Quote(changes[unread].Path)));
  }
  r.Fingerprint = base::HexDigest(h.Sum());
  r.Summary = currentChangesSummary(static_cast<int64_t>(paths.size()), counts.added, counts.removed, staged, unstaged,
                                    conflicted);
  return r;
}

std::string currentChangesSummary(int64_t files, int64_t added, int64_t removed, int64_t staged, int64_t unstaged,
                                  int64_t conflicts) {
  if (files == 0) return std::string(i18n::Text("changes.workingTreeClean"));
  std::vector<std::string> parts;
  parts.push_back(i18n::Format(files == 1 ? "changes.fileCount" : "changes.filesCount", {{"count", files}}));
  parts.push_back(fmt::format("+{} \u2212{}", added, removed));
  if (staged > 0) parts.push_back(i18n::Format("changes.stagedCount", {{"staged", staged}}));
  if (unstaged > 0) parts.push_back(i18n::Format("changes.unstagedCount", {{"unstaged", unstaged}}));
  if (conflicts > 0)
    parts.push_back(i18n::Format(conflicts == 1 ? "changes.conflictCount" : "changes.conflictsCount", {{"count", conflicts}}));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " · ";
    out += parts[i];
  }
  return out;
}

std::string currentChangesTitle(const std::string& root, bool severalRepositories) {
  if (!severalRepositories) return std::string(i18n::Text("changes.currentChanges"));
  return i18n::Format("changes.repositoryTitle", {{"filename", base::Base(root)}});
}

std::string currentChangesErrorText(const base::Error& err) {
  if (!err) return "";
  return i18n::Format("changes.couldNotRefreshCurrentChanges", {{"error", err.message()}});
}

}  // namespace zuv::app
