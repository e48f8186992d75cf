// Plugin storage: one JSON object per plugin, "<name>.json" in the storage folder,
// cached while the file's modification time and size stay the same and replaced
// atomically (temporary file and rename) on every change.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;

inline constexpr size_t kStorageLimit = 1048576;

// folder/name.json; "plugin storage is not available" without a folder, and
// `plugin name %q cannot be used for storage` for a name that is not one plain element.
base::Result<std::string> storagePath(std::string_view folder, std::string_view name);

class pluginStore {
 public:
  using Map = nlohmann::json::object_t;

  explicit pluginStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  base::Result<Map> read();
  // The value under key, or nullopt when absent.
  base::Result<std::optional<nlohmann::json>> get(std::string_view key);
  // Stores value under key; nullopt removes it (writing nothing when it is absent).
  base::Error set(std::string_view key, std::optional<nlohmann::json> value);
  // Keys in ascending byte order.
  base::Result<std::vector<std::string>> keys();
  // Replaces the file by m (removes it when m is empty); the file is left as it was
  // on any failure and no temporary file stays behind.
  base::Error write(const Map& m);

 private:
  base::Error load();
  void recordStat();

  std::string path_;
  Map data_;
  bool loaded_ = false;
  int64_t modTime_ = 0;  // nanoseconds since the epoch
  int64_t size_ = 0;
};

// Preloads "zuv.storage" ({get, set, remove, keys} with the storage grant, else {}).
void setupStorageModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
