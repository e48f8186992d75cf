// Diff tabs, made or refreshed by key, and the view settings that reach every open diff
// view when the settings change.
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/panels/image_view_widget.h"

namespace zuv::ui {
namespace {

// Calls f on those surfaces that also implement Surface. The interfaces are optional, so a view
// without one is skipped.
template <class Surface, class F>
void each(const std::vector<DiffModeSurface*>& surfaces, F&& f) {
  for (DiffModeSurface* s : surfaces)
    if (auto* x = dynamic_cast<Surface*>(s)) f(*x);
}

}  // namespace

// Collects the diff views of all tabs, from Content as well as Diff; a null pointer casts to null
// and adds nothing. The tabs own the views, so the raw pointers are for immediate use and must not
// outlive a change to the tabs.
std::vector<DiffModeSurface*> EditorGroupWidget::diffSurfaces() const {
  std::vector<DiffModeSurface*> out;
  for (const editorTab& t : tabs) {
    if (auto* s = dynamic_cast<DiffModeSurface*>(t.Content.get())) out.push_back(s);
    if (auto* s = dynamic_cast<DiffModeSurface*>(t.Diff.get())) out.push_back(s);
  }
  return out;
}

// Shows a diff under the given key: the first tab with that key gets the new view, and without one
// a tab is added at the end. Either way the tab becomes active.
void EditorGroupWidget::OpenDiffTab(const std::string& key, const std::string& title, const std::string& path,
                                    diff::FileDiff fd, std::shared_ptr<const buffer::LineList> oldLines,
                                    std::shared_ptr<const buffer::LineList> newLines, bool fullFile) {
  auto view = NewDiffEditorWidget(path, std::move(fd), std::move(oldLines), std::move(newLines), fullFile);
  view->SetSyntaxHighlight(SyntaxHighlight);
  // Done before the view is in a tab, because the setters below only reach views that
  // diffSurfaces() finds.
  ApplyDiffDefaults(view.get());
  for (size_t i = 0; i < tabs.size(); ++i) {
    editorTab& t = tabs[i];
    if (t.FilePath != key) continue;
    // The tab keeps its place, identity, pin, preview state and plugin key.
    auto old = std::move(t.Content);
    // The local pointer keeps the old view alive while it gives up focus and is closed; it is
    // released only after the tab has switched to the new view.
    if (auto* f = dynamic_cast<widgets::FocusableWidget*>(old.get())) f->SetFocused(false);
    if (auto* c = dynamic_cast<ContentCloser*>(old.get())) c->Close();
    t.Content = view;
    t.IconPath = path;
    t.Title = title;
    SwitchTab(static_cast<int>(i));
    return;
  }
  editorTab t;
  t.FilePath = key;
  t.IconPath = path;
  t.Title = title;
  t.Content = std::move(view);
  saveMultiState();
  // Growing the vector may move the tabs, so no reference to an editorTab taken earlier may be
  // used after this.
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

// The suffix gives the diff its own key: a.txt is shown under "a.txt (diff)", apart from a tab for
// the file itself. Opening the same path again refreshes that tab.
void EditorGroupWidget::OpenDiff(const std::string& path, diff::FileDiff fd) {
  OpenDiffTab(path + " (diff)", "", path, std::move(fd), nullptr, nullptr, false);
}

// Hands the group's stored view settings to one surface; null is ignored. The base interface is
// used directly, and each optional one only if the cast finds it. A new setting that later views
// should start with has to be added here as well as in its setter.
void EditorGroupWidget::ApplyDiffDefaults(DiffModeSurface* s) {
  if (!s) return;
  applyCommitViewDefaults(s);
  s->ApplyDefaultMode(DiffMode);
  if (auto* c = dynamic_cast<DiffContextSurface*>(s)) c->ApplyDefaultContextMode(DiffContext);
  s->ApplyDefaultWrapMode(DiffWordWrap ? DiffWrapMode::On : DiffWrapMode::Off);
  s->SetDiffHighContrast(DiffHighContrast);
  s->SetDiffCollapsedEmphasis(DiffCollapsedEmphasis);
  if (auto* g = dynamic_cast<indentGuideSurface*>(s)) g->SetIndentGuides(IndentGuides);
  if (auto* d = dynamic_cast<diffSignsSurface*>(s)) {
    d->SetDiffSigns(DiffSigns);
    d->SetDiffSignsColor(DiffSignsColor);
    d->SetDiffGutterHighlight(DiffGutterHighlight);
    d->SetDiffColorGutterNumbers(DiffColorGutterNumbers);
  }
  if (auto* c = dynamic_cast<chevronSurface*>(s)) c->SetChevrons(ChevronCollapsed, ChevronExpanded);
  if (auto* m = dynamic_cast<scrollMarkSurface*>(s)) m->SetDiffScrollMarks(DiffScrollbarGitMarks, LegacyScrollbarGlyphs);
}

// Like the setters below, stores the value for views made later, then pushes it to what is open
// now; here that includes the text pane.
void EditorGroupWidget::SetIndentGuides(bool on) {
  IndentGuides = on;
  if (Editor) Editor->IndentGuides = on;
  each<indentGuideSurface>(diffSurfaces(), [&](indentGuideSurface& s) { s.SetIndentGuides(on); });
}

// The parameter type is written ui::DiffMode because the member of the same name hides it inside
// the class. Open views get the whole set of defaults again, not just these three.
void EditorGroupWidget::SetDiffDefaults(ui::DiffMode mode, DiffContextMode context, bool wrap) {
  DiffMode = mode;
  DiffContext = context;
  DiffWordWrap = wrap;
  for (DiffModeSurface* s : diffSurfaces()) ApplyDiffDefaults(s);
}

// Part of the base interface, so every diff surface takes it without a cast.
void EditorGroupWidget::SetDiffHighContrast(bool on) {
  DiffHighContrast = on;
  for (DiffModeSurface* s : diffSurfaces()) s->SetDiffHighContrast(on);
}

void EditorGroupWidget::SetDiffCollapsedEmphasis(bool on) {
  DiffCollapsedEmphasis = on;
  for (DiffModeSurface* s : diffSurfaces()) s->SetDiffCollapsedEmphasis(on);
}

// This and the next three setters share one optional interface, and each pushes only its own
// value, leaving the other settings of the view as they are.
void EditorGroupWidget::SetDiffSigns(bool on) {
  DiffSigns = on;
  each<diffSignsSurface>(diffSurfaces(), [&](diffSignsSurface& s) { s.SetDiffSigns(on); });
}

void EditorGroupWidget::SetDiffSignsColor(bool on) {
  DiffSignsColor = on;
  each<diffSignsSurface>(diffSurfaces(), [&](diffSignsSurface& s) { s.SetDiffSignsColor(on); });
}

void EditorGroupWidget::SetDiffGutterHighlight(bool on) {
  DiffGutterHighlight = on;
  each<diffSignsSurface>(diffSurfaces(), [&](diffSignsSurface& s) { s.SetDiffGutterHighlight(on); });
}

void EditorGroupWidget::SetDiffColorGutterNumbers(bool on) {
  DiffColorGutterNumbers = on;
  each<diffSignsSurface>(diffSurfaces(), [&](diffSignsSurface& s) { s.SetDiffColorGutterNumbers(on); });
}

// Both flags are stored and passed together, since the surface takes them in one call.
void EditorGroupWidget::SetDiffScrollMarks(bool marks, bool legacyGlyphs) {
  DiffScrollbarGitMarks = marks;
  LegacyScrollbarGlyphs = legacyGlyphs;
  each<scrollMarkSurface>(diffSurfaces(), [&](scrollMarkSurface& s) { s.SetDiffScrollMarks(marks, legacyGlyphs); });
}

// The text pane has its own copies for its fold markers, so it is updated beside the diff views.
void EditorGroupWidget::SetChevrons(char32_t collapsed, char32_t expanded) {
  ChevronCollapsed = collapsed;
  ChevronExpanded = expanded;
  if (Editor) {
    Editor->FoldChevronCollapsed = collapsed;
    Editor->FoldChevronExpanded = expanded;
  }
  each<chevronSurface>(diffSurfaces(), [&](chevronSurface& s) { s.SetChevrons(collapsed, expanded); });
}

// The borders are kept even when there is no tab bar yet.
void EditorGroupWidget::SetBorders(const term::BorderSet& borders) {
  Borders = borders;
  if (TabBar) TabBar->SetBorders(borders);
}

void EditorGroupWidget::SetFileIconMode(const std::string& mode) {
  Icons = mode;
  // Only Content is handed over; a tab's Diff is not touched here.
  for (const editorTab& t : tabs) applyFileIconMode(t.Content.get());
}

// Image settings reach the open views as well as later ones.
void EditorGroupWidget::reapplyImagePrefs() {
  for (auto& t : tabs)
    if (auto* v = dynamic_cast<ImageViewWidget*>(t.Content.get())) applyImagePrefs(*v);
}
void EditorGroupWidget::SetImageProtocol(const std::string& protocol) {
  ImageProtocol = protocol;
  reapplyImagePrefs();
}
// Both sizes are stored before the views are updated, so no view is given a new width with an old
// height.
void EditorGroupWidget::SetImageCellSize(int64_t w, int64_t h) {
  ImageCellW = w;
  ImageCellH = h;
  reapplyImagePrefs();
}
void EditorGroupWidget::SetImageRedraw(std::function<void()> redraw) {
  // Stored first, because applyImagePrefs is given only the view and no new value.
  ImageRedraw = std::move(redraw);
  reapplyImagePrefs();
}

// Reaches the tabs open at this moment and passes over those without undo data.
void EditorGroupWidget::ApplyUndoDeleteCursorStart(bool on) {
  for (const editorTab& t : tabs)
    if (t.Undo) t.Undo->DeleteCursorStart = on;
}

// Null means either that no tab is active or that the active one shows something other than a
// diff.
std::shared_ptr<DiffEditorWidget> EditorGroupWidget::ActiveDiffWidget() {
  editorTab* t = activeTab();
  return t ? std::dynamic_pointer_cast<DiffEditorWidget>(t->Content) : nullptr;
}

// The first tab with the key settles the answer, so a non-diff tab in front gives null even if a
// diff follows.
std::shared_ptr<DiffEditorWidget> EditorGroupWidget::DiffWidgetByTab(const std::string& key) {
  for (const editorTab& t : tabs)
    if (t.FilePath == key) return std::dynamic_pointer_cast<DiffEditorWidget>(t.Content);
  return nullptr;
}

// Lists the open diffs for searching, in tab order. Each entry carries the tab key and,
// separately, the file path, as the key may be a made-up one such as "a.txt (diff)"; without an
// IconPath the view's own path is used.
std::vector<DiffSearchSource> EditorGroupWidget::DiffTabSources() {
  std::vector<DiffSearchSource> out;
  for (const editorTab& t : tabs) {
    auto* v = dynamic_cast<DiffEditorWidget*>(t.Content.get());
    if (!v) continue;
    out.push_back({t.FilePath, t.IconPath.empty() ? v->FilePath : t.IconPath, v->CombinedLines()});
  }
  return out;
}

}  // namespace zuv::ui
