// The checks every guarded plugin call makes against its grant.
#include <array>

#include "base/filepath.h"
#include "base/text.h"
#include "config/settings.h"
#include "plugin/permissions.h"

namespace zuv::plugin {

namespace {

using Test = bool (*)(const PermissionSet&);

// A row pairs a permission name with a plain function pointer, so a lambda in the table must
// capture nothing and read the set only through its argument.
struct Named {
  std::string_view name;
  Test granted;
};

// The 27 names of the named-permission check; system.exec and settings_keys have their
// own checks.
const std::array<Named, 27>& NamedChecks() {
  // Built once, on the first call, and shared after that. Keep the array size equal to the number
  // of rows: a larger size would leave a trailing row with an empty name and a null function,
  // which Check("") would match and call.
  static const std::array<Named, 27> kChecks{{
      {"panel.sidebar", [](const PermissionSet& p) { return p.PanelSidebar; }},
      {"panel.bottom", [](const PermissionSet& p) { return p.PanelBottom; }},
      {"panel.drawer", [](const PermissionSet& p) { return p.PanelDrawer; }},
      {"panel.editor", [](const PermissionSet& p) { return p.PanelEditor; }},
      {"commands", [](const PermissionSet& p) { return p.Commands; }},
      {"keybindings", [](const PermissionSet& p) { return p.Keybindings; }},
      {"editor.read", [](const PermissionSet& p) { return p.EditorRead; }},
      {"editor.write", [](const PermissionSet& p) { return p.EditorWrite; }},
      {"editor.diagnostics", [](const PermissionSet& p) { return p.EditorDiagnostics; }},
      {"editor.bookmarks", [](const PermissionSet& p) { return p.EditorBookmarks; }},
      {"editor.decorations", [](const PermissionSet& p) { return p.EditorDecorations; }},
      {"editor.file_handlers", [](const PermissionSet& p) { return p.FileHandlers; }},
      {"fs.read", [](const PermissionSet& p) { return p.FsRead.Enabled(); }},
      {"fs.write", [](const PermissionSet& p) { return p.FsWrite.Enabled(); }},
      {"system.env", [](const PermissionSet& p) { return p.SystemEnv; }},
      {"terminal.control", [](const PermissionSet& p) { return p.TerminalControl; }},
      {"terminal.read", [](const PermissionSet& p) { return p.TerminalRead; }},
      {"terminal.palette", [](const PermissionSet& p) { return p.TerminalPalette; }},
      {"network.http", [](const PermissionSet& p) { return p.NetworkHTTP.Enabled(); }},
      {"network.rpc", [](const PermissionSet& p) { return p.NetworkRPC.Enabled(); }},
      {"events.file", [](const PermissionSet& p) { return p.EventsFile; }},
      {"events.editor", [](const PermissionSet& p) { return p.EventsEditor; }},
      {"settings", [](const PermissionSet& p) { return p.Settings; }},
      {"storage", [](const PermissionSet& p) { return p.Storage; }},
      {"clipboard.read", [](const PermissionSet& p) { return p.ClipboardRead; }},
      {"input", [](const PermissionSet& p) { return p.Input; }},
      {"screen.read", [](const PermissionSet& p) { return p.ScreenRead; }},
  }};
  return kChecks;
}

// C0, DEL and C1 controls, read as code points; an invalid byte is not a control.
bool HasControl(std::string_view s) {
  // Steps by the decoded length, so a two-byte control is seen whole: the bytes C2 85 decode to
  // 0x85, inside the second range.
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    if ((r >= 0 && r <= 0x1F) || (r >= 0x7F && r <= 0x9F)) return true;
    i += static_cast<size_t>(len);
  }
  return false;
}

// The settings decoder matches keys without case, so keys and entries are compared as
// it reads them: "Terminal.Shell" is terminal.shell, and so is an entry "Terminal.*".
std::string canonicalEntry(std::string_view e) {
  if (e == "*") return std::string(e);
  // Only the part before the suffix is a key, so it is made canonical alone and ".*" is put back:
  // "Terminal.*" becomes "terminal.*".
  if (e.size() >= 2 && e.ends_with(".*")) return config::CanonicalSettingsKey(e.substr(0, e.size() - 2)) + ".*";
  return config::CanonicalSettingsKey(e);
}

}  // namespace

base::Error PermissionSet::Check(std::string_view name) const {
  // Names match exactly, letter case included, and the first match decides. An empty Error means
  // granted; a name outside the table is reported as unknown rather than denied.
  for (const auto& n : NamedChecks()) {
    if (n.name != name) continue;
    if (n.granted(*this)) return {};
    return base::Errorf("permission denied: {}", name);
  }
  return base::Errorf("unknown permission: {}", name);
}

base::Error PermissionSet::CheckSettingsKey(std::string_view given) const {
  // The settings flag comes first: without it the listed keys grant nothing, not even "*".
  if (!Settings) return base::Error::New("permission denied: settings");
  std::string key = config::CanonicalSettingsKey(given);
  for (const auto& raw : SettingsKeys) {
    std::string e = canonicalEntry(raw);
    if (e == "*" || e == key) return {};
    // Drops only the star and keeps the dot, so "editor.*" tests for the prefix "editor.". That
    // admits "editor.a.b" but neither "editor" itself nor "editorX".
    if (e.size() >= 2 && e.ends_with(".*") && key.starts_with(std::string_view(e).substr(0, e.size() - 1))) return {};
  }
  return base::Errorf("permission denied: settings key {}", base::Quote(given));
}

base::Error PermissionSet::CheckSettingsWrite(std::string_view given) const {
  // The ordinary key check has to pass first; what follows can only narrow its answer.
  if (auto err = CheckSettingsKey(given)) return err;
  static constexpr std::string_view kProgramKeys[] = {"lsp", "formatters", "applications", "terminal.shell",
                                                      "terminal.args"};
  // k is root or lies inside it.
  auto within = [](std::string_view k, std::string_view root) {
    // The dot after root keeps whole key segments apart: "terminal.shellIntegration" starts with
    // "terminal.shell" but is not inside it.
    return k == root || (k.size() > root.size() && k.starts_with(root) && k[root.size()] == '.');
  };
  std::string key = config::CanonicalSettingsKey(given);
  bool programs = false;
  // Tested both ways round, because a write to the ancestor "terminal" can carry a shell value
  // just as a write to "terminal.shell" does.
  for (auto pk : kProgramKeys) programs = programs || within(key, pk) || within(pk, key);
  if (!programs) return {};
  // An entry holding a star is skipped here even if it satisfied the first check. With only
  // "terminal.*" a write to "terminal.shell" fails; with "terminal.*" and "terminal" the first
  // entry passes the key check and the second passes this one.
  for (const auto& e : SettingsKeys)
    if (e.find('*') == std::string::npos && within(key, canonicalEntry(e))) return {};
  return base::Errorf("permission denied: settings key {} starts programs; grant it by name", base::Quote(given));
}

base::Error PermissionSet::CheckExec(std::string_view path) const {
  // Compares the text alone, with no base name or path cleaning, so listing "git" does not let
  // "/usr/bin/git" run.
  for (const auto& e : SystemExec)
    if (e == path) return {};
  return base::Errorf("permission denied: system.exec {}", base::Quote(path));
}

base::Error PermissionSet::CheckExecPathRequest(std::string_view path) const {
  // The empty test must precede path[0]. Comparing with the cleaned form refuses "..", doubled
  // slashes and a trailing slash, so the base name taken below is that of the path as given.
  if (path.empty() || path[0] != '/' || base::Clean(path) != path)
    return base::Errorf("system.exec path {} must be absolute and clean", base::Quote(path));
  if (HasControl(path)) return base::Errorf("system.exec path {} must not contain control characters", base::Quote(path));
  std::string name = base::Base(path);
  // Base names are compared on both sides, so an entry "/usr/bin/rg" also admits "/opt/tools/rg".
  // Success only means the path may be put to the user; CheckExec still wants the exact text.
  for (const auto& e : SystemExec)
    if (base::Base(e) == name) return {};
  return base::Errorf("permission denied: system.exec does not list {}", base::Quote(name));
}

std::vector<std::string> execPathsFor(const std::vector<std::string>& approved,
                                      const std::vector<std::string>& exec) {
  // A scratch set holding just the program list is enough, since CheckExecPathRequest reads no
  // other field. Going through it keeps stored approvals under the same rule as new requests.
  PermissionSet only;
  only.SystemExec = exec;
  std::vector<std::string> out;
  // An Error is true when it holds a failure, so the negation keeps accepted paths; an approval
  // whose program has left the list drops out.
  for (const auto& p : approved)
    if (!only.CheckExecPathRequest(p)) out.push_back(p);
  return out;
}

base::Error PermissionSet::CheckRPCEndpoint(std::string_view endpoint) const {
  // A malformed endpoint gets the same refusal text as one that is not listed.
  if (NetworkRPC.Allows(endpoint)) return {};
  return base::Errorf("permission denied: network.rpc does not list {}", base::Quote(endpoint));
}

base::Error PermissionSet::CheckURL(const ParsedURL& url) const {
  if (NetworkHTTP.AllowsURL(url)) return {};
  return base::Errorf("permission denied: network.http does not list {}", base::Quote(url.HostPart));
}

}  // namespace zuv::plugin
