// The registry file may be damaged or hand-edited: whatever parses must encode to text
// that parses back to the same entries. An empty file list is written as false and
// reads back absent, so grants are compared by what they allow, and from the first
// re-read on the entries and their text must stay fixed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugin/registry.h"

namespace {

constexpr const char* kNames[] = {
    "panel.sidebar", "panel.bottom",     "panel.drawer",   "panel.editor",   "commands",
    "keybindings",   "editor.read",      "editor.write",   "editor.diagnostics",
    "editor.bookmarks", "editor.decorations", "editor.file_handlers", "fs.read", "fs.write",
    "system.env",    "terminal.control", "terminal.read",  "terminal.palette", "network.http",
    "network.rpc",   "events.file",      "events.editor",  "settings",       "storage",
    "clipboard.read", "input",           "screen.read",
};

bool SameGrant(const zuv::plugin::RegistryEntry& a, const zuv::plugin::RegistryEntry& b) {
  if (a.Name != b.Name || a.Version != b.Version || a.Enabled != b.Enabled || a.ExecPaths != b.ExecPaths ||
      a.Permissions.SystemExec != b.Permissions.SystemExec ||
      a.Permissions.SettingsKeys != b.Permissions.SettingsKeys ||
      a.Permissions.NetworkHTTP != b.Permissions.NetworkHTTP)
    return false;
  for (const char* n : kNames)
    if (a.Permissions.Check(n).ok() != b.Permissions.Check(n).ok()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = zuv::plugin::ParseRegistry(in, "/tmp/plugins.zuv.json");
  if (!r.ok()) return 0;
  std::string text = r->Encode();
  auto back = zuv::plugin::ParseRegistry(text, "/tmp/plugins.zuv.json");
  if (!back.ok() || back->Entries.size() != r->Entries.size()) std::abort();
  for (size_t i = 0; i < r->Entries.size(); ++i)
    if (!SameGrant(r->Entries[i], back->Entries[i])) std::abort();
  std::string text2 = back->Encode();
  auto again = zuv::plugin::ParseRegistry(text2, "/tmp/plugins.zuv.json");
  if (!again.ok() || again->Entries != back->Entries || again->Encode() != text2) std::abort();
  return 0;
}
