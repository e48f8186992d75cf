/*
 * Shows a diff supplied by a plugin as a changes tab in the editor group. wirePluginChanges
 * installs the callback a plugin calls; it leads to openPluginChanges, which has the diff split
 * and parsed into one entry per file and then fills a view. The tab is found by a key made from
 * the plugin's name and the id it passed, so a repeated call with the same id refills the open
 * tab.
 */
#include "app/plugins/changes.h"

#include "app/shell/app.h"
#include "base/text.h"
#include "core/diff/unified.h"
#include "github/github.h"
#include "i18n/i18n.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace zuv::app {
namespace {

// Each marker starts with a newline, so it matches only at the start of a line; changed and
// context lines carry a prefix character and do not match. Without a marker the file counts as
// modified.
std::string statusOf(std::string_view text) {
  if (text.find("\nnew file mode ") != std::string_view::npos) return "A";
  if (text.find("\ndeleted file mode ") != std::string_view::npos) return "D";
  if (text.find("\nrename from ") != std::string_view::npos) return "R";
  return "M";
}

// The rest of the first "rename from " line, unquoted when quoted and well formed.
std::string renameSource(std::string_view text) {
  constexpr std::string_view kFrom = "rename from ";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.substr(0, kFrom.size()) == kFrom) {
      std::string_view rest = line.substr(kFrom.size());
      // A carriage return left by CRLF line ends would otherwise become part of the path: "rename
      // from a.txt\r" has to give "a.txt".
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      std::string unquoted = github::UnquoteDiffPath(rest);
      return unquoted.empty() ? std::string(rest) : unquoted;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

base::Result<std::vector<ui::CommitDetailFile>> pluginChangesFiles(std::string_view diff) {
  auto parts = github::SplitMultiFileDiff(diff);
  if (parts.empty()) return base::Error::New("no files found in diff");
  std::vector<ui::CommitDetailFile> files;
  for (const auto& [path, text] : parts) {  // a std::map: ascending byte order
    ui::CommitDetailFile f;
    f.Status = statusOf(text);
    f.Path = path;
    if (f.Status == "R") f.OldPath = renameSource(text);
    f.Diff = diff::Parse(text);
    // A pure rename, for example, has headers but no hunks; it stays in the list with this text.
    if (f.Diff.Hunks.empty()) f.Error = std::string(i18n::Text("plugins.noTextualChanges"));
    files.push_back(std::move(f));
  }
  return files;
}

// Quoting keeps the parts apart. Unquoted, plugin "a" with id "b:changes:c" and plugin
// "a:changes:b" with id "c" would share one key.
std::string pluginChangesKey(const std::string& plugin, const std::string& id) {
  return "plugin:" + base::Quote(plugin) + ":changes:" + base::Quote(id);
}

base::Result<std::string> openPluginChanges(App& a, const plugin::Plugin& p, const plugin::ChangesOptions& opts) {
  // Parsed before the editor is touched, so a diff without files leaves an open tab as it was.
  auto files = pluginChangesFiles(opts.Diff);
  if (!files.ok()) return files.error();
  std::string key = pluginChangesKey(p.Name, opts.ID);
  auto* g = a.EditorGroup.get();
  if (!g) return base::Error::New("changes view unavailable");
  auto view = g->CommitDetailWidgetByTab(key);
  if (!view) {
    view = ui::NewCommitDetailWidget("", "", "", false);
    // Applied to new views only; a reused one does not get the defaults again.
    g->ApplyDiffDefaults(view.get());
  }
  view->Header = opts.Title;
  view->SetDetail(opts.Description, std::move(*files), "");
  g->OpenPluginTab(key, opts.Title, view);
  // Focus stays where it is while a modal overlay is open.
  if (!a.Root || !a.Root->HasModalOverlay()) a.FocusEditor();
  return key;
}

void wirePluginChanges(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  // The callback is stored in the plugin itself, so a shared pointer here would be a cycle that
  // keeps the plugin alive.
  std::weak_ptr<plugin::Plugin> w = p;
  p->OpenChanges = [ap, w](const plugin::ChangesOptions& opts) -> base::Result<std::string> {
    auto q = w.lock();
    if (!q) return base::Error::New("changes view unavailable");
    return openPluginChanges(*ap, *q, opts);
  };
}

}  // namespace zuv::app
