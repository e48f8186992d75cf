// The logical rows of the view, each file's embedded diff view, heading texts and how
// paths are shown.
#include <algorithm>

#include "core/diff/diff.h"
#include "i18n/i18n.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/compact.h"
#include "ui/surface/fileicon.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

// Flattens the widget's texts and files into one list of logical rows, and gathers the widest
// text, the gutter width and each diff's height on the way. buildRows drives this: a file gives a
// heading, then notes or a single diff row that stands for a whole embedded view. That row's
// height comes from the view if one exists and otherwise from a walk over the diff alone, so the
// two measurements have to agree. fileView makes a view when there is none and pushes the current
// options and content into it, while ensureFileView fetches one by index between builds.
int64_t digits(int64_t n) {
  int64_t d = 0;
  for (; n > 0; n /= 10) ++d;
  return d;
}

// What the row list needs of a file's diff, the same as its view would report.
struct diffMeasure {
  bool empty = true;
  int64_t screenRows = 1;  // without wrap
  int64_t textW = 0;
  int64_t largest = 0;
};

// Takes the row list of the layout in use, since unified and split views can differ in length for
// the same diff.
diffMeasure measureView(DiffEditorWidget& v) {
  const size_t n = v.IsUnified() ? v.unifiedRows.size() : v.pairs.size();
  return {v.Lines.empty(), std::max<int64_t>(static_cast<int64_t>(n), 1), maxTextWidth(v), v.maxLineNumber()};
}

// The rows a view would build from the file (setSource, then its rebuild), measured
// without making the view: most files of a long document are never drawn.
diffMeasure measureFile(const CommitDetailFile& f, DiffMode mode, bool full) {
  // Both layouts are counted in one pass and the mode picks one at the end, so the walk does not
  // depend on it.
  int64_t rows = 0, unified = 0;
  diffMeasure m;
  auto visit = [&](const diff::DiffLine& row, int64_t) {
    ++rows;
    unified += unifiedDiffLineCount(row);
    m.textW = std::max({m.textW, diffLineVisualWidth(row.Left.Text), diffLineVisualWidth(row.Right.Text)});
    m.largest = std::max<int64_t>({m.largest, row.Left.Num, row.Right.Num});
  };
  // Asking for the full file is not enough: until its contents are loaded the compact rows are
  // measured, just as the view shows them.
  if (full && f.FullFileState == FullFileLoaded) {
    // A null side reads as an empty list. Being a const object like the loaded ones, it lets the
    // choice below bind without copying any text.
    static const buffer::LineList kNone;
    for (const diff::DiffLine& row :
         diff::FullDiffLines(f.oldLines ? *f.oldLines : kNone, f.newLines ? *f.newLines : kNone))
      visit(row, -1);
  } else {
    forEachCompactDiffLine(f.Diff.Hunks, f.oldLines.get(), f.newLines.get(), f.expandedGaps, true, visit);
  }
  // Emptiness is decided from the raw count, because the minimum of 1 on the next line would hide
  // it.
  m.empty = rows == 0;
  m.screenRows = std::max<int64_t>(mode == DiffMode::Unified ? unified : rows, 1);
  return m;
}

}  // namespace

// A path with a tab is shown quoted and escaped, so it cannot disturb the one-line heading, while
// printable non-ASCII names stay as they are.
std::string displayCommitDetailPath(const std::string& path) {
  if (unicode::AllGraphic(path)) return path;
  return unicode::QuoteToGraphic(path);
}

// Works on its own copy of the file and returns it. The lists end up in shared const storage, so
// later copies of the file share the text, and empty lists still give non-null pointers.
CommitDetailFile CommitDetailFileWithContent(CommitDetailFile f, diff::FileDiff parsed, buffer::LineList oldLines,
                                             buffer::LineList newLines) {
  f.Diff = std::move(parsed);
  f.oldLines = std::make_shared<const buffer::LineList>(std::move(oldLines));
  f.newLines = std::make_shared<const buffer::LineList>(std::move(newLines));
  f.FullFileState = FullFileLoaded;
  return f;
}

std::string commitDetailFileHeading(const CommitDetailFile& f) {
  std::string p = displayCommitDetailPath(f.Path);
  // Each path is quoted on its own before joining, so the arrow stays outside the quotes. An old
  // path equal to the new one is dropped.
  if (!f.OldPath.empty() && f.OldPath != f.Path) p = displayCommitDetailPath(f.OldPath) + " \u2192 " + p;
  switch (f.Stage) {
    case CommitDetailStageNone:
      return p;
    case CommitDetailStageConflict:
      return i18n::Format("changes.conflict",
                          {{"status", StatusBadge(f.Status)}, {"path", p}, {"conflictCode", f.ConflictCode}});
    default: {
      const char* state = f.Stage == CommitDetailStageStaged  ? "changes.stagedState"
                          : f.Stage == CommitDetailStageMixed ? "changes.mixed"
                                                              : "changes.unstagedState";
      return StatusBadge(f.Status) + "  " + p + " \u00b7 " + std::string(i18n::Text(state));
    }
  }
}

std::shared_ptr<DiffEditorWidget> CommitDetailWidget::fileView(CommitDetailFile& f) {
  if (!f.view) f.view = NewDiffEditorWidget(f.Path, {}, nullptr, nullptr, false);
  DiffEditorWidget& v = *f.view;
  v.SetSyntaxHighlight(SyntaxHighlight && !f.Path.empty());
  v.SetIndentGuides(indentGuides);
  // Set directly and before setSource, not through applyMode, which would also try to keep a
  // scroll position.
  v.mode = mode;
  v.wrapMode = wrapMode;
  for (EditorPaneWidget* p : v.panes()) p->WordWrap = v.IsWrapped();
  v.focusLeft = false;
  if (!gutterStyle.empty()) v.setGutterStyle(gutterStyle);
  setSource(v, f.Diff, f.oldLines, f.newLines, f.FullFileState == FullFileLoaded,
            contextMode == DiffContextMode::Full, &f.expandedGaps);
  // Panes are made lazily per layout; those that exist are embedded.
  for (EditorPaneWidget* p : v.panes()) p->Embedded = true;
  return f.view;
}

// Returns null for an index out of range. A view that exists is handed back without a refresh, and
// the file keeps ownership of it.
DiffEditorWidget* CommitDetailWidget::ensureFileView(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(Files.size())) return nullptr;
  CommitDetailFile& f = Files[static_cast<size_t>(index)];
  if (!f.view) {
    fileView(f);
    applyViewOptions(*f.view);
  }
  return f.view.get();
}

void CommitDetailWidget::buildRows() {
  ++rowBuilds;
  navValid = false;
  rows.clear();
  visualRows.clear();
  visualRowsW = -1;
  maxLineW = 0;
  gutterW = 4;
  if (!Error.empty()) return;

  // The returned reference points into rows and is good only until the next add.
  auto add = [&](commitDetailRowKind kind, std::string text, bool bold = false, bool danger = false,
                 int64_t file = 0) -> commitDetailRow& {
    commitDetailRow r;
    r.kind = kind;
    r.text = std::move(text);
    r.bold = bold;
    r.danger = danger;
    r.fileIndex = file;
    rows.push_back(std::move(r));
    return rows.back();
  };
  auto widen = [&](const std::string& text, int64_t extra = 0) {
    maxLineW = std::max(maxLineW, diffLineVisualWidth(text) + extra);
  };
  auto note = [&](const std::string& text, int64_t file, bool danger = false) {
    widen(text);
    add(commitDetailRowNote, text, false, danger, file);
  };

  // Fetched first so the list can be sized: at most eight rows surround the message, and a file
  // takes at most four (blank, heading, state note, then diff or note).
  const std::vector<commitDetailRow>& message = buildMessageRows();
  // One allocation: a long message would otherwise grow the list many times over.
  rows.reserve(message.size() + 8 + 4 * Files.size());
  add(commitDetailRowHeader, Header.empty() ? std::string(i18n::Text("changes.commitMessage")) : Header, true);
  if (!Metadata.empty()) {
    widen(Metadata);
    add(commitDetailRowMetadata, Metadata);
    add(commitDetailRowBlank, "");
  }
  if (std::string summary = summaryText(); !summary.empty()) {
    widen(summary);
    add(commitDetailRowSummary, std::move(summary));
    add(commitDetailRowBlank, "");
  }
  rows.insert(rows.end(), message.begin(), message.end());
  // Unlike Error, a failed refresh keeps the other rows and only adds this note.
  if (!RefreshError.empty()) note(RefreshError, 0, true);
  add(commitDetailRowDivider, "");
  add(commitDetailRowBlank, "");

  int64_t largest = 0;
  for (size_t i = 0; i < Files.size(); ++i) {
    CommitDetailFile& f = Files[i];
    const auto fi = static_cast<int64_t>(i);
    if (i > 0) add(commitDetailRowBlank, "");
    std::string heading = commitDetailFileHeading(f);
    widen(heading, fileIconPrefixWidth(Icons, f.Path));
    add(commitDetailRowFileHeading, std::move(heading), true, false, fi);
    // Leaving before the measurement keeps hidden text and line numbers out of maxLineW and the
    // gutter.
    if (fileCollapsed(fi)) continue;
    if (contextMode == DiffContextMode::Full) {
      switch (f.FullFileState) {
        case FullFileNotLoaded:
          note(std::string(i18n::Text("changes.fullFileNotLoaded")), fi);
          break;
        case FullFileLoading:
          note(std::string(i18n::Text("changes.loadingFullFile")), fi);
          break;
        case FullFileFailed:
          note(f.FullFileErr.empty() ? std::string(i18n::Text("changes.couldNotLoadFullFile")) : f.FullFileErr, fi,
               true);
          break;
        case FullFileLoaded:
          break;
      }
    }
    // From here the first match ends the file: an error wins over a note, and a note over the
    // content kind.
    if (!f.Error.empty()) {
      note(f.Error, fi);
      continue;
    }
    if (!f.Note.empty()) {
      note(f.Note, fi);
      continue;
    }
    if (f.ContentKind == CommitDetailContentBinary) {
      note(std::string(i18n::Text("changes.binaryFileChanged")), fi);
      continue;
    }
    if (f.ContentKind == CommitDetailContentEmpty) {
      const char* key = (f.Status == "A" || f.Status == "?") ? "changes.emptyFileAdded"
                        : f.Status == "D"                    ? "changes.emptyFileDeleted"
                                                             : "changes.emptyFileChanged";
      note(std::string(i18n::Text(key)), fi);
      continue;
    }
    // A view made earlier takes the new content now; the others are made when drawn.
    const diffMeasure m =
        f.view ? measureView(*fileView(f)) : measureFile(f, mode, contextMode == DiffContextMode::Full);
    if (m.empty) {
      note(std::string(i18n::Text("changes.noLineChanges")), fi);
      continue;
    }
    maxLineW = std::max(maxLineW, m.textW);
    largest = std::max(largest, m.largest);
    add(commitDetailRowDiff, "", false, false, fi).screenRows = m.screenRows;
  }
  // A clean working tree already says so in its message rows, so only a commit gets this note.
  if (Files.empty() && !CurrentChanges) note(std::string(i18n::Text("general.noFiles")), 0);
  // A largest number of 999 gives 3 + 3 = 6 and 1000 gives 7. With no diff shown the starting
  // width of 4 stays.
  if (largest > 0) gutterW = digits(largest) + 3;
  applyViewOptions();
}

}  // namespace zuv::ui
