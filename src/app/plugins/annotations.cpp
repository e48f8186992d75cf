/*
 * Connects a plugin's callbacks to the editor and sends bookmark changes back as plugin events.
 * Diagnostics and decorations are converted to ui types and filed in the editor group under a
 * source name built from the plugin's name. Bookmarks carry no source, so plugins share those of
 * the group's current Editor. Callbacks that change something finish by posting an interrupt to
 * the event loop.
 */
#include "app/plugins/annotations.h"

#include <algorithm>

#include "app/plugins/bridge.h"
#include "app/shell/app.h"
#include "core/buffer/utf8.h"
#include "plugin/plugin.h"
#include "plugin/styles.h"
#include "term/tcell_screen.h"
#include "tui/event.h"
#include "ui/group/decorations.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/diagnostic.h"

namespace zuv::app {
namespace {

// Wakes the loop so it draws.
void wake(App& a) {
  // Without a screen there is no event queue to post to, so a headless run skips this.
  if (a.Screen) (void)a.Screen->SharedEvents()->Post(tui::InterruptEvent{});
}

// Null when there is no group or its Editor is empty, so callers must test the result. The lookup
// happens on each call, so a callback acts on the Editor of that moment.
ui::EditorPaneWidget* pane(App& a) { return a.EditorGroup ? a.EditorGroup->Editor.get() : nullptr; }

// Numbers without a case of their own, such as 0, 2 or 9, become Warning.
ui::DiagnosticSeverity severity(int64_t s) {
  switch (s) {
    case 1:
      return ui::DiagnosticSeverity::Error;
    case 3:
      return ui::DiagnosticSeverity::Information;
    case 4:
      return ui::DiagnosticSeverity::Hint;
    default:
      return ui::DiagnosticSeverity::Warning;
  }
}

}  // namespace

// The callbacks hold a raw App pointer, so the App must outlive them. They copy the source name
// instead of capturing p, which would make the plugin own itself through its own callbacks.
void wirePluginAnnotations(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  std::string source = pluginSourceName(p->Name);
  p->PublishDiagnostics = [ap, source](const std::string& path, const std::vector<plugin::DiagnosticItem>& items) {
    if (!ap->EditorGroup) return;
    std::vector<ui::Diagnostic> diags;
    diags.reserve(items.size());
    // Unnamed diagnostics are the plugin's: the problems list shows who said it.
    for (const auto& d : items)
      diags.push_back({d.StartLine, d.StartCol, d.EndLine, d.EndCol, severity(d.Severity), d.Style, d.Message,
                       d.Source.empty() ? source : d.Source, ""});
    // The list is filed under the plugin's source even when an item displays another name, so
    // clearing the plugin's source covers those items too.
    ap->EditorGroup->SetDiagnosticsSource(source, path, std::move(diags));
    wake(*ap);
  };
  p->ClearDiagnostics = [ap, source](const std::string& path) {
    if (!ap->EditorGroup) return;
    // An empty path means every document; otherwise an empty list takes the place of that one
    // document's entries.
    if (path.empty()) {
      ap->EditorGroup->ClearDiagnosticsSource(source);
    } else {
      ap->EditorGroup->SetDiagnosticsSource(source, path, {});
    }
    wake(*ap);
  };
  p->SetDecorations = [ap, source](const std::string& path, const std::vector<plugin::DecorationItem>& items) {
    if (!ap->EditorGroup) return;
    std::vector<ui::Decoration> decos;
    decos.reserve(items.size());
    for (const auto& d : items) decos.push_back({d.StartLine, d.StartCol, d.EndLine, d.EndCol, d.Text, d.Note, d.Style});
    ap->EditorGroup->SetDecorations(source, path, std::move(decos));
    wake(*ap);
  };
  p->ClearDecorations = [ap, source](const std::string& path) {
    if (!ap->EditorGroup) return;
    if (path.empty()) {
      ap->EditorGroup->ClearDecorationsSource(source);
    } else {
      ap->EditorGroup->SetDecorations(source, path, {});
    }
    wake(*ap);
  };
  p->SetBookmark = [ap](int64_t line, char32_t icon, int64_t style) {
    if (auto* e = pane(*ap)) e->SetBookmark(line, icon, style);
    wake(*ap);
  };
  // No pane and no bookmark on the line both give nullopt, so the caller cannot tell them apart.
  p->GetBookmark = [ap](int64_t line) -> std::optional<plugin::BookmarkItem> {
    auto* e = pane(*ap);
    if (!e) return std::nullopt;
    auto [b, found] = e->GetBookmark(line);
    if (!found) return std::nullopt;
    return plugin::BookmarkItem{line, b.Icon, b.Style};
  };
  p->RemoveBookmark = [ap](int64_t line) {
    if (auto* e = pane(*ap)) e->RemoveBookmark(line);
    wake(*ap);
  };
  p->SetAllBookmarks = [ap](const std::vector<plugin::BookmarkItem>& items) {
    auto* e = pane(*ap);
    if (!e) return;
    auto m = std::make_shared<ui::BookmarkMap>();
    for (const auto& b : items) (*m)[b.Line] = {b.Icon, b.Style};  // a later item for a line wins
    e->SetAllBookmarks(std::move(m));
    wake(*ap);
  };
  p->GetAllBookmarks = [ap] {
    std::vector<plugin::BookmarkItem> out;
    auto* e = pane(*ap);
    // A pane may have no bookmark map at all, which reads as an empty list.
    if (!e || !e->Bookmarks) return out;
    for (const auto& [line, b] : *e->Bookmarks) out.push_back({line, b.Icon, b.Style});  // the map is sorted
    return out;
  };
  p->ClearBookmarks = [ap] {
    if (auto* e = pane(*ap)) e->ClearBookmarks();
    wake(*ap);
  };
}

// Does nothing without an editor group, so the group must exist before this call.
void installAnnotationHooks(App& a) {
  if (!a.EditorGroup) return;
  App* ap = &a;
  a.EditorGroup->OnBookmarkChanged = [ap](const std::string& path, int64_t line, const std::string& note,
                                          char32_t icon, term::Style style) {
    // Looked up when the event fires, so the dispatcher may be set or replaced after this hook is
    // installed.
    if (!ap->hooks.DispatchPluginEvent) return;
    std::string glyph = icon ? buffer::EncodeRune(icon) : std::string();
    ap->hooks.DispatchPluginEvent("bookmark.change", {path, line + 1, note, glyph, plugin::NameByStyle(style)});
  };
}

}  // namespace zuv::app
