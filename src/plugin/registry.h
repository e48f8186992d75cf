// The installed-plugin registry, "plugins.zuv.json": every plugin the user decided
// about, with its grant, in file order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "plugin/permissions.h"

namespace zuv::plugin {

inline constexpr std::string_view kRegistryFile = "plugins.zuv.json";
// The grant rules entries are written under.
inline constexpr int kGrantsVersion = 2;

struct RegistryEntry {
  std::string Name;  // exact, case-sensitive key
  std::string DisplayName;
  std::string Repo;
  std::string Path;
  std::string Version;
  bool Enabled = false;
  PermissionSet Permissions;
  std::vector<std::string> ExecPaths;
  int GrantsVersion = 0;
  // The real path of the folder the user decided about; empty in older files, which
  // approve only the main plugins folder.
  std::string Dir;
  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

class Registry {
 public:
  explicit Registry(std::string path = "") : path_(std::move(path)) {}

  // The registry the manager works with after LoadRegistry failed on a file it could
  // not read or parse: empty and bound to the same path, and its first save moves that
  // file aside to "<path>.corrupt" (replacing an older one) so no grant is lost unseen.
  static Registry AfterLoadError(std::string path);

  std::vector<RegistryEntry> Entries;

  const std::string& path() const { return path_; }

  // Writes every entry (two-space indentation, no final newline) atomically.
  base::Error Save();
  // The file's text: null for a registry that never held a list, else an array.
  std::string Encode() const;

  // Updates the entry of that name (keeping its place, name and exec paths, enabling it)
  // or appends a new enabled one.
  void AddOrUpdate(std::string_view name, std::string_view display_name, std::string_view repo,
                   std::string_view path, std::string_view version, const PermissionSet& perms);
  RegistryEntry* Find(std::string_view name);
  void Remove(std::string_view name);
  void SetEnabled(std::string_view name, bool enabled);

 private:
  friend base::Result<Registry> ParseRegistry(std::string_view data, std::string path);

  std::string path_;
  bool null_ = true;       // no list read or built yet: written as null
  bool set_aside_ = false;  // the file at path_ is unreadable; keep it on first save
};

// Reads and upgrades the registry at path; a missing file is an empty registry.
base::Result<Registry> LoadRegistry(const std::string& path);
// Parses registry text and upgrades every entry to the current grant rules.
base::Result<Registry> ParseRegistry(std::string_view data, std::string path);

}  // namespace zuv::plugin
