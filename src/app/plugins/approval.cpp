// The approval queue and its dialog: nothing an installed or grown plugin asks for runs
// before the user allows it here.
#include <algorithm>
#include <string>
#include <vector>

#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "app/plugins/plugin_grammars.h"
#include "app/plugins/plugins_panel.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/log.h"
#include "config/paths.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "view/status.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

// Settings whose values name programs the application starts.
constexpr std::string_view kProgramSettings[] = {"terminal.shell", "terminal.args", "lsp.servers", "formatters",
                                                 "applications"};

// Matches in both directions: an entry below the key counts ("formatters.go" for "formatters"),
// and so does one above it ("terminal" for "terminal.shell"). The dot test keeps
// "terminal.shellfish" from matching "terminal.shell".
bool settingsEntryCovers(std::string_view entry, std::string_view key) {
  if (entry == "*" || entry == key) return true;
  if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '.') return true;
  if (key.size() > entry.size() && key.starts_with(entry) && key[entry.size()] == '.') return true;
  // Only the star is cut, so "terminal.*" is compared as "terminal." with its dot.
  return entry.size() >= 2 && entry.ends_with(".*") && key.starts_with(entry.substr(0, entry.size() - 1));
}

// True when a write grant takes in the whole home folder. With home "/home/u", "/home" counts
// because home starts with "/home/", while "/home/u/notes" does not.
bool writesHome(const plugin::FsAccess& fs, const std::string& home) {
  if (!fs.Paths) return false;
  plugin::FsVars vars;
  vars.Home = home;
  for (const auto& p : *fs.Paths) {
    if (p == "*") return true;
    std::string path = vars.Expand(p);
    // "/" needs its own test: with a slash added it becomes "//", which no ordinary home path
    // starts with.
    if (path == "/" || (!home.empty() && (path == home || home.starts_with(path + "/")))) return true;
  }
  return false;
}

// Has to run once per answered dialog, because showNextPluginApproval drops the front of the queue
// on each call.
void afterAnswer(App& a) {
  auto& st = bridgeState(a);
  if (st.updatePluginDetailButtons) st.updatePluginDetailButtons();
  if (st.pluginsPanel) st.pluginsPanel->Refresh();
  showNextPluginApproval(a);
}

void allowPluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  a.DismissDialog();
  if (a.PluginManager) {
    if (auto err = a.PluginManager->ApproveAndLoad(p)) {
      // The manager rolled the install back; say why, or the plugin just vanishes.
      a.statusMessage(err.message(), view::NotifyError);
    } else {
      WirePlugin(a, p);
      ensureKeyInterceptor(a);
      if (a.pluginHooks.installPluginGrammars) a.pluginHooks.installPluginGrammars(p);
    }
  }
  afterAnswer(a);
}

}  // namespace

// Names the permissions that could get a program started, directly or through a setting that names
// one. A settings grant for "lsp.*" is listed because it covers "lsp.servers"; one for
// "editor.fontSize" is not.
std::vector<std::string> programRunners(const plugin::PermissionSet& p, const std::string& home) {
  std::vector<std::string> out;
  if (p.TerminalControl) out.push_back("terminal.control");
  if (p.Input) out.push_back("input");
  if (writesHome(p.FsWrite, home)) out.push_back("fs.write");
  if (p.Settings) {
    bool any = std::any_of(p.SettingsKeys.begin(), p.SettingsKeys.end(), [](const std::string& e) {
      return std::any_of(std::begin(kProgramSettings), std::end(kProgramSettings),
                         [&](std::string_view k) { return settingsEntryCovers(e, k); });
    });
    if (any) out.push_back("settings");
  }
  if (!p.SystemExec.empty()) out.push_back("system.exec");
  return out;
}

void ShowPluginApprovalDialog(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!p || !a.Root) return;
  const auto& m = p->Manifest;
  std::vector<widgets::KeyValueEntry> rows;
  for (const auto& e : m.Permissions.DisplayEntries()) rows.push_back({e.Name, e.Value});
  for (const auto& g : m.Grammars) rows.push_back({std::string(i18n::Text("plugins.grammar")), grammarLabel(g)});
  for (const auto& l : m.Languages)
    rows.push_back({std::string(i18n::Text("settings.displayLanguage")), l.Name + " (" + l.Locale + ")"});
  for (const auto& t : m.Themes) rows.push_back({std::string(i18n::Text("plugins.theme")), t.ID()});
  auto list = widgets::NewWrappingKeyValueListWidget(std::move(rows));
  int64_t width = std::max<int64_t>(list->List->NaturalWidth() + 4, 50);

  std::vector<widgets::WidgetPtr> body{list};
  auto runners = programRunners(m.Permissions, config::HomeDir());
  if (!runners.empty()) {
    std::string items;
    for (const auto& r : runners) items += (items.empty() ? "" : ", ") + r;
    body.push_back(std::make_shared<widgets::ParagraphWidget>(i18n::Format("plugins.canRunPrograms", {{"items", items}})));
  }
  static const std::vector<plugin::RemoteRegistryEntry> kNone;
  const auto& panel = bridgeState(a).pluginsPanel;
  // A plugin installed from a URL is checked against an empty list, so a catalogue entry for the
  // same repo does not count for it.
  bool maintained = plugin::IsMaintained(p->Repo, p->InstalledFromURL || !panel ? kNone : panel->Available());
  if (!maintained)
    body.push_back(std::make_shared<widgets::ParagraphWidget>(std::string(i18n::Text("plugins.communityApprovalNotice"))));

  auto dlg = widgets::NewDialogWidget(width, a.Borders);
  dlg->Title = i18n::Format("plugins.requests", {{"manifestTitle", m.Title()}});
  if (body.size() == 1) {
    dlg->SetContent(list);
  } else {
    dlg->SetContent(widgets::NewVStackWidget(std::move(body)));
  }
  App* ap = &a;
  // Closing the dialog without a choice shares this path with the Deny button, so it counts as a
  // refusal and the queue still advances.
  auto deny = [ap, p] {
    ap->DismissDialog();
    denyPluginApproval(*ap, p);
  };
  dlg->Buttons = {{std::string(i18n::Text("general.denyButton")), deny},
                  {std::string(i18n::Text("general.allowButton")), [ap, p] { allowPluginApproval(*ap, p); }}};
  dlg->OnDismiss = deny;
  dlg->Build();
  // One approval dialog at a time: the one still up is removed and focus put back before the new
  // one is shown.
  if (a.approvalDialog) {
    auto back = a.Root->RemoveOverlay(a.approvalDialog.get());
    a.approvalDialog.reset();
    a.restoreFocus(back);
  }
  auto adapter = ui::NewWidgetAdapter(dlg);
  a.ShowDialog(adapter);
  a.approvalDialog = adapter;
}

// Goes to the front, ahead of plugins already waiting, because the entry dropped after an answer
// is the front one. With A and B queued, asking for B gives B, A; once B is answered, A's dialog
// comes up.
void requestPluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!p) return;
  auto& q = a.PendingPluginApprovals;
  std::erase_if(q, [&](const auto& x) { return x && x->Name == p->Name; });
  q.insert(q.begin(), p);
  ShowPluginApprovalDialog(a, p);
}

// Waits its turn at the back. A dialog opens only if the queue was empty; otherwise afterAnswer
// gets to this plugin later.
void queuePluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!p) return;
  a.PendingPluginApprovals.push_back(p);
  if (a.PendingPluginApprovals.size() == 1) ShowPluginApprovalDialog(a, p);
}

// A failed denial is only logged, and the queue moves on even then or when p is null.
void denyPluginApproval(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (a.PluginManager && p)
    if (auto err = a.PluginManager->DenyPlugin(p)) base::LogError("deny plugin", {{"error", err}});
  auto& st = bridgeState(a);
  if (p && st.resetPluginDetailButton) st.resetPluginDetailButton(p->Name);
  afterAnswer(a);
}

// The front entry is the one just answered; it stays queued while its dialog is up, which is also
// what makes automation refuse loop work meanwhile.
void showNextPluginApproval(App& a) {
  auto& q = a.PendingPluginApprovals;
  if (!q.empty()) q.erase(q.begin());
  if (!q.empty()) ShowPluginApprovalDialog(a, q.front());
}

}  // namespace zuv::app
