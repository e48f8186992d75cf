// Comparing a grant with a request, narrowing it, and the rows an approval shows.
#include "i18n/i18n.h"
#include "plugin/exec_run.h"
#include "plugin/permissions.h"

namespace zuv::plugin {

namespace {

using BoolField = bool PermissionSet::*;

// Pairs a key as the manifest spells it with a pointer to the member that holds it, so one loop
// can compare or narrow a whole table of booleans.
struct BoolKey {
  const char* key;
  BoolField field;
};

// The booleans compared before the file lists, then those after them.
constexpr BoolKey kBoolsBeforeFs[] = {
    {"panel.sidebar", &PermissionSet::PanelSidebar},
    {"panel.bottom", &PermissionSet::PanelBottom},
    {"panel.drawer", &PermissionSet::PanelDrawer},
    {"panel.editor", &PermissionSet::PanelEditor},
    {"commands", &PermissionSet::Commands},
    {"keybindings", &PermissionSet::Keybindings},
    {"editor.read", &PermissionSet::EditorRead},
    {"editor.write", &PermissionSet::EditorWrite},
    {"editor.diagnostics", &PermissionSet::EditorDiagnostics},
    {"editor.bookmarks", &PermissionSet::EditorBookmarks},
    {"editor.decorations", &PermissionSet::EditorDecorations},
    {"editor.file_handlers", &PermissionSet::FileHandlers},
};
// Table order is row order in DiffPermissions. A request for screen.read, panel.sidebar and
// system.env is reported as panel.sidebar, system.env, screen.read, with file rows falling between
// the two tables.
constexpr BoolKey kBoolsAfterFs[] = {
    {"system.env", &PermissionSet::SystemEnv},
    {"terminal.control", &PermissionSet::TerminalControl},
    {"terminal.read", &PermissionSet::TerminalRead},
    {"terminal.palette", &PermissionSet::TerminalPalette},
    {"events.file", &PermissionSet::EventsFile},
    {"events.editor", &PermissionSet::EventsEditor},
    {"settings", &PermissionSet::Settings},
    {"storage", &PermissionSet::Storage},
    {"clipboard.read", &PermissionSet::ClipboardRead},
    {"input", &PermissionSet::Input},
    {"screen.read", &PermissionSet::ScreenRead},
};

// Compares text exactly and knows no wildcards: a granted settings key of "*" does not match
// "editor.tabSize".
bool Lists(const std::vector<std::string>& list, const std::string& s) {
  for (const auto& e : list)
    if (e == s) return true;
  return false;
}

// Adds one row per requested path that the grant does not cover, in request order. A request
// without a list asks for nothing.
void DiffFs(const char* key, const FsAccess& g, const FsAccess& r, std::vector<PermissionDiffEntry>& out) {
  if (!r.Paths) return;
  for (const auto& p : *r.Paths)
    if (!g.Covers(p)) out.push_back({key, p});
}

// Entries of r that g lists with the same text, in r's order.
std::vector<std::string> Common(const std::vector<std::string>& g, const std::vector<std::string>& r) {
  std::vector<std::string> out;
  for (const auto& e : r)
    if (Lists(g, e)) out.push_back(e);
  return out;
}

}  // namespace

// Returns what the request asks for beyond the grant; an empty result means the grant is enough.
// The order of the steps below is the order of the rows, and the tests compare it.
std::vector<PermissionDiffEntry> DiffPermissions(const PermissionSet& grant, const PermissionSet& request) {
  std::vector<PermissionDiffEntry> out;
  auto bools = [&](const auto& keys) {
    // The parameter is generic because the two tables are arrays of different lengths, 12 and 11
    // entries, and so have different types.
    for (const auto& b : keys)
      if (request.*b.field && !(grant.*b.field)) out.push_back({b.key, "required"});
  };
  bools(kBoolsBeforeFs);
  DiffFs("fs.read", grant.FsRead, request.FsRead, out);
  DiffFs("fs.write", grant.FsWrite, request.FsWrite, out);
  bools(kBoolsAfterFs);
  for (const auto& k : request.SettingsKeys)
    if (!Lists(grant.SettingsKeys, k)) out.push_back({"settings_keys", k});
  for (const auto& e : request.SystemExec)
    if (!Lists(grant.SystemExec, e)) out.push_back({"system.exec", e});
  // A request for any host gives a single row and its host list is not looked at. A grant of any
  // host gives no row. Otherwise hosts are checked one by one. The value is translated while the
  // key is not, so this row changes with the display language.
  if (request.NetworkHTTP.All && !grant.NetworkHTTP.All) {
    out.push_back({"network.http", std::string(i18n::Text("permissions.anyDestination"))});
  } else if (!grant.NetworkHTTP.All) {
    for (const auto& h : request.NetworkHTTP.Hosts)
      if (!grant.NetworkHTTP.AllowsHost(h)) out.push_back({"network.http", h});
  }
  if (request.NetworkRPC.Endpoints)
    for (const auto& e : *request.NetworkRPC.Endpoints)
      if (!grant.NetworkRPC.Allows(e)) out.push_back({"network.rpc", e});
  return out;
}

// Narrows a file grant to what was requested, keeping the request's spelling of the paths that the
// grant covers.
FsAccess intersectFs(const FsAccess& g, const FsAccess& r) {
  // A request for any path takes the grant as it stands: {workspace} against "*" leaves
  // {workspace}. The loop below would find "*" not covered and leave nothing.
  if (r.Paths && Lists(*r.Paths, "*")) return g;
  FsAccess out;
  if (!r.Paths) return out;
  std::vector<std::string> kept;
  for (const auto& p : *r.Paths)
    if (g.Covers(p)) kept.push_back(p);
  // With nothing kept, Paths stays unset instead of becoming an empty list. The two differ when
  // written: an unset list leaves its key out, an empty one is written as false.
  if (!kept.empty()) out.Paths = std::move(kept);
  return out;
}

NetworkHTTP intersectNetwork(const NetworkHTTP& g, const NetworkHTTP& r) {
  // Whatever the grant holds is within a request for any host, be it a host list or any host
  // itself.
  if (r.All) return g;
  NetworkHTTP out;
  for (const auto& entry : r.Hosts) {
    // The request is the narrower side here, so its entry is kept: h.com:8443 against a grant of
    // h.com stays h.com:8443.
    if (g.AllowsHost(entry)) {
      out.Hosts.push_back(entry);
      continue;
    }
    auto h = parseHostEntry(entry);
    // Only a requested host without a port can be wider than a granted entry. One with a port that
    // was not allowed above has nothing to share, and one that does not parse is skipped.
    if (!h.ok() || !h->Port.empty()) continue;
    for (const auto& ge : g.Hosts) {
      auto gh = parseHostEntry(ge);
      // Here the grant is the narrower side, so its entry is kept: h.com against a grant of
      // h.com:443 gives h.com:443. A host granted on two ports adds both.
      if (gh.ok() && !gh->Port.empty() && sameHost(gh->Host, h->Host)) out.Hosts.push_back(ge);
    }
  }
  return out;
}

NetworkRPC intersectRPC(const NetworkRPC& g, const NetworkRPC& r) {
  NetworkRPC out;
  if (!r.Endpoints) return out;
  std::vector<std::string> kept;
  // The request's spelling survives: LOCALHOST:9000 against a grant of localhost:9000 is kept as
  // LOCALHOST:9000.
  for (const auto& e : *r.Endpoints)
    if (g.Allows(e)) kept.push_back(e);
  if (!kept.empty()) out.Endpoints = std::move(kept);
  return out;
}

// Narrows field by field, starting from a default PermissionSet. A permission that is in neither
// table and has no line here would stay at its default, whatever the grant and the request say.
PermissionSet IntersectPermissions(const PermissionSet& grant, const PermissionSet& request) {
  PermissionSet out;
  for (const auto& b : kBoolsBeforeFs) out.*b.field = grant.*b.field && request.*b.field;
  for (const auto& b : kBoolsAfterFs) out.*b.field = grant.*b.field && request.*b.field;
  out.FsRead = intersectFs(grant.FsRead, request.FsRead);
  out.FsWrite = intersectFs(grant.FsWrite, request.FsWrite);
  out.SystemExec = Common(grant.SystemExec, request.SystemExec);
  out.SettingsKeys = Common(grant.SettingsKeys, request.SettingsKeys);
  out.NetworkHTTP = intersectNetwork(grant.NetworkHTTP, request.NetworkHTTP);
  out.NetworkRPC = intersectRPC(grant.NetworkRPC, request.NetworkRPC);
  return out;
}

// Only the two whole-text markers are translated. Other paths, such as {config}/x, are shown as
// written.
std::string fsPathLabel(std::string_view path) {
  if (path == "*") return std::string(i18n::Text("permissions.anyPath"));
  if (path == "{workspace}") return std::string(i18n::Text("permissions.workspace"));
  return std::string(path);
}

// Builds the rows an approval shows, in a fixed order that differs from DiffPermissions: terminal
// rows come before the environment, and network rows near the end. Texts are looked up on each
// call, so a changed catalog shows in the next one.
std::vector<PermissionDiffEntry> PermissionSet::DisplayEntries() const {
  std::vector<PermissionDiffEntry> rows;
  auto yes = [&](bool on, const char* label) {
    if (on) rows.push_back({std::string(i18n::Text(label)), std::string(i18n::Text("permissions.yes"))});
  };
  auto each = [&](const std::vector<std::string>& list, const char* label, bool as_path) {
    for (const auto& e : list) rows.push_back({std::string(i18n::Text(label)), as_path ? fsPathLabel(e) : e});
  };
  yes(PanelSidebar, "permissions.sidebarPanel");
  yes(PanelBottom, "permissions.bottomPanel");
  yes(PanelDrawer, "permissions.drawer");
  yes(PanelEditor, "permissions.editorTab");
  yes(Commands, "permissions.commands");
  yes(Keybindings, "permissions.keybindings");
  yes(EditorRead, "permissions.readEditor");
  yes(EditorWrite, "permissions.writeEditor");
  yes(EditorDiagnostics, "permissions.editorDiagnostics");
  yes(EditorBookmarks, "permissions.editorBookmarks");
  yes(EditorDecorations, "permissions.editorDecorations");
  yes(FileHandlers, "permissions.handleFileTypes");
  if (FsRead.Paths) each(*FsRead.Paths, "permissions.readFiles", true);
  if (FsWrite.Paths) each(*FsWrite.Paths, "permissions.writeFiles", true);
  yes(TerminalControl, "permissions.controlTerminals");
  yes(TerminalRead, "permissions.readTerminals");
  yes(TerminalPalette, "permissions.readTerminalPalette");
  yes(SystemEnv, "permissions.environment");
  yes(EventsFile, "permissions.fileEvents");
  yes(EventsEditor, "permissions.editorEvents");
  yes(Storage, "permissions.pluginStorage");
  yes(ClipboardRead, "permissions.clipboardRead");
  // Input runs whatever the user's keys and clicks run: the row says so.
  if (Input)
    rows.push_back({std::string(i18n::Text("permissions.simulateInput")), std::string(i18n::Text("permissions.actsAsYou"))});
  yes(ScreenRead, "permissions.readScreen");
  // A grant of git says what git may then do for the plugin.
  for (const auto& e : SystemExec)
    rows.push_back({std::string(i18n::Text("permissions.runBinary")),
                    IsGitBinary(e) ? i18n::Format("permissions.gitWithinGrants", {{"program", e}}) : e});
  if (NetworkHTTP.All)
    rows.push_back({std::string(i18n::Text("permissions.httpRequests")),
                    std::string(i18n::Text("permissions.anyDestination"))});
  // Listed hosts get their rows even when any host is granted as well.
  each(NetworkHTTP.Hosts, "permissions.httpHost", false);
  if (NetworkRPC.Endpoints) each(*NetworkRPC.Endpoints, "permissions.acceptCommandsFrom", false);
  yes(Settings, "general.settings");
  each(SettingsKeys, "permissions.settingsKey", false);
  return rows;
}

}  // namespace zuv::plugin
