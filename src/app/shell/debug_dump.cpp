/*
 * Writes out what the window shows, as plain text or as JSON, for scripts and debugging. The text
 * form reads the cells of the screen, while the JSON form walks the live app: document, panels,
 * overlays, terminals and the widget tree below the root. The tree is built by mutual recursion,
 * in which walkInto writes the common fields, describe adds those of the class, and addChild
 * descends within a depth limit. Both forms end in the same file writer, and a successful write is
 * then announced to source control.
 */
#include "app/shell/debug_dump.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "app/shell/app.h"
#include "base/file.h"
#include "base/oserror.h"
#include "base/text.h"
#include "config/json_bind.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/output_widget.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "terminal/terminal.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/statusbar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/scroll_view.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::app {

using Json = nlohmann::ordered_json;

namespace {

// Limits the text of the buffer, not the reported line count. A document of 1000 lines is written
// whole; one of 1001 gives 1000 lines of text, a count of 1001 and the truncation mark.
constexpr int64_t kMaxDumpLines = 1000;
// Plugin panels nest widgets as their scripts declare them; the walk stops here.
constexpr int kMaxWalkDepth = 200;

Json pos(int64_t line, int64_t col) { return Json{{"line", line}, {"col", col}}; }

// A control character in a cell would break the line structure of the text.
void appendCellText(std::string& out, std::string_view text) {
  // Steps through whole runes, since a byte of 0x80 to 0x9F may be part of a longer UTF-8
  // sequence. A decoded rune below 0x20, or from 0x7F up to 0x9F, becomes U+FFFD, so a tab or
  // newline in a cell cannot shift the text.
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(text, i, &len);
    if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0))
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(i, len));
    i += static_cast<size_t>(len);
  }
}

template <class T>
T* as(widgets::Widget* w) {
  return dynamic_cast<T*>(w);
}

bool isFocused(widgets::Widget* w) {
  auto* f = dynamic_cast<widgets::FocusableWidget*>(w);
  return f && f->IsFocused();
}

// Whether target is root or lies below it.
bool contains(widgets::Widget* root, widgets::Widget* target) {
  if (!root || !target) return false;
  // Uses an explicit stack, so deep nesting does not consume the call stack. The search gives up
  // with false after 100000 widgets, which also ends it should the widgets form a loop.
  std::vector<widgets::Widget*> stack{root};
  size_t seen = 0;
  while (!stack.empty() && seen++ < 100000) {
    widgets::Widget* w = stack.back();
    stack.pop_back();
    if (w == target) return true;
    for (const auto& c : widgets::ChildrenOf(w))
      if (c) stack.push_back(c.get());
  }
  return false;
}

Json panelProps(const ui::TabbedPanel& p, bool visible) {
  return Json{{"active", p.ActivePanel}, {"panels", p.PanelIDs()}, {"visible", visible}};
}

// Declared ahead because addChild, describe and walkInto call each other.
void walkInto(widgets::Widget* w, Json& node, int depth);

// Null children are skipped. A widget at depth 200 still gets its own node, but its children are
// left out.
void addChild(Json& children, const widgets::WidgetPtr& c, int depth) {
  if (!c || depth >= kMaxWalkDepth) return;
  Json n;
  walkInto(c.get(), n, depth + 1);
  children.push_back(std::move(n));
}

// Props (keys sorted) and children of the classes the dump describes.
void describe(widgets::Widget* w, Json& props, Json& children, int depth) {
  // The first matching class wins, so a class derived from another one in this chain must be
  // tested before its base. The JSON type keeps the order of insertion, so the sorted keys come
  // from the order of the assignments; a new key belongs at its alphabetical place. A class
  // without a branch still gets its type and rectangle, but its children do not appear.
  if (auto* d = as<widgets::DrawerWidget>(w)) {
    props["width"] = d->Config.Width;
    addChild(children, d->Content, depth);
  } else if (auto* s = as<ui::SplitPanelWidget>(w)) {
    props["divider_pos"] = s->DividerPos;
    props["show_left"] = s->ShowLeft;
    addChild(children, s->Left, depth);
    addChild(children, s->Right, depth);
  } else if (auto* c = as<ui::ContentSplitWidget>(w)) {
    props["bottom_h"] = c->BottomH;
    props["show_bottom"] = c->ShowBottom;
    addChild(children, c->Top, depth);
    addChild(children, c->Bottom, depth);
  } else if (auto* sb = as<ui::SidebarWidget>(w)) {
    props = panelProps(*sb, sb->Visible);
    // Only the active panel is descended into; the others appear just by their ids.
    addChild(children, sb->ActiveWidget(), depth);
  } else if (auto* bp = as<ui::BottomPanelWidget>(w)) {
    props = panelProps(*bp, bp->Visible);
    addChild(children, bp->ActiveWidget(), depth);
  } else if (auto* g = as<ui::EditorGroupWidget>(w)) {
    props["active_tab"] = g->active;
    if (g->Editor) {
      auto cur = g->ActiveCursor();
      // The index is checked before it is used, since the group may have no tabs. A tab with its
      // own content has no document cursor, so both coordinates are reported as 0.
      bool doc = g->active >= 0 && g->active < g->TabCount() && !g->tabs[static_cast<size_t>(g->active)].Content;
      props["cursor_col"] = doc && cur ? cur->Col : 0;
      props["cursor_line"] = doc && cur ? cur->Line : 0;
    }
    props["path"] = g->ActiveFilePath();
    Json tabs = Json::array();
    for (const auto& t : g->tabs) tabs.push_back(t.FilePath);
    props["tabs"] = std::move(tabs);
  } else if (auto* t = as<widgets::TreeWidget>(w)) {
    props["items"] = t->ItemCount();
    props["selected"] = t->SelectedIndex();
  } else if (auto* tb = as<widgets::TabbedWidget>(w)) {
    // Stays at -1 when no tab is marked active; if several were, the first would be reported.
    int64_t active = -1;
    if (tb->Tabs)
      for (size_t i = 0; i < tb->Tabs->Config.Items.size(); i++)
        if (tb->Tabs->Config.Items[i].Active) {
          active = static_cast<int64_t>(i);
          break;
        }
    props["active"] = active;
    props["count"] = tb->Children.size();
    for (const auto& ch : tb->Children) addChild(children, ch, depth);
  } else if (auto* v = as<widgets::VStackWidget>(w)) {
    for (const auto& ch : v->Children) addChild(children, ch, depth);
  } else if (auto* h = as<widgets::HStackWidget>(w)) {
    for (const auto& ch : h->Children) addChild(children, ch, depth);
  } else if (auto* b = as<widgets::BoxWidget>(w)) {
    addChild(children, b->Child, depth);
  } else if (auto* a = as<ui::WidgetAdapter>(w)) {
    addChild(children, a->Inner(), depth);
  } else if (auto* sv = as<widgets::ScrollViewWidget>(w)) {
    addChild(children, sv->Child, depth);
  } else if (auto* dl = as<widgets::DialogWidget>(w)) {
    props["title"] = dl->Title;
    addChild(children, dl->Content, depth);
  } else if (auto* l = as<widgets::LabelWidget>(w)) {
    props["text"] = l->Config.Text;
  } else if (auto* dd = as<widgets::DropdownWidget>(w)) {
    props["label"] = dd->Config.Label;
  } else if (auto* bt = as<widgets::ButtonWidget>(w)) {
    props["label"] = bt->Config.Label;
  } else if (auto* in = as<widgets::InputWidget>(w)) {
    props["placeholder"] = in->Config.Placeholder;
    std::string text = in->Text();
    if (in->Config.Mask) {
      // A password field shows one dot per character; its content never leaves it.
      std::string shown;
      // Counts runes and not bytes: "añb" takes 4 bytes and gives three dots.
      for (size_t i = 0; i < text.size();) {
        int len = 1;
        base::DecodeRune(text, i, &len);
        shown += "\xE2\x80\xA2";
        i += static_cast<size_t>(len);
      }
      text = std::move(shown);
    }
    props["text"] = std::move(text);
  }
}

void walkInto(widgets::Widget* w, Json& node, int depth) {
  node["type"] = widgetTypeName(w);
  auto r = w->GetRect();
  node["rect"] = Json{{"x", r.X}, {"y", r.Y}, {"w", r.W}, {"h", r.H}};
  if (isFocused(w)) node["focused"] = true;
  node["visible"] = true;
  Json props = Json::object();
  Json children = Json::array();
  describe(w, props, children, depth);
  // Empty props and children are left out, so a reader must treat a missing key as empty.
  if (!props.empty()) node["props"] = std::move(props);
  if (!children.empty()) node["children"] = std::move(children);
}

// The active tab when it is a document tab (no content widget of its own).
ui::editorTab* activeDocTab(ui::EditorGroupWidget* g) {
  // Returns a pointer into the group's tab list, so it must not be kept once tabs are opened or
  // closed.
  if (!g || g->active < 0 || g->active >= g->TabCount()) return nullptr;
  auto& t = g->tabs[static_cast<size_t>(g->active)];
  return t.Content ? nullptr : &t;
}

// Whether target is the panel widget itself or lies in one of its panels.
template <class P>
bool inPanel(P* panel, widgets::Widget* target) {
  // Searches all panels by id and not just the active one, so a focus inside a panel that is not
  // in front still counts.
  if (!panel) return false;
  if (static_cast<widgets::Widget*>(panel) == target) return true;
  for (const auto& id : panel->PanelIDs())
    if (contains(panel->PanelWidget(id).get(), target)) return true;
  return false;
}

// The focused terminal view, else the active editor tab's, else the panel's active one.
ui::TerminalWidget* activeTerminalView(App& app) {
  widgets::Widget* f = app.Root ? app.Root->Focused.get() : nullptr;
  if (auto* v = as<ui::TerminalWidget>(f)) return v;
  if (auto* p = as<ui::TerminalPanelWidget>(f)) {
    // The panel's terminal counts here only if it really has the focus. Otherwise a terminal in
    // the active editor tab goes first, and the panel's is taken at the end as the fallback.
    if (auto* v = as<ui::TerminalWidget>(p->ActiveWidget().get()); v && v->IsFocused()) return v;
  }
  if (app.EditorGroup) {
    if (auto* t = as<ui::TerminalTabWidget>(app.EditorGroup->activeContent().get()); t && t->Terminal)
      return t->Terminal.get();
  }
  if (app.TerminalPanel) return as<ui::TerminalWidget>(app.TerminalPanel->ActiveWidget().get());
  return nullptr;
}

void addTerminals(App& app, Json& st) {
  const std::vector<TerminalTab> all = app.allTerminals();
  // Without terminals neither key is written; they are missing, not null.
  if (all.empty()) return;
  ui::TerminalWidget* active = activeTerminalView(app);
  Json list = Json::array();
  Json activeEntry;
  for (size_t i = 0; i < all.size(); ++i) {
    const TerminalTab& t = all[i];
    const auto [cols, rows] = t.Term->Size();
    Json e{{"id", t.ID}};
    if (!t.Label.empty()) e["label"] = t.Label;
    e["location"] = t.location();
    e["cols"] = cols;
    e["rows"] = rows;
    // Raw terminal output can contain escape characters and broken UTF-8, so it is quoted before
    // it goes into the JSON.
    e["raw_tail"] = base::Quote(t.Term->RawTail());
    list.push_back(std::move(e));
    // The index is the position in the list written here. When no entry owns the active view,
    // active_terminal is left out.
    if (active && t.Widget.get() == active) activeEntry = Json{{"id", t.ID}, {"index", i}};
  }
  st["terminals"] = std::move(list);
  if (!activeEntry.is_null()) st["active_terminal"] = std::move(activeEntry);
}

// The order decides between overlapping answers. A modal overlay hides whatever has the focus
// below it, and the terminal checks come before the panel check so that a terminal in the bottom
// panel is reported as "terminal". For the same reason the group's terminal tab is tested before
// "editor".
std::string describeFocus(App& app) {
  if (!app.Root || !app.Root->Focused) return "";
  if (app.Root->HasModalOverlay()) return "overlay";
  widgets::Widget* f = app.Root->Focused.get();
  if (as<ui::TerminalWidget>(f) || as<ui::TerminalPanelWidget>(f) || as<ui::TerminalTabWidget>(f)) return "terminal";
  if (app.EditorGroup && f == app.EditorGroup.get() && as<ui::TerminalTabWidget>(app.EditorGroup->activeContent().get()))
    return "terminal";
  if (inPanel(app.BottomPanel.get(), f)) return "bottom_panel";
  if (inPanel(app.Sidebar.get(), f)) return "sidebar";
  if (app.EditorGroup && (f == app.EditorGroup.get() || (app.EditorGroup->Editor && f == app.EditorGroup->Editor.get())))
    return "editor";
  if (contains(app.EditorGroup.get(), f)) return "editor";
  return "other";
}

}  // namespace

std::string widgetTypeName(widgets::Widget* w) {
  if (!w) return "";
  // Dereferencing gives the class of the actual object; typeid of the pointer itself would name
  // the base class for each widget.
  const char* raw = typeid(*w).name();
  int status = 0;
  // The demangled name is allocated with malloc, so it is copied into the string and then released
  // with free, which also accepts null. If demangling fails the raw name is used.
  char* dem = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = status == 0 && dem ? dem : raw;
  std::free(dem);
  // Keeps what follows the last "::" and then drops the suffix: zuv::ui::SplitPanelWidget becomes
  // SplitPanelWidget and then SplitPanel. The length test keeps a class called just Widget from
  // ending up with an empty name.
  if (auto at = name.rfind("::"); at != std::string::npos) name.erase(0, at + 2);
  if (name.size() > 6 && name.ends_with("Widget")) name.resize(name.size() - 6);
  return name;
}

// A null widget gives a null JSON value, not an empty object.
Json walkWidget(widgets::Widget* w) {
  Json node;
  if (w) walkInto(w, node, 0);
  return node;
}

// Empties the screen area remembered for each terminal, in both lists. Screenshot ignores empty
// areas, so a terminal that is no longer drawn cannot blank cells that now belong to something
// else.
void App::forgetShownTerminals() {
  for (auto* list : {&Terminals, &EditorTerminals})
    for (auto& t : *list)
      if (t.Widget) t.Widget->Shown = {};
}

// Gives one text line per screen row, without trailing spaces and without a final newline. With
// terminals set to false their areas come out as spaces; without a screen the result is empty.
std::string App::Screenshot(bool terminals) {
  if (!Screen) return "";
  tui::Screen& s = Screen->Lib();
  auto [w, h] = s.Size();
  std::vector<widgets::Rect> hidden;
  if (!terminals)
    for (auto* list : {&Terminals, &EditorTerminals})
      for (const auto& t : *list)
        if (t.Widget && t.Widget->Shown.W > 0 && t.Widget->Shown.H > 0) hidden.push_back(t.Widget->Shown);
  // The right and bottom edges are exclusive: an area with X 10 and W 5 covers columns 10 to 14.
  auto blank = [&](int x, int y) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const widgets::Rect& r) {
      return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
    });
  };
  std::string out;
  for (int y = 0; y < h; y++) {
    if (y > 0) out.push_back('\n');
    size_t rowStart = out.size();
    for (int x = 0; x < w;) {
      // A wide character occupies several columns, so the loop moves on by the cell's width. The
      // minimum of 1 keeps a cell of width 0 from stalling the loop. Blanked cells get as many
      // spaces as they are wide, which keeps the columns after them aligned.
      tui::CellContent c = s.Get(x, y);
      if (blank(x, y))
        out.append(static_cast<size_t>(std::max(1, c.width)), ' ');
      else if (c.text.empty())
        out.push_back(' ');
      else
        appendCellText(out, c.text);
      x += std::max(1, c.width);
    }
    // Trimming stops at the start of this row, so a blank row becomes empty without eating the
    // newline before it.
    size_t end = out.size();
    while (end > rowStart && out[end - 1] == ' ') end--;
    out.resize(end);
  }
  return out;
}

// Collects the state section by section, tolerating parts of the window that do not exist. Some
// sections are null when there is nothing to tell, such as buffer, tabs and diagnostics, while
// viewport, multi_cursor and the terminal keys are left out. Readers may depend on that
// difference, so keep it when changing a section.
Json BuildDebugState(App& app) {
  Json st;
  int width = 0, height = 0;
  if (app.Screen) std::tie(width, height) = app.Screen->Size();
  st["screen"] = Json{{"width", width}, {"height", height}};

  ui::EditorGroupWidget* g = app.EditorGroup.get();
  ui::editorTab* doc = activeDocTab(g);
  ui::EditorPaneWidget* pane = g ? g->Editor.get() : nullptr;
  int64_t line = 0, col = 0;
  // The position counts from zero. It stays 0, 0 when the active tab is not a document.
  if (pane && doc && doc->Cur) line = doc->Cur->Line, col = doc->Cur->Col;
  st["cursor"] = Json{{"line", line}, {"col", col}};

  if (doc && doc->Buf) {
    const auto& lines = doc->Buf->Lines();
    int64_t n = doc->Buf->LineCount();
    Json text = Json::array();
    for (int64_t i = 0; i < std::min(n, kMaxDumpLines); i++) text.push_back(lines[static_cast<size_t>(i)].str());
    Json b{{"path", doc->FilePath}, {"lines", n}, {"modified", doc->Buf->Dirty}, {"text", std::move(text)}};
    if (n > kMaxDumpLines) b["text_truncated"] = true;
    st["buffer"] = std::move(b);
  } else {
    st["buffer"] = nullptr;
  }
  if (pane && pane->Viewport) {
    const auto& vp = *pane->Viewport;
    st["viewport"] = Json{{"top_line", vp.TopLine}, {"left_col", vp.LeftCol}, {"width", vp.Width}, {"height", vp.Height}};
  }
  st["focus"] = describeFocus(app);

  auto panel = [](const ui::TabbedPanel* p, bool visible) {
    if (!p) return Json{{"visible", false}, {"active", ""}, {"panels", Json::array()}};
    return Json{{"visible", visible}, {"active", p->ActivePanel}, {"panels", p->PanelIDs()}};
  };
  // The split decides whether the sidebar is really shown; the sidebar's own flag is used only
  // when there is no split.
  bool sideVisible = app.SplitPanel ? app.SplitPanel->ShowLeft : (app.Sidebar && app.Sidebar->Visible);
  st["sidebar"] = panel(app.Sidebar.get(), sideVisible);
  st["bottom_panel"] = panel(app.BottomPanel.get(), app.ContentSplit && app.ContentSplit->ShowBottom);

  if (g && g->TabCount() > 0) {
    Json tabs = Json::array();
    for (const auto& t : g->tabs) tabs.push_back(Json{{"path", t.FilePath}, {"modified", !t.Content && t.Buf && t.Buf->Dirty}});
    st["tabs"] = std::move(tabs);
  } else {
    st["tabs"] = nullptr;
  }
  st["active_tab"] = g ? g->active : 0;

  Json overlay = nullptr;
  if (app.Root && !app.Root->Overlays.empty()) {
    // The last overlay in the list is the topmost one, and it is the only one described.
    widgets::Widget* top = app.Root->Overlays.back().Widget.get();
    // Dialogs and drawers are shown inside a workbench adapter: describe what it holds.
    if (auto* ad = as<ui::WidgetAdapter>(top); ad && ad->Inner()) top = ad->Inner().get();
    if (auto* d = as<widgets::DialogWidget>(top)) {
      overlay = Json{{"type", "dialog"}};
      if (!d->Title.empty()) overlay["title"] = d->Title;
    } else if (as<widgets::DrawerWidget>(top)) {
      overlay = Json{{"type", "drawer"}};
    } else {
      overlay = Json{{"type", "unknown"}};
    }
  }
  st["overlay"] = std::move(overlay);

  Json sel{{"active", false}};
  if (doc && doc->Sel && doc->Sel->Active && doc->Cur) {
    // The selection stores its anchor and the cursor is the other end, so the range needs the
    // cursor's position; that is why a missing cursor rules out a selection above.
    auto [a, b] = doc->Sel->Range(doc->Cur->Line, doc->Cur->Col);
    sel = Json{{"active", true}, {"start", pos(a.Line, a.Col)}, {"end", pos(b.Line, b.Col)}};
  }
  st["selection"] = std::move(sel);

  // A single cursor is already covered by the cursor section, so the key appears only from two
  // cursors up.
  if (pane && pane->Multi && pane->Multi->Cursors.size() >= 2) {
    Json mc = Json::array();
    const auto& cs = pane->Multi->Cursors;
    for (size_t i = 0; i < cs.size(); i++) {
      Json c{{"line", cs[i].Line}, {"col", cs[i].Col}};
      if (static_cast<int>(i) == pane->Multi->Primary) c["primary"] = true;
      if (cs[i].Sel.Active) c["sel_from"] = pos(cs[i].Sel.Anchor.Line, cs[i].Sel.Anchor.Col);
      mc.push_back(std::move(c));
    }
    st["multi_cursor"] = std::move(mc);
  }

  if (pane && !pane->Diagnostics.empty()) {
    Json ds = Json::array();
    for (const auto& d : pane->Diagnostics)
      ds.push_back(Json{{"start_line", d.StartLine},
                        {"start_col", d.StartCol},
                        {"end_line", d.EndLine},
                        {"end_col", d.EndCol},
                        {"severity", static_cast<int>(d.Severity)},
                        {"source", d.Source},
                        {"message", d.Message},
                        {"styled", d.Style != 0}});
    st["diagnostics"] = std::move(ds);
  } else {
    st["diagnostics"] = nullptr;
  }

  if (app.Output && !app.Output->Lines.empty()) {
    Json out = Json::array();
    for (const auto& l : app.Output->Lines) out.push_back(l.Time + " [" + l.PluginName + "] " + l.Message);
    st["output"] = std::move(out);
  } else {
    st["output"] = nullptr;
  }

  addTerminals(app, st);
  // Covers the main widget and what lies below it. Overlays are not part of this tree.
  st["widget_tree"] = app.Root && app.Root->Main ? walkWidget(app.Root->Main.get()) : Json::object();
  return st;
}

std::string EncodeDebugState(const Json& v, int indent) {
  std::string text = config::json::Dump(v, indent);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only inside strings can these occur, so escaping them keeps the JSON valid.
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  return out;
}

// Replaces the content of an existing file. The file is emptied before the new data is written, so
// a failure part way leaves an incomplete file behind.
base::Error writeDumpFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::PathError("open", path, errno);
  // The write error is kept in err, so closing the descriptor cannot overwrite it. The result of
  // that close is dropped in favour of the first failure.
  if (auto err = base::WriteAll(fd, data)) {
    ::close(fd);
    return base::PathError("write", path, base::Errno(err));
  }
  // Checked because some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0) return base::PathError("close", path, errno);
  return {};
}

namespace {

// A script that writes its dumps inside a repository sees them in the next scan.
base::Error wroteDump(App& app, const std::string& path, base::Error err) {
  // Posted only after a successful write and only if the hook is set; the error is passed through
  // unchanged either way.
  if (!err && app.postRepositoryInvalidation) app.postRepositoryInvalidation(path, RepositoryResourceStatus);
  return err;
}

}  // namespace

base::Error App::DumpScreenshot(const std::string& path) {
  // The file is written while the arguments are evaluated, so its result is known before wroteDump
  // decides about the notice. Without a screen the file is created empty.
  return wroteDump(*this, path, writeDumpFile(path, Screenshot()));
}

base::Error App::DumpDebugState(const std::string& path) {
  return wroteDump(*this, path, writeDumpFile(path, EncodeDebugState(BuildDebugState(*this))));
}

}  // namespace zuv::app
