/*
 * Loads the plugin registry from JSON, changes its entries in memory and writes it back.
 * LoadRegistry reads the file and hands the text to ParseRegistry, which also upgrades old grants;
 * Save encodes the entries and replaces the file. Two flags carry the file's earlier state to
 * Save: null_ for a list that never existed, set_aside_ for a file that could not be loaded.
 */
#include "plugin/registry.h"

#include <errno.h>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/oserror.h"
#include "config/fileio.h"
#include "plugin/permissions_json.h"

namespace zuv::plugin {

namespace json = config::json;

// The order of these calls is the key order in the file. Fields marked kSet are left out when
// empty, while enabled is written even when false.
void BindFields(json::Fields& f, RegistryEntry& e) {
  constexpr auto kSet = json::Write::kWhenSet;
  f.Add("name", e.Name)
      .Add("displayName", e.DisplayName, kSet)
      .Add("repo", e.Repo, kSet)
      .Add("path", e.Path, kSet)
      .Add("version", e.Version)
      .Add("enabled", e.Enabled)
      .Add("permissions", e.Permissions)
      .Add("execPaths", e.ExecPaths, kSet)
      .Add("grantsVersion", e.GrantsVersion, kSet)
      .Add("dir", e.Dir, kSet);
}

Registry Registry::AfterLoadError(std::string path) {
  Registry r(std::move(path));
  r.set_aside_ = true;
  return r;
}

base::Result<Registry> ParseRegistry(std::string_view data, std::string path) {
  json::Value v;
  if (auto err = json::Parse(data, v)) return err;
  Registry r(std::move(path));
  if (auto err = json::Decode(v, r.Entries)) return err;
  // Text "null" and "[]" both give no entries; the flag lets Encode write back whichever was read.
  r.null_ = v.is_null();
  for (auto& e : r.Entries) {
    // Grants written before HTTP hosts were checked must be asked for again.
    if (e.GrantsVersion < kGrantsVersion) e.Permissions.NetworkHTTP = NetworkHTTP{};
    // Stamped on each entry so that the reset happens once and hosts granted later survive a
    // reload. A higher number is lowered too: 7 becomes 2.
    e.GrantsVersion = kGrantsVersion;
  }
  return r;
}

base::Result<Registry> LoadRegistry(const std::string& path) {
  auto data = base::ReadRegularFile(path);
  if (!data.ok()) {
    // Only a missing file counts as empty; other read errors go to the caller.
    if (base::Errno(data.error()) == ENOENT) return Registry(path);
    return data.error();
  }
  return ParseRegistry(*data, path);
}

std::string Registry::Encode() const {
  if (null_ && Entries.empty()) return "null";
  return json::MarshalIndent(Entries);
}

base::Error Registry::Save() {
  if (set_aside_) {
    if (auto err = config::SetAside(path_)) return err;
    // Cleared only after the move succeeded, so a failed one writes nothing and is tried again by
    // the next Save.
    set_aside_ = false;
  }
  return config::WriteFileAtomic(path_, Encode());
}

void Registry::AddOrUpdate(std::string_view name, std::string_view display_name, std::string_view repo,
                           std::string_view path, std::string_view version, const PermissionSet& perms) {
  RegistryEntry* e = Find(name);
  if (!e) {
    // Growing the vector can move the entries, so pointers obtained earlier from Find must not be
    // used afterwards.
    Entries.emplace_back();
    e = &Entries.back();
    e->Name = std::string(name);
  }
  e->DisplayName = std::string(display_name);
  e->Repo = std::string(repo);
  e->Path = std::string(path);
  e->Version = std::string(version);
  e->Permissions = perms;
  e->Enabled = true;
  e->GrantsVersion = kGrantsVersion;
  // From here on an emptied registry is written as "[]".
  null_ = false;
}

RegistryEntry* Registry::Find(std::string_view name) {
  for (auto& e : Entries)
    if (e.Name == name) return &e;
  return nullptr;
}

void Registry::Remove(std::string_view name) {
  for (auto it = Entries.begin(); it != Entries.end(); ++it)
    if (it->Name == name) {
      // The erase invalidates the iterator, so the loop ends at the first match.
      Entries.erase(it);
      return;
    }
}

void Registry::SetEnabled(std::string_view name, bool enabled) {
  if (RegistryEntry* e = Find(name)) e->Enabled = enabled;
}

}  // namespace zuv::plugin
