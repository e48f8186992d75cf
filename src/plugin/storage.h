// Plugin storage: one JSON object per plugin, "<name>.json" in the storage folder,
// cached while the file's modification time and size stay the same. Changes stay in
// memory until the plugin's outermost call returns to the host, which flushes them:
// the file is replaced atomically (temporary file and rename) once per call, so a set
// costs what its value costs and a crash leaves the file of some earlier call.
#pragma once

#include <map>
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
  explicit pluginStore(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The value under key, or nullopt when absent.
  base::Result<std::optional<nlohmann::json>> get(std::string_view key);
  // Stores value under key (nullopt removes it) for the next flush; the size limit is
  // checked here, against the whole object as the file would hold it.
  base::Error set(std::string_view key, std::optional<nlohmann::json> value);
  // Keys in ascending byte order.
  base::Result<std::vector<std::string>> keys();
  // Writes what set changed since the last flush: replaces the file (removes it when
  // the store is empty). On a failure the file is left as it was, no temporary file
  // stays behind, and the changes are dropped: the next call reads the file again.
  base::Error flush();
  bool dirty() const { return dirty_; }

 private:
  // One member as the file holds it: its value, and its text inside the braces.
  struct Member {
    nlohmann::json value;
    std::string text;
  };

  base::Error load();
  base::Error replaceFile(std::string_view text);
  void recordStat();

  std::string path_;
  std::map<std::string, Member, std::less<>> data_;
  // Bytes of the whole object's text: braces, members and the commas between them.
  size_t encodedSize_ = 2;
  bool loaded_ = false;
  bool dirty_ = false;
  int64_t modTime_ = 0;  // nanoseconds since the epoch
  int64_t size_ = 0;
};

// Preloads "zuv.storage" ({get, set, remove, keys} with the storage grant, else {}).
void setupStorageModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
