// Opening files: reuse of an open tab, file cards for pictures and binaries, text
// documents with their indentation, and where the new tab goes.
#include <errno.h>

#include <algorithm>

#include "base/file.h"
#include "base/oserror.h"
#include "core/buffer/save_copies.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/group/sniff.h"
#include "ui/panels/binary_file_widget.h"
#include "ui/panels/image_view_widget.h"

namespace zuv::ui {
namespace {

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

base::Error specialFileError(const std::string& path) {
  return base::Error::New(i18n::Format("files.cannotOpenSpecialFile", {{"path", path}}));
}

// "message: cause", the cause kept inspectable.
base::Error wrapped(const std::string& message, base::Error cause) {
  return base::Error::Wrap(message, std::move(cause));
}

// Compares the text line by line, after the cheap test of the line counts.
bool sameLines(const buffer::LineList& a, const buffer::LineList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].view() != b[i].view()) return false;
  }
  return true;
}

// The provider reads the lines when it is called, not when it is made, and holds the buffer
// weakly, so pending folds neither see stale text nor keep a closed document alive.
fold::State::Provider indentFolds(const std::shared_ptr<buffer::Buffer>& buf) {
  return [weak = std::weak_ptr<buffer::Buffer>(buf)]() -> std::vector<fold::Range> {
    auto b = weak.lock();
    if (!b) return {};
    return fold::ComputeIndentRanges(b->Lines());
  };
}

void clampPosition(const buffer::Buffer& buf, int& line, int& col) {
  const int64_t l = std::max<int64_t>(0, buf.ClampLine(line));
  line = static_cast<int>(l);
  const int64_t len = l < buf.LineCount() ? buffer::RuneCount(buf.Lines()[static_cast<size_t>(l)].view()) : 0;
  col = static_cast<int>(std::clamp<int64_t>(col, 0, len));
}

}  // namespace

// Turns the error a card or picture view shows into one the caller of OpenFile gets, although the
// tab stays open. Other widgets, a null one, and an empty Err give no error.
base::Error contentFileError(const std::string& path, const widgets::Widget* w) {
  std::string err;
  if (auto* card = dynamic_cast<const BinaryFileWidget*>(w)) err = card->Err;
  if (auto* view = dynamic_cast<const ImageViewWidget*>(w)) err = view->Err;
  if (err.empty()) return {};
  return base::Error::New(i18n::Format("files.cannotOpen", {{"path", path}, {"message", err}}));
}

bool isFileViewerTab(const editorTab& t) {
  return dynamic_cast<const BinaryFileWidget*>(t.Content.get()) != nullptr ||
         dynamic_cast<const ImageViewWidget*>(t.Content.get()) != nullptr;
}

// The workers are passed as a plain pointer, so this call gives the view no share in their
// lifetime.
void EditorGroupWidget::applyImagePrefs(ImageViewWidget& v) {
  v.Protocol = ImageProtocol;
  v.CellW = ImageCellW;
  v.CellH = ImageCellH;
  v.Redraw = ImageRedraw;
  v.SetWorkers(ImageWorkers.get());
}

std::string contentPluginKey(widgets::Widget* w) {
  auto* p = dynamic_cast<PluginTabKeyProvider*>(w);
  return p ? p->PluginTabKey() : std::string();
}

// The callback is copied before the call, so it may replace OnFileHandled while it runs.
void EditorGroupWidget::fileHandled(const std::string& path) {
  if (OnFileHandled) {
    auto cb = OnFileHandled;
    cb(path);
  }
}

// Tells whether a new file may take the active tab's place: a preview while previews are on, or
// the lone untouched placeholder. A pinned tab never gives way. Unsaved edits are not looked at
// here; the callers test Dirty themselves.
bool EditorGroupWidget::canReplaceTab() {
  auto* t = activeTab();
  if (!t || IsActiveTabPinned()) return false;
  if (t->Preview && PreviewTabs) return true;
  return tabs.size() == 1 && isUntouchedPlaceholder(*t);
}

// A value set in the path's editor config wins over the group's setting, each on its own. The
// config is returned so that OpenFile can take the indentation from it without loading it twice.
config::EditorConfig EditorGroupWidget::applySaveSettings(buffer::Buffer& buf, const std::string& path) const {
  const config::EditorConfig ec = config::LoadEditorConfig(path);
  buf.InsertFinalNewline = ec.InsertFinalNewlineSet ? ec.InsertFinalNewline : InsertFinalNewline;
  buf.TrimTrailingWhitespace = ec.TrimTrailingWhitespaceSet ? ec.TrimTrailingWhitespace : TrimTrailingWhitespace;
  return ec;
}

// A clean open document is read again; one whose file kept its time and size is left
// alone. When the text changed, the old undo history, folds and positions no longer fit
// it: they are replaced or clamped.
static base::Error reloadClean(EditorGroupWidget& g, editorTab& t, const std::string& path) {
  // Unsaved edits win over the disk: the reload is skipped and counts as success.
  if (!t.Buf || t.Buf->Dirty) return {};
  // A buffer that has no disk information cannot be compared, so it is read regardless.
  if (t.Buf->DiskInfoSet() && !t.Buf->DiskChanged(path)) return {};
  // The old lines must be taken before LoadFile, or there would be nothing to compare the new text
  // with.
  const buffer::LineList before = t.Buf->Lines();
  if (auto err = t.Buf->LoadFile(path)) {
    const int code = base::Errno(err);
    // A file that has gone is not reported as a failed reload.
    if (code == ENOENT) return {};
    return wrapped(i18n::Format("editorGroup.reloadFileFailed", {{"path", path}}), std::move(err));
  }
  // A file rewritten with the same text keeps its undo history, folds and positions.
  if (sameLines(before, t.Buf->Lines())) return {};
  t.Undo = g.newUndoStack();
  if (t.Folds) t.Folds->SetPending(indentFolds(t.Buf));
  if (t.Cur) clampPosition(*t.Buf, t.Cur->Line, t.Cur->Col);
  if (t.Sel) clampPosition(*t.Buf, t.Sel->Anchor.Line, t.Sel->Anchor.Col);
  const bool active = &t == g.activeTab();
  // For the active tab the pane's cursors come first; the tab's own set is used for other tabs or
  // when the pane has none.
  auto multi = active && g.Editor->Multi ? g.Editor->Multi : t.Multi;
  if (multi) {
    for (auto& c : multi->Cursors) {
      clampPosition(*t.Buf, c.Line, c.Col);
      clampPosition(*t.Buf, c.Sel.Anchor.Line, c.Sel.Anchor.Col);
    }
  }
  return {};
}

// Builds the path lookup for the whole tab list. For a path held twice, emplace keeps the first
// position, which is also what the plain scan in findTab returns. The paths are kept in tab order
// as well, so that checkIndex can compare them later.
void EditorGroupWidget::indexTabs() {
  auto& b = openBatch_;
  b.builds++;
  b.index.clear();
  b.index.reserve(tabs.size());
  b.paths.clear();
  for (size_t i = 0; i < tabs.size(); i++) {
    b.index.emplace(tabs[i].FilePath, i);
    b.paths.push_back(tabs[i].FilePath);
  }
  b.indexed = tabs.size();
}

// Adds the tab just pushed, provided the index covered all the others: with 5 tabs now open it
// must have covered 4. Otherwise it does nothing, and findTab rebuilds when it next needs the
// index. Call it right after the push, before the list changes again.
void EditorGroupWidget::indexAppended() {
  auto& b = openBatch_;
  if (!InOpenBatch() || tabs.empty() || b.indexed != tabs.size() - 1) return;
  b.index.emplace(tabs.back().FilePath, tabs.size() - 1);
  b.paths.push_back(tabs.back().FilePath);
  b.indexed = tabs.size();
}

// Runs at the first lookup of a batch, because tabs may have changed since the last one without
// changing their number, as when one is closed and another opened. Comparing the paths one by one
// lets an unchanged index serve batch after batch.
void EditorGroupWidget::checkIndex() {
  auto& b = openBatch_;
  b.checked = true;
  if (b.indexed != tabs.size() || b.paths.size() != tabs.size()) {
    b.indexed = SIZE_MAX;
    return;
  }
  for (size_t i = 0; i < tabs.size(); i++) {
    if (tabs[i].FilePath != b.paths[i]) {
      b.indexed = SIZE_MAX;
      return;
    }
  }
}

// Returns the position of the first tab with this path, or -1. In a batch a miss in the index is
// final, so code that changes a path while the number of tabs stays the same has to drop the
// index.
int EditorGroupWidget::findTab(const std::string& path) {
  if (InOpenBatch()) {
    if (!openBatch_.checked) checkIndex();
    // A tab added or closed (by a callback, say) changes the count, a moved path drops
    // the index; a hit that no longer matches means tabs moved.
    for (int attempt = 0; attempt < 2; attempt++) {
      if (openBatch_.indexed != tabs.size()) indexTabs();
      auto it = openBatch_.index.find(path);
      if (it == openBatch_.index.end()) return -1;
      if (it->second < tabs.size() && tabs[it->second].FilePath == path) return static_cast<int>(it->second);
      // No list has SIZE_MAX tabs, so the second pass is sure to rebuild.
      openBatch_.indexed = SIZE_MAX;
    }
  }
  // Reached outside a batch, or when even a rebuilt index gave no usable hit.
  for (size_t i = 0; i < tabs.size(); i++)
    if (tabs[i].FilePath == path) return static_cast<int>(i);
  return -1;
}

// The argument counts tabs to come, on top of those already open.
void EditorGroupWidget::ReserveTabs(size_t more) {
  const size_t n = tabs.size() + more;
  tabs.reserve(n);
  openBatch_.index.reserve(n);
  openBatch_.paths.reserve(n);
  knownTabIds_.reserve(n);
  knownTabIdSet_.reserve(n);
  stripShown_.reserve(n);
  stripScratch_.reserve(n);
  TabBar->Reserve(n);
}

// Batches nest; only the outermost one makes the index due for a check.
void EditorGroupWidget::BeginOpenBatch() {
  if (openBatch_.depth++ == 0) openBatch_.checked = false;
}

// After two begins the first end takes the depth from 2 to 1 and returns, and the second reaches 0
// and syncs the tabs. An end without a begin is ignored.
void EditorGroupWidget::EndOpenBatch() {
  if (openBatch_.depth == 0 || --openBatch_.depth > 0) return;
  syncTabs();
}

// Tries the cases in order: special file, tab already open, picture, other non-text file, text. A
// returned error does not mean that no tab opened, since a card or picture view that shows an
// error has a tab too.
base::Error EditorGroupWidget::OpenFile(const std::string& path) {
  // Asked before anything opens the path, because opening a pipe for reading can block until a
  // writer appears.
  if (isSpecialFile(path)) {
    auto err = specialFileError(path);
    reportError(err.message());
    return err;
  }

  if (const int i = findTab(path); i >= 0) {
    auto& t = tabs[static_cast<size_t>(i)];
    if (t.Content) {
      t.Preview = false;
      // Holds the widget so that its error can still be read after the switch, whatever becomes of
      // the tab.
      auto content = t.Content;
      if (auto* v = dynamic_cast<ImageViewWidget*>(content.get())) applyImagePrefs(*v);
      if (auto* r = dynamic_cast<ContentRefresher*>(content.get())) r->Refresh();
      SwitchTab(i);
      return contentFileError(path, content.get());
    }
    auto err = reloadClean(*this, t, path);
    if (err) reportError(err.message());
    // Looked up by position again, since a tab added during the error report could have moved the
    // list and left t dangling.
    tabs[static_cast<size_t>(i)].Preview = false;
    SwitchTab(i);
    return err;
  }

  // A missing path has to come through here as text, or it would not reach the new-file case
  // below.
  auto sniffed = sniffFileKind(path);
  if (sniffed.err) {
    auto err = specialFileError(path);
    reportError(err.message());
    return err;
  }
  if (sniffed.kind == FileKind::Image) {
    auto view = NewImageViewWidget(path);
    openContentFileTab(path, view);
    return contentFileError(path, view.get());
  }
  if (sniffed.kind != FileKind::Text) {
    // A handler declines by returning null, and the file then gets the plain card.
    if (FileHandler) {
      auto handler = FileHandler;
      if (auto w = handler(path, sniffed.head)) {
        openContentFileTab(path, std::move(w));
        fileHandled(path);
        return {};
      }
    }
    auto card = NewBinaryFileWidget(path);
    card->Refresh();
    openContentFileTab(path, card);
    return contentFileError(path, card.get());
  }

  auto buf = std::make_shared<buffer::Buffer>();
  buf->ShowTrailingNewline = ShowTrailingNewline;
  const config::EditorConfig ec = applySaveSettings(*buf, path);
  if (auto err = buf->LoadFile(path)) {
    if (const auto* big = buffer::AsTooLargeToLoad(err)) {
      // Shown as what it is, with its size, instead of not at all.
      auto card = NewBinaryFileWidget(path);
      card->Refresh();
      card->TooLarge = true;
      card->LoadLimit = big->Limit;
      openContentFileTab(path, card);
      return contentFileError(path, card.get());
    }
    // A missing file is no failure: after the notice the empty buffer goes on to become an
    // ordinary tab.
    if (base::Errno(err) == ENOENT) {
      notify(i18n::Format("editorGroup.newFile", {{"filename", baseName(path)}}));
    } else if (base::IsNotRegularFile(err) && isSpecialFile(path)) {
      // The path was not special at the first check, so it changed in between; it gets the same
      // message as if it had been.
      auto e = specialFileError(path);
      reportError(e.message());
      return e;
    } else {
      auto e = wrapped(i18n::Format("editorGroup.openFileFailed", {{"path", path}}), std::move(err));
      reportError(e.message());
      return e;
    }
  }

  // The style comes from the editor config, then from the text, then from InsertSpaces.
  const buffer::Indent found = buffer::DetectIndent(buf->Lines());
  bool useTabs;
  if (ec.IndentStyle == "tab") useTabs = true;
  else if (ec.IndentStyle == "space") useTabs = false;
  else if (found.UseTabs) useTabs = true;
  else if (found.Width > 0) useTabs = false;
  else useTabs = !InsertSpaces;
  // The text tells a width only when it is indented with spaces. With TabSize 8, a file indented
  // by two spaces gets 2, a tabbed one keeps 8, and a config size of 4 beats both.
  int64_t width = TabSize;
  if (ec.IndentSize > 0) width = ec.IndentSize;
  else if (found.Width > 0 && !found.UseTabs) width = found.Width;

  editorTab t = newTextTab(path, buf);
  t.Folds->SetPending(indentFolds(buf));
  t.TabSize = width;
  t.UseTabs = useTabs;
  t.Preview = PreviewTabs;
  rebuildHighlighter(t);
  // Decorations published before the file was opened show at once.
  t.Annotations = mergedDecorations(path, buf, width);
  // Copied now because t is moved into the list before OnFileOpen needs it.
  const auto highlighter = t.Highlighter;

  auto* cur = activeTab();
  // A text file takes over only a file viewer or a clean text tab; a tab with other content stays
  // even as a preview.
  if (canReplaceTab() && cur && (isFileViewerTab(*cur) || (!cur->Content && cur->Buf && !cur->Buf->Dirty))) {
    notifyContentTabClose(*cur);
    *cur = std::move(t);
    // The path changed but the number of tabs did not, so findTab could not notice by the count.
    openBatch_.indexed = SIZE_MAX;
    syncTabs();
  } else {
    saveMultiState();
    tabs.push_back(std::move(t));
    indexAppended();
    SwitchTab(TabCount() - 1);
  }
  // Diagnostics published before the tab existed would otherwise wait for the next
  // change of a source, while the problems list already shows them.
  recomputeDiagnostics(path);
  // Without a highlighter there is no language to pass on, so the callback is left out.
  if (OnFileOpen && highlighter) {
    auto cb = OnFileOpen;
    cb(path, highlighter->LanguageID(), buf->Lines());
  }
  if (OnSaveCopies && buf->DiskInfoSet()) {
    if (auto copies = buffer::InterruptedSaveCopies(path); !copies.empty()) {
      auto cb = OnSaveCopies;
      cb(path, copies);
    }
  }
  return {};
}

void EditorGroupWidget::LookForSaveCopies() {
  if (!OnSaveCopies) return;
  std::vector<std::pair<std::string, std::vector<std::string>>> found;
  for (const auto& t : tabs)
    if (t.IsText() && !t.Virtual && t.Buf->DiskInfoSet())
      if (auto copies = buffer::InterruptedSaveCopies(t.FilePath); !copies.empty())
        found.emplace_back(t.FilePath, std::move(copies));
  // The callback may change the tabs.
  auto cb = OnSaveCopies;
  for (const auto& [path, copies] : found) cb(path, copies);
}

void EditorGroupWidget::openContentFileTab(const std::string& path, std::shared_ptr<widgets::Widget> w) {
  if (auto* v = dynamic_cast<ImageViewWidget*>(w.get())) applyImagePrefs(*v);
  editorTab t;
  t.FilePath = path;
  t.IconPath = path;
  // The key has to be read before the widget is moved away in the next step.
  t.PluginKey = contentPluginKey(w.get());
  t.Content = std::move(w);
  t.Preview = PreviewTabs;
  auto* cur = activeTab();
  // Wider than the test in OpenFile: here a replaceable tab with any content gives way, and only
  // unsaved text is kept.
  if (canReplaceTab() && cur && (cur->Content || (cur->Buf && !cur->Buf->Dirty))) {
    notifyContentTabClose(*cur);
    *cur = std::move(t);
    openBatch_.indexed = SIZE_MAX;
    syncTabs();
    focusActiveContent();
    return;
  }
  saveMultiState();
  tabs.push_back(std::move(t));
  indexAppended();
  SwitchTab(TabCount() - 1);
}

// Swaps the widget inside a tab and leaves its path and preview mark alone. The old widget loses
// focus and is closed before the new one goes in. The tab strip is not synced here; the callers do
// that once after their loops.
void EditorGroupWidget::replaceContent(int index, std::shared_ptr<widgets::Widget> w) {
  if (index < 0 || index >= TabCount()) return;
  auto& t = tabs[static_cast<size_t>(index)];
  auto old = std::move(t.Content);
  if (auto* f = dynamic_cast<widgets::FocusableWidget*>(old.get())) f->SetFocused(false);
  if (auto* c = dynamic_cast<ContentCloser*>(old.get())) c->Close();
  t.PluginKey = contentPluginKey(w.get());
  t.Content = std::move(w);
  // Focus passes on only if this tab is the one in use and the group itself has the focus.
  if (index == active && focused) {
    if (auto* f = dynamic_cast<widgets::FocusableWidget*>(t.Content.get())) f->SetFocused(true);
  }
}

void EditorGroupWidget::RetryFileHandlers() {
  if (!FileHandler) return;
  const int n = TabCount();
  // Tabs a handler adds are not visited, and the second test stops the loop if a handler closes
  // some.
  for (int i = 0; i < n && i < TabCount(); i++) {
    if (!dynamic_cast<BinaryFileWidget*>(tabs[static_cast<size_t>(i)].Content.get())) continue;
    // A copy, because the handler may change the tab list.
    const std::string path = tabs[static_cast<size_t>(i)].FilePath;
    auto sniffed = sniffFileKind(path);
    // The file is sniffed afresh, so a text file that has a card only for its size is not offered
    // to a handler.
    if (sniffed.err || sniffed.kind != FileKind::Binary) continue;
    auto handler = FileHandler;
    if (auto w = handler(path, sniffed.head)) {
      replaceContent(i, std::move(w));
      fileHandled(path);
    }
  }
  syncTabs();
}

void EditorGroupWidget::ShowBinaryCard(const std::string& path) {
  for (int i = 0; i < TabCount(); i++) {
    const auto& t = tabs[static_cast<size_t>(i)];
    // Text tabs of this path are passed over; only tabs that hold a widget get the card.
    if (t.FilePath != path || !t.Content) continue;
    auto card = NewBinaryFileWidget(path);
    card->Refresh();
    replaceContent(i, card);
  }
  syncTabs();
}

}  // namespace zuv::ui
