// What a plugin may reach outside its sandbox: the permission set a manifest asks for
// and a registry entry grants, its JSON forms, the checks every guarded call makes, and
// the differences, intersection and approval rows the plugin manager works with. All
// of it is pure: nothing here reads files or asks the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::plugin {

// The values that expand file-access paths for one plugin.
struct FsVars {
  std::vector<std::string> Workspace;  // open workspace folders, in order
  std::string Config;                  // the configuration directory
  std::string Home;                    // the user's home folder

  // "~" / "~/…" and "{config}" / "{config}/…" expanded (and cleaned); anything else,
  // or a variable whose value is empty, unchanged.
  std::string Expand(std::string_view path) const;
};

// The concrete roots of a file grant.
struct FsRoots {
  std::vector<std::string> Roots;
  bool All = false;  // "*" was granted
};

// A file-access grant ("fs.read", "fs.write"): true in JSON is {"{workspace}"}.
struct FsAccess {
  // Absent (no key) and empty both grant nothing; only a present list is written.
  std::optional<std::vector<std::string>> Paths;

  bool Enabled() const { return Paths && !Paths->empty(); }
  // The list holds "*" or exactly path.
  bool Covers(std::string_view path) const;
  FsRoots Resolve(const FsVars& vars) const;

  base::Error UnmarshalJSON(std::string_view json);
  // true, false or a list; meaningless when Paths is absent (the key is left out).
  std::string MarshalJSON() const;
  friend bool operator==(const FsAccess&, const FsAccess&) = default;
};

// A URL as the HTTP layer parsed it.
struct ParsedURL {
  std::string Scheme;
  std::string Host;      // without brackets
  std::string Port;      // as written, "" when none
  std::string HostPart;  // host and port as written ("[::1]:80")
};

// An HTTP-access grant ("network.http").
struct NetworkHTTP {
  bool All = false;  // any host, any port, local addresses included
  std::vector<std::string> Hosts;

  bool Enabled() const { return All || !Hosts.empty(); }
  // The error of the first host entry that does not parse.
  base::Error Validate() const;
  // "host" or "host:port".
  bool AllowsHost(std::string_view entry) const;
  bool AllowsURL(const ParsedURL& url) const;
  bool allows(std::string_view host, std::string_view port) const;

  base::Error UnmarshalJSON(std::string_view json);
  std::string MarshalJSON() const;
  friend bool operator==(const NetworkHTTP&, const NetworkHTTP&) = default;
};

// An RPC-access grant ("network.rpc").
struct NetworkRPC {
  std::optional<std::vector<std::string>> Endpoints;  // only a present list is written
  bool All = false;                                   // never read from or written to JSON

  bool Enabled() const { return All || (Endpoints && !Endpoints->empty()); }
  bool Allows(std::string_view endpoint) const;

  base::Error UnmarshalJSON(std::string_view json);
  std::string MarshalJSON() const;
  friend bool operator==(const NetworkRPC&, const NetworkRPC&) = default;
};

// One parsed RPC entry: a socket path, or a host with its canonical port.
struct rpcEndpoint {
  std::string Socket;
  std::string Host;
  std::string Port;

  bool matches(const rpcEndpoint& other) const;
};

// One row of a difference or of an approval prompt.
struct PermissionDiffEntry {
  std::string Name;
  std::string Value;
  friend bool operator==(const PermissionDiffEntry&, const PermissionDiffEntry&) = default;
};

// The 29 permissions, in their JSON order.
struct PermissionSet {
  bool PanelSidebar = false;       // panel.sidebar
  bool PanelBottom = false;        // panel.bottom
  bool PanelDrawer = false;        // panel.drawer
  bool PanelEditor = false;        // panel.editor
  bool Commands = false;           // commands
  bool Keybindings = false;        // keybindings
  bool EditorRead = false;         // editor.read
  bool EditorWrite = false;        // editor.write
  bool EditorDiagnostics = false;  // editor.diagnostics
  bool EditorBookmarks = false;    // editor.bookmarks
  bool EditorDecorations = false;  // editor.decorations
  bool FileHandlers = false;       // editor.file_handlers
  FsAccess FsRead;                 // fs.read
  FsAccess FsWrite;                // fs.write
  std::vector<std::string> SystemExec;  // system.exec
  bool SystemEnv = false;               // system.env
  bool TerminalControl = false;         // terminal.control
  bool TerminalRead = false;            // terminal.read
  bool TerminalPalette = false;         // terminal.palette
  plugin::NetworkHTTP NetworkHTTP;      // network.http
  plugin::NetworkRPC NetworkRPC;        // network.rpc
  bool EventsFile = false;              // events.file
  bool EventsEditor = false;            // events.editor
  bool Settings = false;                // settings
  std::vector<std::string> SettingsKeys;  // settings_keys
  bool Storage = false;                   // storage
  bool ClipboardRead = false;             // clipboard.read
  bool Input = false;                     // input
  bool ScreenRead = false;                // screen.read

  // The named-permission check: "permission denied: <name>" or
  // "unknown permission: <name>".
  base::Error Check(std::string_view name) const;
  base::Error CheckSettingsKey(std::string_view key) const;
  // CheckSettingsKey, and for keys that name programs the editor starts ("lsp",
  // "formatters", "applications", "terminal.shell", "terminal.args", their ancestors and
  // what lies inside them) an entry naming the key or an ancestor without a wildcard.
  base::Error CheckSettingsWrite(std::string_view key) const;
  // Runs only what system.exec lists with exactly that text.
  base::Error CheckExec(std::string_view path) const;
  // A program path a plugin may ask the user about.
  base::Error CheckExecPathRequest(std::string_view path) const;
  base::Error CheckRPCEndpoint(std::string_view endpoint) const;
  base::Error CheckURL(const ParsedURL& url) const;

  // The approval rows, labels in the display language in force.
  std::vector<PermissionDiffEntry> DisplayEntries() const;

  base::Error UnmarshalJSON(std::string_view json);
  // Compact JSON with the keys written by the rules of each field.
  std::string MarshalJSON() const;
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

bool validFsPath(std::string_view path);
bool validHostname(std::string_view name);

struct HostEntry {
  std::string Host;  // without brackets
  std::string Port;  // canonical decimal, "" when none
};
base::Result<HostEntry> parseHostEntry(std::string_view entry);
base::Result<rpcEndpoint> parseRPCEndpoint(std::string_view entry);

// Both name one host: equal IP addresses (IPv4 and its IPv4-mapped form alike), else
// ASCII names without regard to case, else the same bytes.
bool sameHost(std::string_view a, std::string_view b);

// The approved paths still acceptable as requests under program list exec, in order.
std::vector<std::string> execPathsFor(const std::vector<std::string>& approved,
                                      const std::vector<std::string>& exec);

// What request asks for beyond grant, one row per uncovered item.
std::vector<PermissionDiffEntry> DiffPermissions(const PermissionSet& grant, const PermissionSet& request);
// The request narrowed to what the grant covers.
PermissionSet IntersectPermissions(const PermissionSet& grant, const PermissionSet& request);
FsAccess intersectFs(const FsAccess& granted, const FsAccess& requested);
NetworkHTTP intersectNetwork(const NetworkHTTP& granted, const NetworkHTTP& requested);
NetworkRPC intersectRPC(const NetworkRPC& granted, const NetworkRPC& requested);

// The text an approval row shows for a file-access entry.
std::string fsPathLabel(std::string_view path);

}  // namespace zuv::plugin
