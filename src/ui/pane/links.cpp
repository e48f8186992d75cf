// Links under the held link modifier: the modifier test, the hover and press states,
// the per-frame recording of drawn cells, detection over the drawn windows, the file
// checks handed to the owner, and the underline pass.
#include <algorithm>
#include <set>

#include "core/buffer/utf8.h"
#include "ui/pane/editor_pane.h"

namespace zuv::ui {
namespace {

// Scrolling adds windows without changing the buffer version, so this count, not an edit, is what
// bounds the memo in a long read-through.
constexpr size_t kMemoLimit = 512;

// True for an empty rest too, so a span that ends exactly at the cut counts as possibly
// unfinished.
bool onlyTrailingPunct(std::string_view rest) {
  return std::all_of(rest.begin(), rest.end(), isLinkTrailingPunct);
}

}  // namespace

// Shift and Alt are masked out before the comparison, so Ctrl+Shift passes here and Ctrl+Alt is
// turned down by linkMouseHeld instead. With a mask of Ctrl|Meta either key alone is enough, but
// both together still fail.
bool linkModifierHeld(uint16_t mod, const uint16_t* mask) {
  const uint16_t held = mod & (tui::ModCtrl | tui::ModMeta);
  if (held != tui::ModCtrl && held != tui::ModMeta) return false;
  const uint16_t want = mask && *mask != 0 ? *mask : static_cast<uint16_t>(tui::ModCtrl);
  return (held & want) != 0;
}

// Alt is refused because handleMouse uses Alt+click to toggle a cursor, and links are tried before
// that branch.
bool EditorPaneWidget::linkMouseHeld(const tui::MouseEvent& ev) const {
  if (!linkModifierHeld(ev.mod, ControlModifiers.get()) || (ev.mod & tui::ModAlt)) return false;
  return GetRect().Contains(ev.x, ev.y);
}

// Raising the generation makes the answer to an outstanding request return before it touches
// anything. That answer will then not reset pending, so it has to be reset here, or no later
// request would go out.
void EditorPaneWidget::clearLinkHover() {
  links.active = false;
  ++links.generation;
  links.pending = false;
  links.hits.clear();
}

// Must see an event before handleLinkMouse does: the release clears pressed first, so the
// releasing event itself is no longer swallowed.
void EditorPaneWidget::observeLinkInput(const tui::Event& ev) {
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    if (!(m->buttons & tui::ButtonPrimary)) links.pressed = false;
    if (linkMouseHeld(*m)) return;
    clearLinkHover();
  } else if (const auto* f = std::get_if<tui::FocusEvent>(&ev)) {
    if (f->focused) return;
    links.pressed = false;
    clearLinkHover();
  } else if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    if (linkModifierHeld(k->mod, ControlModifiers.get())) return;
    links.pressed = false;
    clearLinkHover();
  }
}

bool EditorPaneWidget::handleLinkMouse(const tui::MouseEvent& ev) {
  if (links.pressed) return true;
  // A selection drag that is already under way keeps the mouse even if the modifier goes down over
  // a link.
  if (!linkMouseHeld(ev) || mouseDown) return false;
  links.active = true;
  if (auto cb = OnLinkHover) cb(weak_from_this().lock());
  const widgets::Rect r = GetRect();
  // The hits come from the last drawn frame, so a click before the first draw under the modifier
  // finds nothing and falls through to normal handling.
  auto it = links.hits.find({ev.x - r.X, ev.y - r.Y});
  if (it == links.hits.end()) return false;
  if (!(ev.buttons & tui::ButtonPrimary)) return false;
  // Set before the opener runs, so mouse input arriving from then until the release is swallowed.
  links.pressed = true;
  // Copies: opening a file may re-point this pane and redraw it.
  const linkSpan link = it->second;
  if (link.IsFile) {
    if (auto open = OnOpenFile) open(link.FilePath, link.Line, link.Col);
  } else if (auto open = OnOpenURL) {
    open(link.URL);
  }
  return true;
}

// A snapshot that is compared as a whole; any difference counts as a moved view. The offset
// belongs to it because a wrapped view can shift by rows while TopLine stays the same.
editorLinkFrame EditorPaneWidget::currentLinkFrame() const {
  editorLinkFrame f;
  if (Viewport) {
    f.top = Viewport->TopLine;
    f.left = Viewport->LeftCol;
    f.width = Viewport->Width;
    f.height = Viewport->Height;
  }
  f.rect = GetRect();
  f.offset = topOffset();
  f.wrap = WordWrap;
  return f;
}

// Starts a frame: cells, lines and hits are dropped each time, so a click cannot land on something
// from an earlier frame. Memo and resolutions survive until the document or folder changes. The
// result tells whether links are wanted at all: hover is on and at least one opener is set.
bool EditorPaneWidget::beginLinkFrame() {
  links.cells.clear();
  links.lines.clear();
  links.hits.clear();
  const uint64_t id = Buf ? Buf->Id() : 0;
  const uint64_t version = Buf ? Buf->Version() : 0;
  if (id != links.buf || version != links.version || LinkWorkDir != links.dir) {
    links.memo.clear();
    links.resolved.clear();
    ++links.generation;
    links.pending = false;
    links.buf = id;
    links.version = version;
    links.dir = LinkWorkDir;
  }
  return links.active && (OnOpenURL || OnOpenFile);
}

void EditorPaneWidget::recordLinkCell(int64_t x, int64_t y, int64_t line, int64_t col, int64_t byteStart,
                                      int64_t byteEnd, const term::Cell& cell, int64_t width) {
  auto& L = links;
  const bool merge = !L.lines.empty() && L.lines.back().window.line == line && !L.cells.empty() &&
                     (L.cells.back().point.y == y || L.cells.back().point.y == y - 1);
  if (!merge) L.lines.push_back({{line, col, byteStart, byteEnd}, L.cells.size(), L.cells.size()});
  editorLinkLine& row = L.lines.back();
  row.window.start = std::min(row.window.start, byteStart);
  row.window.end = std::max(row.window.end, byteEnd);
  L.cells.push_back({{x, y}, col, cell, false});
  // The second half gets its own entry so that a click on either half of a wide character finds
  // the link.
  if (width == 2) {
    term::Cell second = cell;
    second.Ch = U' ';
    second.Text.clear();
    L.cells.push_back({{x + 1, y}, col, second, true});
  }
  row.last = L.cells.size();
}

// The key holds positions but no text, so it relies on beginLinkFrame emptying the memo when the
// buffer changes. The returned reference lasts until a later call clears the memo; don't hold it
// across calls.
const std::vector<linkSpan>& EditorPaneWidget::linksForWindow(const editorLinkWindow& w) {
  auto& memo = links.memo;
  if (auto it = memo.find(w); it != memo.end()) return it->second;
  if (memo.size() >= kMemoLimit) memo.clear();
  std::vector<linkSpan> kept;
  if (Buf && w.line >= 0 && w.line < Buf->LineCount()) {
    const std::string_view text = Buf->Lines()[static_cast<size_t>(w.line)].view();
    const linkWindowText win =
        visibleLinkWindow(text, static_cast<size_t>(std::max<int64_t>(w.start, 0)),
                          static_cast<size_t>(std::max<int64_t>(w.end, 0)), w.col);
    std::vector<linkSpan> found = links.detect ? links.detect(win.text) : detectLinkCandidates(win.text);
    const int64_t winChars = buffer::RuneCount(win.text);
    for (linkSpan& sp : found) {
      // A token the reach limit cut may not be what it seems.
      if (win.leftOpen && sp.StartCol == 0) continue;
      // The cut may have removed more of this token. If nothing but punctuation follows the span,
      // its real end is unknown and it is dropped.
      if (win.rightOpen) {
        const std::string_view rest = buffer::RuneSlice(win.text, sp.EndCol, winChars);
        if (onlyTrailingPunct(rest)) continue;
      }
      // From window columns to line columns: a span 0 to 21 in a window that starts at column 4
      // becomes 4 to 25.
      sp.StartCol += win.col;
      sp.EndCol += win.col;
      kept.push_back(std::move(sp));
    }
  }
  return memo.emplace(w, std::move(kept)).first->second;
}

void EditorPaneWidget::resolveVisibleFileLinks() {
  auto& L = links;
  std::vector<editorLinkWindow> windows;
  windows.reserve(L.lines.size());
  for (const auto& row : L.lines) windows.push_back(row.window);
  const editorLinkFrame frame = currentLinkFrame();
  // A changed view makes the outstanding request void, so a new one may go out in this same pass.
  if (windows != L.windows || !(frame == L.frame)) {
    L.windows = std::move(windows);
    L.frame = frame;
    ++L.generation;
    L.pending = false;
  }

  std::vector<std::string> wanted;
  std::set<std::string> wantedSet;
  if (OnOpenFile) {
    for (const auto& row : L.lines) {
      if (row.first >= row.last) continue;
      const int64_t firstCol = L.cells[row.first].col;
      const int64_t lastCol = L.cells[row.last - 1].col;
      for (const linkSpan& sp : linksForWindow(row.window)) {
        // The window was widened to whole tokens, so it can hold references that lie outside the
        // drawn columns; those are not worth a file check.
        if (!sp.IsFile || sp.StartCol > lastCol || sp.EndCol <= firstCol) continue;
        if (wantedSet.insert(sp.FilePath).second) wanted.push_back(sp.FilePath);
      }
    }
  }
  // Answers are kept while their reference is drawn. Once it leaves the view, a file remembered as
  // missing is forgotten and will be checked again on return.
  std::erase_if(L.resolved, [&](const auto& kv) { return !wantedSet.count(kv.first); });
  std::vector<std::string> missing;
  for (const auto& p : wanted)
    if (!L.resolved.count(p)) missing.push_back(p);
  if (missing.empty() || L.pending || !ResolveFileLinks) return;

  // Set before the resolver is called, so an answer given inside that call can reset it.
  L.pending = true;
  const uint64_t gen = L.generation;
  std::weak_ptr<EditorPaneWidget> weak = weak_from_this();
  auto done = [weak, gen, missing, buf = L.buf, version = L.version, dir = L.dir, frame](FileLinkResult result) {
    auto self = weak.lock();
    if (!self) return;
    auto& S = self->links;
    // After a generation change pending may belong to a newer request, so an old answer must leave
    // it alone.
    if (S.generation != gen) return;
    S.pending = false;
    if (!result || !S.active) return;
    const uint64_t id = self->Buf ? self->Buf->Id() : 0;
    const uint64_t ver = self->Buf ? self->Buf->Version() : 0;
    // The generation moves when a frame is drawn, not when the text is edited or the view
    // scrolled. Comparing the live state catches changes made since the last draw.
    if (id != buf || ver != version || self->LinkWorkDir != dir || !(self->currentLinkFrame() == frame)) return;
    for (const auto& p : missing) {
      auto it = result->find(p);
      // A path without an answer is stored as empty. It then counts as known, which stops a new
      // request on each draw, and renderLinks shows no link for it.
      S.resolved[p] = it != result->end() ? it->second : std::string();
    }
  };
  // A copy: the resolver may replace the pane's callbacks.
  FileLinkResolver resolve = ResolveFileLinks;
  resolve(missing, LinkWorkDir, std::move(done));
}

void EditorPaneWidget::renderLinks(widgets::Surface& s) {
  resolveVisibleFileLinks();
  auto& L = links;
  for (size_t r = 0; r < L.lines.size(); ++r) {
    const editorLinkLine row = L.lines[r];
    const std::vector<linkSpan>& spans = linksForWindow(row.window);
    if (spans.empty()) continue;
    for (size_t i = row.first; i < row.last && i < L.cells.size(); ++i) {
      const editorLinkCell& c = L.cells[i];
      std::optional<linkSpan> hit;
      // The first span that can be opened wins; one without an opener or an existing file is
      // passed over and the next is tried.
      for (const linkSpan& sp : spans) {
        if (sp.StartCol > c.col || c.col >= sp.EndCol) continue;
        if (!sp.IsFile) {
          if (OnOpenURL) hit = sp;
        } else if (OnOpenFile) {
          if (auto it = L.resolved.find(sp.FilePath); it != L.resolved.end() && !it->second.empty()) {
            hit = sp;
            // The click gets the checked path rather than the text on screen.
            hit->FilePath = it->second;
          }
        }
        if (hit) break;
      }
      if (!hit) continue;
      if (!c.trailing) {
        term::Cell cell = c.cell;
        // A cell with an underline of its own (a diagnostic) keeps it.
        cell.Underline = cell.UlStyle == 0;
        s.SetCell(c.point.x, c.point.y, cell);
      }
      L.hits[c.point] = std::move(*hit);
    }
  }
}

}  // namespace zuv::ui
