#include "app/wiring/registration.h"

#include "app/commands/apps.h"
#include "app/commands/debug_commands.h"
#include "app/commands/editor_commands.h"
#include "app/commands/explorer_commands.h"
#include "app/commands/git_commands.h"
#include "app/commands/help_commands.h"
#include "app/commands/options_commands.h"
#include "app/commands/palette_commands.h"
#include "app/commands/search_commands.h"
#include "app/commands/view_commands.h"
#include "app/commands/workspace_commands.h"
#include "app/shell/app.h"
#include "app/wiring/menus.h"
#include "app/wiring/widget_callbacks.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace zuv::app {

namespace {

void registerReloadSettings(App& app) {
  addCommand(app, "settings.reload", "command.reloadSettings", {}, [a = &app] { a->ReloadSettings(); });
}

// The plugin commands exist from start-up on; their flows are the plugin bridge's, which
// sits above the wiring.
void registerPluginCommands(App& app) {
  struct Row {
    const char* id;
    const char* title;
    std::vector<std::string> keywords;
  };
  static const Row kRows[] = {
      {"plugin.list", "command.pluginsListInstalled", {"plugin", "extension"}},
      {"plugin.install", "command.pluginsInstallFromURL", {"plugin", "extension", "install"}},
      {"plugin.uninstall", "command.pluginsUninstall", {"plugin", "extension", "remove"}},
      {"plugin.update", "command.pluginsUpdate", {"plugin", "extension", "upgrade"}},
      {"plugin.showPanel", "command.pluginsShowPanel", {"plugin", "extension", "panel"}},
      {"plugin.refresh", "command.pluginsRefresh", {"plugin", "refresh", "registry", "available"}},
      {"plugin.reload", "command.pluginsReload", {"plugin", "reload", "refresh"}},
      {"plugin.reloadAll", "command.pluginsReloadAll", {"plugin", "reload", "refresh", "all"}},
  };
  for (const auto& r : kRows) {
    addCommand(app, r.id, r.title, r.keywords, [a = &app, id = std::string(r.id)] {
      if (a->pluginHooks.RunPluginCommand) a->pluginHooks.RunPluginCommand(id);
    });
  }
}

}  // namespace

const std::vector<RegistrationStep>& RegistrationSequence() {
  static const auto* steps = new std::vector<RegistrationStep>{
      {"registerViewCommands", registerViewCommands},
      {"registerEditorCommands", registerEditorCommands},
      {"registerSearchCommands", registerSearchCommands},
      {"registerPaletteCommands", registerPaletteCommands},
      {"registerExplorerCommands", registerExplorerCommands},
      {"registerGitCommands", registerGitCommands},
      {"registerWorkspaceCommands", registerWorkspaceCommands},
      {"registerPRCommands", registerPRCommands},
      {"registerHelpCommands", registerHelpCommands},
      {"registerOptionsCommands", registerOptionsCommands},
      {"settings.reload", registerReloadSettings},
      {"registerPluginCommands", registerPluginCommands},
      {"registerOutputCommands", registerOutputCommands},
      {"registerDebugCommands", registerDebugCommands},
      {"registerWidgetCallbacks", registerWidgetCallbacks},
      {"RegisterEscapeDismissers", RegisterEscapeDismissers},
      {"syncApps", [](App& a) { installApps(a, openContextMenu); }},
  };
  return *steps;
}

std::vector<std::string> RegisterCommands(App& app) {
  std::vector<std::string> absent;
  for (const auto& step : RegistrationSequence()) {
    if (step.Run) {
      step.Run(app);
    } else {
      absent.push_back(step.Name);
    }
  }
  return absent;
}

void RegisterEscapeDismissers(App& app) {
  if (!app.Root) return;
  App* a = &app;
  app.Root->EscapeDismissers = {
      [a] {
        bool shown = a->popups.completionShown && a->popups.completionShown();
        if (a->popups.CloseAutocomplete) a->popups.CloseAutocomplete();
        return shown;
      },
      [a] {
        bool shown = a->popups.signatureHelpShown && a->popups.signatureHelpShown();
        if (a->hooks.CloseSignatureHelp) a->hooks.CloseSignatureHelp();
        // The request stops even when no popup was showing.
        if (a->hooks.StopSignatureHelp) a->hooks.StopSignatureHelp();
        return shown;
      },
      [a] {
        if (!a->popups.hoverShown || !a->popups.hoverShown()) return false;
        if (a->DismissHover) a->DismissHover();
        return true;
      },
      [a] {
        auto& g = a->EditorGroup;
        if (!g) return false;
        auto* t = g->activeTab();
        if (!t || t->Content) return false;
        auto* p = g->keyEditor();
        if (!p || !p->isMultiActive()) return false;
        g->CollapseMultiCursor();
        return true;
      },
  };
  app.Root->EscapeFallback = [a] {
    if (a->Root && a->EditorGroup) a->Root->SetFocus(a->EditorGroup);
  };
}

}  // namespace zuv::app
