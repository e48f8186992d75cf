// Diagnostic and decoration sources: what every producer said about every path, merged
// into what the tab of that path shows.
#include <limits>

#include "ui/group/editor_group.h"

namespace zuv::ui {

// Builds the overlay for one source's list. A decoration takes exactly one form: a non-empty Note
// comes first, then Text as column spans, and otherwise whole-line backgrounds.
std::shared_ptr<DiffOverlay> decorationOverlay(const std::vector<Decoration>& decorations,
                                               const buffer::LineList& lines, int64_t tabSize) {
  auto o = NewAnnotationOverlay();
  const auto n = static_cast<int64_t>(lines.size());
  for (const Decoration& d : decorations) {
    // With three lines, a range 3..3 is skipped and 1..9 is cut to 1..2. An empty document skips
    // everything.
    if (d.StartLine < 0 || d.StartLine > d.EndLine || d.StartLine >= n) continue;
    const int64_t last = std::min(d.EndLine, n - 1);
    if (!d.Note.empty()) {
      // A note hangs on its start line alone and is indented like that line's text; EndLine
      // matters only for the range check above.
      const int64_t indent = leadingIndent(lines[static_cast<size_t>(d.StartLine)].view(), tabSize);
      o->NoteTexts[d.StartLine].push_back(NoteText{d.Note, indent, d.Style, 80});
      continue;
    }
    if (d.Text) {
      for (int64_t l = d.StartLine; l <= last; ++l) {
        const int64_t start = l == d.StartLine ? d.StartCol : 0;
        // The test is against EndLine, not the cut-off last, so a span that runs past the document
        // covers its final line to the end.
        const int64_t end = l == d.EndLine ? d.EndCol : std::numeric_limits<int64_t>::max();
        // Empty pieces are dropped, such as 1:3 to 1:3, or a closing line whose end column is 0.
        if (end > start) o->Spans[l].push_back(ColSpan{start, end, d.Style});
      }
      continue;
    }
    // Plain assignment: where backgrounds in one list overlap, the later decoration wins.
    for (int64_t l = d.StartLine; l <= last; ++l) o->LineBg[l] = d.Style;
  }
  return o;
}

// Replaces what one source says about one path; an empty list withdraws it. The callback runs even
// when no tab shows the path, because DiagnosticsByPath covers closed files too.
void EditorGroupWidget::SetDiagnosticsSource(const std::string& source, const std::string& path,
                                             std::vector<Diagnostic> diags) {
  auto& byPath = diagSources[source];
  if (diags.empty()) byPath.erase(path);
  else byPath[path] = std::move(diags);
  recomputeDiagnostics(path);
  // Calling a copy keeps the function alive if the callback assigns a new OnDiagnosticsChanged
  // while it runs.
  if (auto cb = OnDiagnosticsChanged) cb();
}

void EditorGroupWidget::ClearDiagnosticsSource(const std::string& source) {
  auto it = diagSources.find(source);
  if (it == diagSources.end()) return;
  // The paths are copied out because erasing the source destroys the keys, and the recomputation
  // has to run after the erase to leave its diagnostics out.
  std::vector<std::string> paths;
  for (const auto& [p, _] : it->second) paths.push_back(p);
  diagSources.erase(it);
  for (const auto& p : paths) recomputeDiagnostics(p);
  if (auto cb = OnDiagnosticsChanged) cb();
}

// Joins the lists of all sources for the path without removing duplicates. With no tab for the
// path nothing is shown, but the lists stay in diagSources.
void EditorGroupWidget::recomputeDiagnostics(const std::string& path) {
  std::vector<Diagnostic> merged;
  for (const auto& [_, byPath] : diagSources) {
    auto it = byPath.find(path);
    if (it != byPath.end()) merged.insert(merged.end(), it->second.begin(), it->second.end());
  }
  const int i = findTab(path);
  if (i < 0) return;
  diagnosticsGen++;
  tabs[static_cast<size_t>(i)].Diagnostics = merged;
  // The pane holds its own copy of the active tab's list, and its line index must be rebuilt
  // whenever that list is replaced.
  if (i == active && Editor) {
    Editor->Diagnostics = std::move(merged);
    Editor->buildDiagIndex();
  }
}

std::map<std::string, std::vector<Diagnostic>> EditorGroupWidget::DiagnosticsByPath() const {
  std::map<std::string, std::vector<Diagnostic>> out;
  for (const auto& [_, byPath] : diagSources)
    for (const auto& [p, list] : byPath) out[p].insert(out[p].end(), list.begin(), list.end());
  return out;
}

std::vector<Diagnostic> EditorGroupWidget::DiagnosticsForSource(const std::string& source,
                                                                const std::string& path) const {
  auto it = diagSources.find(source);
  if (it == diagSources.end()) return {};
  auto jt = it->second.find(path);
  return jt == it->second.end() ? std::vector<Diagnostic>{} : jt->second;
}

// Looks for a text tab, passing over other tabs with the same key; decorations need a buffer to
// follow.
int EditorGroupWidget::tabIndexByPath(const std::string& path) const {
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].FilePath == path && tabs[i].IsText()) return static_cast<int>(i);
  return -1;
}

// The shown overlay is first moved along with the buffer's edits, then the source's entry is
// replaced and the tab's overlay merged anew. The new entry starts without an overlay, so its
// positions are read against the current text.
void EditorGroupWidget::SetDecorations(const std::string& source, const std::string& path,
                                       std::vector<Decoration> decorations) {
  catchUpDecorations(path);
  auto& byPath = decoSources[source];
  if (decorations.empty()) {
    byPath.erase(path);
  } else {
    decoSource entry;
    entry.decos = std::move(decorations);
    byPath[path] = std::move(entry);
  }
  applyDecorations(path);
}

void EditorGroupWidget::ClearDecorationsSource(const std::string& source) {
  auto it = decoSources.find(source);
  if (it == decoSources.end()) return;
  std::vector<std::string> paths;
  for (const auto& [p, _] : it->second) paths.push_back(p);
  // Catching up comes before the erase, and the merge after it, so the remaining sources are
  // rebuilt from up-to-date positions.
  for (const auto& p : paths) catchUpDecorations(p);
  decoSources.erase(source);
  for (const auto& p : paths) applyDecorations(p);
}

void EditorGroupWidget::catchUpDecorations(const std::string& path) {
  const int i = tabIndexByPath(path);
  if (i < 0) return;
  auto& t = tabs[static_cast<size_t>(i)];
  if (t.Annotations) t.Annotations->catchUp(*t.Buf);
}

// A null merge result is stored too, which is how the last decoration disappears. The pane is left
// alone while the tab has a Diff.
void EditorGroupWidget::applyDecorations(const std::string& path) {
  const int i = tabIndexByPath(path);
  if (i < 0) return;
  auto& t = tabs[static_cast<size_t>(i)];
  t.Annotations = mergedDecorations(path, t.Buf, t.TabSize > 0 ? t.TabSize : TabSize);
  if (i == active && !t.Diff && Editor) Editor->SetDiffOverlay(t.Annotations);
}

// Combines every source that has decorations for the path, or returns null when none has.
// Backgrounds overwrite each other by line, while spans and notes pile up.
std::shared_ptr<DiffOverlay> EditorGroupWidget::mergedDecorations(const std::string& path,
                                                                  const std::shared_ptr<buffer::Buffer>& doc,
                                                                  int64_t tabSize) {
  if (!doc) return nullptr;
  // The map's order is byte order of the names: a later source wins a background.
  std::vector<std::map<std::string, decoSource>*> holders;
  for (auto& [_, byPath] : decoSources)
    if (byPath.count(path) != 0) holders.push_back(&byPath);
  if (holders.empty()) return nullptr;

  auto merged = NewAnnotationOverlay();
  // The id and version say which text the positions belong to; each part is brought to the same
  // version by bindDecorations.
  merged->buf = doc->Id();
  merged->ver = doc->Version();
  for (auto* byPath : holders) {
    auto it = byPath->find(path);
    auto part = bindDecorations(it->second, doc, tabSize);
    if (!part) {
      byPath->erase(it);  // lost track of the edits: dropped until published again
      continue;
    }
    for (const auto& [line, style] : part->LineBg) merged->LineBg[line] = style;
    for (const auto& [line, spans] : part->Spans) {
      auto& dst = merged->Spans[line];
      dst.insert(dst.end(), spans.begin(), spans.end());
    }
    for (const auto& [line, notes] : part->NoteTexts) {
      auto& dst = merged->NoteTexts[line];
      dst.insert(dst.end(), notes.begin(), notes.end());
    }
    // The part is the same object the source's entry holds, not a copy.
    merged->parts.push_back(std::move(part));
  }
  if (merged->parts.empty()) return nullptr;
  return merged;
}

// Ties one source's entry to the given document and returns its overlay at the document's current
// version, or null when its positions can't be carried over.
std::shared_ptr<DiffOverlay> EditorGroupWidget::bindDecorations(decoSource& entry,
                                                                const std::shared_ptr<buffer::Buffer>& doc,
                                                                int64_t tabSize) {
  if (!doc) return nullptr;
  if (entry.overlay && entry.overlay->buf != doc->Id()) {
    // Another document object (a reload, or the file closed and opened again): the
    // positions still hold unless that document was edited and not saved.
    if (auto other = entry.doc.lock(); other && other->Dirty) return nullptr;
    // The positions are kept and only restamped for the new document. If the old one has already
    // been freed, lock() gives null and this path is taken as well.
    entry.overlay->buf = doc->Id();
    entry.overlay->ver = doc->Version();
    entry.overlay->stale = false;
  }
  if (!entry.overlay) {
    // Built on first binding, so a source may publish before its file is open. Later calls reuse
    // the overlay, and with it the note indents for this tab size.
    entry.overlay = decorationOverlay(entry.decos, doc->Lines(), tabSize);
    entry.overlay->buf = doc->Id();
    entry.overlay->ver = doc->Version();
  }
  entry.doc = doc;
  if (!entry.overlay->catchUp(*doc)) return nullptr;
  return entry.overlay;
}

}  // namespace zuv::ui
