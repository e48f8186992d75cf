// File links of the editor: the background check of link texts against the disk, and
// opening a followed link.
#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "ui/group/editor_group.h"
#include "ui/pane/link_detect.h"
#include "ui/workbench/root.h"

namespace zuv::app {

using linkMap = std::map<std::string, std::string>;

void App::resolveEditorFileLinks(const std::vector<std::string>& candidates, const std::string& folder,
                                 std::function<void(std::optional<linkMap>)> done) {
  // One task serves all requests, created at the first one. Sharing it is what lets a newer
  // request replace one still waiting; KeepRunning lets a check that has already started finish
  // and deliver.
  if (!fileLinks) {
    asynctask::TaskOptions opts;
    opts.KeepRunning = true;
    fileLinks = NewTask<linkMap>(*this, std::move(opts));
  }
  // Copied here and captured by value, so that the check does not read the member while it runs.
  std::function<std::string(const std::string&, const std::string&)> resolve = resolveFileLink;
  if (!resolve) resolve = ui::ResolveFilePath;
  fileLinks->Schedule(
      [candidates, folder, resolve](const base::Context& ctx) -> base::Result<linkMap> {
        linkMap out;
        for (const auto& c : candidates) {
          // Asked before each candidate, so a stopped check ends after at most one more lookup.
          if (ctx.Done()) return ctx.Err();
          // A text that resolves to nothing is still stored, with an empty path: that is a known
          // miss, unlike the nullopt of a stopped check.
          out[c] = resolve(c, folder);
        }
        return out;
      },
      [done = std::move(done)](linkMap found, base::Error err) {
        // A stopped check knows nothing: "not found" would be remembered.
        if (err) {
          done(std::nullopt);
          return;
        }
        done(std::move(found));
      });
}

void App::openFileLink(const std::string& path, int64_t line, int64_t col) {
  auto group = EditorGroup;
  if (!group) return;
  // A failed open returns before the caret or the focus is touched.
  if (base::Error err = group->OpenFile(path)) {
    statusMessage(err.message(), view::NotifyWarning);
    return;
  }
  if (line > 0) group->GoToLineCol(line, col);
  focusOpenedDocument();
}

void App::wireEditorLinks() {
  // Needs the editor group to exist already; called earlier, it connects nothing.
  if (!EditorGroup) return;
  auto& g = *EditorGroup;
  g.LinkWorkDir = [this] { return Workspace.Primary(); };
  g.OnOpenURL = [](const std::string& url) { OpenURL(url); };
  g.OnOpenFileLink = [this](const std::string& path, int64_t line, int64_t col) { openFileLink(path, line, col); };
  g.OnLinkHover = [this](const std::shared_ptr<ui::EditorPaneWidget>& pane) {
    if (Root && pane) Root->TrackEditorLinkHover(pane);
  };
  g.ResolveFileLinks = [this](const std::vector<std::string>& paths, const std::string& folder,
                              std::function<void(ui::FileLinkResult)> done) {
    resolveEditorFileLinks(paths, folder, std::move(done));
  };
}

}  // namespace zuv::app
