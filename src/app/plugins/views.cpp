/*
 * Fills a plugin's callback slots with functions that act on the window: opening files, diffs and
 * read-only texts, rendering Markdown, and reading the screen and interface state. The callbacks
 * that need the window keep a plain pointer to the App, so it must outlive any call to them. The
 * three that open something do nothing while there is no editor group.
 */
#include "app/plugins/views.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "app/shell/app.h"
#include "app/shell/debug_dump.h"
#include "base/filepath.h"
#include "core/buffer/line.h"
#include "core/diff/unified.h"
#include "markdown/markdown.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

std::shared_ptr<const buffer::LineList> lineList(const std::vector<std::string>& lines) {
  auto out = std::make_shared<buffer::LineList>();
  for (const auto& l : lines) out->push_back(std::string_view(l));
  return out;
}

// Keeps the line structure of the rendered text: "a **b**" gives one line of two spans, "a " and a
// bold "b".
std::vector<plugin::MarkdownLine> renderMarkdown(const std::string& text) {
  std::vector<plugin::MarkdownLine> out;
  for (const auto& line : markdown::Render(text)) {
    plugin::MarkdownLine spans;
    spans.reserve(line.Spans.size());
    for (const auto& s : line.Spans) spans.push_back({s.Text, s.Style});
    out.push_back(std::move(spans));
  }
  return out;
}

}  // namespace

void wirePluginViews(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  p->RenderMarkdown = renderMarkdown;
  // The plugin owns this callback, so capturing a shared pointer to it would form a cycle and keep
  // it alive for good.
  std::weak_ptr<plugin::Plugin> w = p;
  // Terminal text is terminal.read's, not screen.read's.
  p->ScreenText = [ap, w] {
    auto q = w.lock();
    // The grant is read at each call, not at wiring time; a plugin already gone counts as not
    // granted.
    return ap->Screenshot(q && q->Granted.TerminalRead);
  };
  p->DebugState = [ap]() -> base::Result<std::string> {
    try {
      return EncodeDebugState(BuildDebugState(*ap));
    } catch (const std::exception& e) {
      return base::Error::New(e.what());
    }
  };
  p->OpenFile = [ap](const std::string& path, int64_t line, bool readOnly) {
    auto* g = ap->EditorGroup.get();
    if (!g) return;
    std::string full = path;
    // A relative path is made absolute here; if that fails, it is passed on as given.
    if (!base::IsAbs(full))
      if (auto abs = base::Abs(full); abs.ok()) full = *abs;
    if (readOnly) {
      g->OpenFileReadOnly(full, "");
    } else {
      (void)g->OpenFile(full);
    }
    // Lines count from 1, so 0 or less means no move.
    if (line > 0) g->GoToLine(line);
  };
  p->OpenDiff = [ap](const std::string& path, const std::vector<std::string>& oldLines,
                     const std::vector<std::string>& newLines, const std::string& title, bool fullFile,
                     const std::string& patch) {
    if (!ap->EditorGroup) return;
    std::string name = title.empty() ? path : title;
    diff::FileDiff fd = patch.empty() ? diff::FileDiff{} : diff::Parse(patch);
    // Keyed by its title: an empty key would name every untitled document's tab.
    std::string shown = name + " (diff)";
    ap->EditorGroup->OpenDiffTab(shown, shown, name, std::move(fd), lineList(oldLines), lineList(newLines),
                                 fullFile);
  };
  p->OpenReadOnly = [ap](const std::string& title, const std::string& path, const std::vector<std::string>& lines) {
    if (ap->EditorGroup) ap->EditorGroup->OpenBufferReadOnly(title, path, lines);
  };
}

}  // namespace zuv::app
