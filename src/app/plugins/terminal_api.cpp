/*
 * Carries plugin terminal calls over to the application and converts between the plugin's types
 * and the shell's. Terminals are named by string ids, looked up afresh in each call, since nothing
 * is cached here. Failures come back as error values for the plugin to handle.
 */
#include "app/plugins/terminal_api.h"

#include "app/shell/app.h"
#include "app/shell/host_palette.h"
#include "app/shell/terminals.h"
#include "base/text.h"

namespace zuv::app {

void PluginTerminalAPI::RequestTerminalPalette() {
  if (app->TerminalPalette) app->TerminalPalette->Request();
}

// Looks the id up first, so an unknown one gives an error naming it. Returning straight after the
// close keeps the loop from stepping on through the list.
base::Error PluginTerminalAPI::TerminalClose(const std::string& id) {
  for (const auto& t : app->ListTerminals()) {
    if (t.ID != id) continue;
    app->CloseTerminal(id);
    return {};
  }
  return base::Errorf("terminal {} not found", base::Quote(id));
}

base::Error PluginTerminalAPI::TerminalFocus(const std::string& id) { return app->FocusTerminal(id); }

std::vector<plugin::TerminalInfo> PluginTerminalAPI::TerminalList() {
  std::vector<plugin::TerminalInfo> out;
  for (const auto& t : app->ListTerminals()) out.push_back({t.ID, t.Label, t.Location, t.Cols, t.Rows});
  return out;
}

std::pair<std::string, std::map<std::string, std::string>> PluginTerminalAPI::TerminalPalette() {
  // Without a palette object the caller gets this status and an empty map, while
  // RequestTerminalPalette does nothing.
  if (!app->TerminalPalette) return {"unavailable", {}};
  return app->TerminalPalette->Snapshot();
}

base::Result<std::string> PluginTerminalAPI::TerminalScreen(const std::string& id) { return app->TerminalScreen(id); }

// Oversized text is refused whole, never cut or partly sent.
base::Error PluginTerminalAPI::TerminalSend(const std::string& id, std::string_view text) {
  // The shell's input queue has no bound of its own.
  if (text.size() > kMaxTerminalSend) return base::Errorf("terminal send exceeds {} bytes", kMaxTerminalSend);
  return app->SendToTerminal(id, text);
}

base::Result<std::string> PluginTerminalAPI::TerminalSpawn(const plugin::TerminalSpawnSpec& spec) {
  TerminalSpec s;
  s.Shell = spec.Shell;
  s.Args = spec.Args;
  s.Env = spec.Env;
  s.Cwd = spec.Cwd;
  s.Label = spec.Label;
  // The match is exact: "Editor" or an empty Location gives false.
  s.InEditor = spec.Location == "editor";
  return app->SpawnTerminalSpec(s);
}

base::Result<std::string> PluginTerminalAPI::TerminalTail(const std::string& id, int64_t lines) {
  return app->TerminalTail(id, lines);
}

}  // namespace zuv::app
