/*
 * Lets plugins read, edit, search, select and scroll in one editor group, and move between the
 * hunks of a diff. The adapter holds the group weakly and looks it up on each call, so a plugin
 * may keep it after the group is gone. Edits take one path: check the pane, build an undo command
 * against the buffer, apply it, push it on the undo stack, then notify through edited. Lines and
 * columns count from 0, and columns count characters, not bytes. A separate hook collects
 * context-menu entries from the enabled plugins.
 */
#include "app/plugins/editor_api.h"

#include <algorithm>
#include <limits>

#include "app/commands/diff_commands.h"
#include "app/shell/app.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "core/buffer/utf8.h"
#include "core/multicursor/multicursor.h"
#include "core/selection/selection.h"
#include "core/undo/commands.h"
#include "core/undo/undo_stack.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/highlighter.h"
#include "ui/pane/search_options.h"

namespace zuv::app {
namespace {

// Signed overflow would be undefined, so a sum above the range becomes the largest int64. One
// below it becomes 0, the line where ScrollBy stops anyway. A TopLine of 5 plus the largest int64
// gives the largest int64.
int64_t satAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : 0;
  return r;
}

class PluginEditorAPI : public plugin::EditorAPI {
 public:
  PluginEditorAPI(std::weak_ptr<ui::EditorGroupWidget> g, std::function<void(const buffer::Buffer&)> onEdit)
      : group_(std::move(g)), onEdit_(std::move(onEdit)) {}

  void AddCursor(int64_t line, int64_t col) override {
    if (auto g = group_.lock(); g && doc(*g)) g->AddCursor(clampLine(*g, line), clampCol(*g, line, col));
  }
  void BeginUndoGroup() override {
    if (auto* u = undo()) {
      // The running undo group is broken off first, so the plugin's transaction starts apart from
      // the edits before it.
      u->BreakGroup();
      u->BeginTransaction();
    }
  }
  std::vector<std::string> BufferLines() override {
    std::vector<std::string> out;
    if (auto* b = buf())
      for (const auto& l : b->Lines()) out.emplace_back(std::string_view(l));
    return out;
  }
  std::string BufferText() override {
    std::string out;
    auto* b = buf();
    if (!b) return out;
    // The separator goes in front of each line but the first, so the text has no newline added at
    // its end.
    bool first = true;
    for (const auto& l : b->Lines()) {
      if (!first) out += '\n';
      first = false;
      out += std::string_view(l);
    }
    return out;
  }
  void ClearCursors() override {
    if (auto g = group_.lock()) g->CollapseMultiCursor();
  }
  void ClearSearch() override {
    auto g = group_.lock();
    if (!g) return;
    // The search lives in both the group and the pane, so both are reset. The index is rebuilt
    // last, when the matches are already gone.
    g->find = ui::findSession{};
    if (auto& p = g->Editor) {
      p->SearchQuery.clear();
      p->SearchOptions = {};
      p->SearchMatches.clear();
      p->SearchActive = 0;
      p->buildSearchIndex();
    }
  }
  void ClearSelection() override {
    // Only the flag is dropped. The anchor keeps its old value, so readers must test Active first.
    if (auto* p = pane(); p && p->Selection) p->Selection->Active = false;
  }
  std::string CurrentLine() override { return GetLine(CursorPos().Line); }
  plugin::CursorPosition CursorPos() override {
    auto g = group_.lock();
    auto* t = g ? doc(*g) : nullptr;
    if (!t || !t->Cur) return {};
    return {t->Cur->Line, t->Cur->Col};
  }
  int64_t DiffHunkAt() override {
    auto g = group_.lock();
    if (!g) return 0;
    auto h = activeDiffHunks(*g);
    // Hunks count from 1, which leaves 0 to mean that the active tab is not a diff.
    return h.goTo ? h.current : 0;
  }
  std::optional<std::vector<plugin::DiffHunkTarget>> DiffHunks() override {
    auto g = group_.lock();
    if (!g) return std::nullopt;
    auto h = activeDiffHunks(*g);
    // No value means the tab is not a diff; an empty list means a diff without hunks.
    if (!h.goTo) return std::nullopt;
    std::vector<plugin::DiffHunkTarget> out;
    for (const auto& d : h.hunks) out.push_back({d.FilePath, d.Kind});
    return out;
  }
  void EndUndoGroup() override {
    if (auto* u = undo()) u->EndTransaction();
  }
  std::string FileName() override {
    auto g = group_.lock();
    return g ? g->ActiveFileName() : "untitled";
  }
  std::string FilePath() override {
    auto g = group_.lock();
    if (!g) return {};
    int i = g->ActiveTabIndex();
    // Unlike doc, this does not ask for a text document, so another kind of tab can report its
    // path too.
    if (i < 0 || i >= g->TabCount()) return {};
    return g->tabs[static_cast<size_t>(i)].FilePath;
  }
  std::vector<plugin::CursorPosition> GetCursors() override {
    auto* p = pane();
    // The list is never empty: without a multi-cursor set, the single cursor stands in.
    if (p && p->Multi && !p->Multi->Cursors.empty()) {
      std::vector<plugin::CursorPosition> out;
      for (const auto& c : p->Multi->Cursors) out.push_back({c.Line, c.Col});
      return out;
    }
    return {CursorPos()};
  }
  std::string GetLine(int64_t line) override {
    auto* b = buf();
    if (!b || line < 0 || line >= b->LineCount()) return {};
    return std::string(std::string_view(b->Lines()[static_cast<size_t>(line)]));
  }
  base::Error GoToDiffHunk(int64_t n) override {
    auto g = group_.lock();
    if (!g) return base::Error::New("the active tab is not a diff");
    auto h = activeDiffHunks(*g);
    if (!h.goTo) return base::Error::New("the active tab is not a diff");
    // With 3 hunks, 1 to 3 are accepted and 4 returns "hunk 4 out of range (1-3)".
    if (n < 1 || n > static_cast<int64_t>(h.hunks.size()))
      return base::Errorf("hunk {} out of range (1-{})", n, h.hunks.size());
    return h.goTo(n);
  }
  void Insert(int64_t line, int64_t col, const std::string& text) override {
    auto* p = editable();
    // A wrong line or a negative column drops the edit, so the text cannot land on another line. A
    // column past the end is pulled back: column 9 of a 4-character line inserts at 4.
    if (!p || line < 0 || line >= p->Buf->LineCount() || col < 0) return;
    auto cmd = insertion(*p->Buf, line, std::min(col, lineLen(*p->Buf, line)), text);
    // Applied before the push, because the push hands the command over to the undo stack.
    cmd->Apply(*p->Buf);
    p->Undo->Push(std::move(cmd));
    edited(*p);
  }
  std::string Language() override {
    auto* p = pane();
    return p && p->Highlighter ? p->Highlighter->Language() : "";
  }
  int64_t LineCount() override {
    auto* b = buf();
    return b ? b->LineCount() : 0;
  }
  // The end column is exclusive. Equal start and end make a plain insertion, and a reversed range
  // is ignored.
  void Replace(int64_t sl, int64_t sc, int64_t el, int64_t ec, const std::string& text) override {
    auto* p = editable();
    if (!p || sl < 0 || sl >= p->Buf->LineCount() || el < sl || sc < 0 || ec < 0 || (el == sl && ec < sc)) return;
    // One command resolving both ends first: a deletion next to stray bytes can join
    // them and move the column an insertion would then look up.
    auto cmd = undo::ReplaceBytesCommand::AtColumns(*p->Buf, sl, sc, el, ec, text);
    cmd->Apply(*p->Buf);
    // Replacing text with itself is no edit: no undo step, the document stays clean.
    if (cmd->Noop()) return;
    p->Undo->Push(std::move(cmd));
    edited(*p);
  }
  void ScrollBy(int64_t delta) override {
    if (auto* p = pane(); p && p->Viewport) p->Viewport->TopLine = std::max<int64_t>(0, satAdd(p->Viewport->TopLine, delta));
  }
  void ScrollTo(int64_t line) override {
    if (auto* p = pane(); p && p->Viewport) p->Viewport->TopLine = std::max<int64_t>(0, line);
  }
  plugin::SelectionRange Selection() override {
    auto* p = pane();
    if (!p || !p->Selection || !p->Selection->Active) return {};
    auto c = CursorPos();
    int64_t al = p->Selection->Anchor.Line, ac = p->Selection->Anchor.Col;
    // The range is returned in document order whichever end the cursor is on: anchor (5, 2) with
    // cursor (3, 7) gives 3, 7 to 5, 2.
    bool anchorFirst = al < c.Line || (al == c.Line && ac <= c.Col);
    if (anchorFirst) return {true, al, ac, c.Line, c.Col};
    return {true, c.Line, c.Col, al, ac};
  }
  std::string SelectionText() override {
    auto* p = pane();
    auto* b = buf();
    if (!p || !b || !p->Selection || !p->Selection->Active) return {};
    auto c = CursorPos();
    return p->Selection->Text(b->Lines(), static_cast<int>(c.Line), static_cast<int>(c.Col));
  }
  // Positions are clamped to the document: the pane indexes lines by the cursor.
  void SetCursor(int64_t line, int64_t col) override {
    auto g = group_.lock();
    auto* p = g && doc(*g) ? g->Editor.get() : nullptr;
    if (!p || !p->Cursor) return;
    // The line is clamped before the column, because the column's limit is the length of the line
    // finally chosen.
    line = clampLine(*g, line);
    p->Cursor->Line = static_cast<int>(line);
    p->Cursor->Col = static_cast<int>(clampCol(*g, line, col));
    p->EnsureCursorVisible();
  }
  void SetLine(int64_t line, const std::string& text) override {
    auto* b = buf();
    if (!b || line < 0 || line >= b->LineCount()) return;
    // Going through Replace makes this a single undo step, or none when the line already holds
    // this text. The range ends before the line break, so the next line is not joined.
    Replace(line, 0, line, lineLen(*b, line), text);
  }
  void SetSearch(const std::string& query, bool regex) override {
    auto g = group_.lock();
    auto* t = g ? doc(*g) : nullptr;
    if (!t) return;
    ui::SearchOptions opts;
    opts.CaseSensitive = true;
    opts.UseRegex = regex;
    auto found = ui::FindInLines(t->Buf->Lines(), query, opts);
    // When the search fails, as with a malformed pattern, the query is still set but has no
    // matches.
    g->SetSearch(query, opts, found.ok() ? std::move(*found) : std::vector<ui::FindMatch>{});
  }
  void SetSelection(int64_t al, int64_t ac, int64_t cl, int64_t cc) override {
    auto g = group_.lock();
    auto* p = g && doc(*g) ? g->Editor.get() : nullptr;
    if (!p || !p->Selection || !p->Cursor) return;
    // The anchor comes first and the cursor second, so a backward selection keeps its direction.
    // Unlike SetCursor, this does not scroll to the cursor.
    al = clampLine(*g, al);
    cl = clampLine(*g, cl);
    p->Selection->Active = true;
    p->Selection->Anchor = {static_cast<int>(al), static_cast<int>(clampCol(*g, al, ac))};
    p->Cursor->Line = static_cast<int>(cl);
    p->Cursor->Col = static_cast<int>(clampCol(*g, cl, cc));
  }
  plugin::ViewportRange Viewport() override {
    auto g = group_.lock();
    auto* p = g ? g->Editor.get() : nullptr;
    if (!p || !p->Viewport) return {};
    plugin::ViewportRange v{p->Viewport->TopLine, 0, p->Viewport->Height};
    // Bottom is inclusive: Top 10 and Height 20 give 29, which becomes 24 in a document of 25
    // lines.
    v.Bottom = v.Top + v.Height - 1;
    if (auto* t = doc(*g)) v.Bottom = std::min(v.Bottom, t->Buf->LineCount() - 1);
    return v;
  }

 private:
  // The active tab when it is a text document.
  static ui::editorTab* doc(ui::EditorGroupWidget& g) {
    int i = g.ActiveTabIndex();
    if (i < 0 || i >= g.TabCount()) return nullptr;
    auto& t = g.tabs[static_cast<size_t>(i)];
    // The pointer leads into the group's tabs, so it must not be kept across a change to them.
    return t.IsText() ? &t : nullptr;
  }
  // The lock ends on return, so the pointer is for the current call only and must not be stored.
  buffer::Buffer* buf() {
    auto g = group_.lock();
    auto* t = g ? doc(*g) : nullptr;
    return t ? t->Buf.get() : nullptr;
  }
  ui::EditorPaneWidget* pane() {
    // Returned whatever kind of tab is active; code that needs a text document checks doc or uses
    // editable.
    auto g = group_.lock();
    return g ? g->Editor.get() : nullptr;
  }
  undo::UndoStack* undo() {
    auto* p = pane();
    return p ? p->Undo.get() : nullptr;
  }
  // The pane when it shows the active text document and can record edits.
  ui::EditorPaneWidget* editable() {
    auto g = group_.lock();
    auto* p = g && doc(*g) ? g->Editor.get() : nullptr;
    // Buf and Undo are both checked here, so Insert and Replace can use them without further
    // tests.
    return p && p->Buf && p->Undo ? p : nullptr;
  }
  static int64_t lineLen(const buffer::Buffer& b, int64_t line) {
    // The caller must have checked line. An é stored as two bytes counts as one.
    return buffer::RuneCount(std::string_view(b.Lines()[static_cast<size_t>(line)]));
  }
  static int64_t clampLine(ui::EditorGroupWidget& g, int64_t line) {
    auto* t = doc(g);
    int64_t n = t ? t->Buf->LineCount() : 1;
    // The inner max keeps the upper bound from falling to -1 in a document without lines, since
    // std::clamp needs low <= high.
    return std::clamp<int64_t>(line, 0, std::max<int64_t>(0, n - 1));
  }
  static int64_t clampCol(ui::EditorGroupWidget& g, int64_t line, int64_t col) {
    auto* t = doc(g);
    if (!t || line < 0 || line >= t->Buf->LineCount()) return 0;
    return std::clamp<int64_t>(col, 0, lineLen(*t->Buf, line));
  }
  // A one-line insertion, or a paste carrying the rest of the line when text breaks it.
  static undo::CommandPtr insertion(const buffer::Buffer& b, int64_t line, int64_t col, const std::string& text) {
    if (text.find('\n') == std::string::npos) return std::make_unique<undo::InsertStringCommand>(line, col, text);
    std::string_view l = b.Lines()[static_cast<size_t>(line)];
    // col counts characters while substr takes bytes, hence the conversion. For text with a
    // newline at column 2 of "abcd", the rest handed to the command is "cd".
    size_t at = buffer::ByteOffset(l, col);
    return std::make_unique<undo::PasteCommand>(line, col, text, std::string(l.substr(at)));
  }

  void edited(ui::EditorPaneWidget& p) {
    // The callback is optional and runs before the pane flushes its own change notice.
    if (onEdit_) onEdit_(*p.Buf);
    p.FlushOnChange();
  }

  std::weak_ptr<ui::EditorGroupWidget> group_;
  std::function<void(const buffer::Buffer&)> onEdit_;
};

}  // namespace

void installEditorHooks(App& a) {
  // The hook keeps a plain pointer to the app and must not be called once the app is gone.
  App* ap = &a;
  a.menuHooks.editorContextMenuEntries = [ap](int64_t line, int64_t col, const std::string& word) {
    std::vector<std::vector<PluginMenuEntry>> out;
    if (!ap->PluginManager) return out;
    // A copy: a provider may reload plugins.
    auto plugins = ap->PluginManager->Plugins();
    for (const auto& p : plugins) {
      if (!p->Enabled) continue;
      std::vector<PluginMenuEntry> entries;
      for (auto& e : p->EditorContextMenuItems(line, col, word))
        entries.push_back({std::move(e.Label), e.Separator, std::move(e.OnSelect)});
      // Each enabled plugin gets its own group, even an empty one, so entries of different plugins
      // stay apart.
      out.push_back(std::move(entries));
    }
    return out;
  };
}

std::shared_ptr<plugin::EditorAPI> NewPluginEditorAPI(std::weak_ptr<ui::EditorGroupWidget> group,
                                                      std::function<void(const buffer::Buffer&)> onEdit) {
  // onEdit may be empty, since edited tests it before the call.
  return std::make_shared<PluginEditorAPI>(std::move(group), std::move(onEdit));
}

}  // namespace zuv::app
