/*
 * Keeps a plugin's key-value data in memory and writes it as one JSON file. The Lua functions
 * fetch the plugin's pluginStore through Plugin::storage and raise its errors as Lua errors. get,
 * set and keys first run load, which rereads the file when its modification time or size has
 * changed, unless changes are waiting. set changes the map and marks the store dirty; flush must
 * follow for the change to reach the disk, and it clears the mark whether or not the write
 * succeeds.
 */
#include "plugin/storage.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <lua.hpp>
#include <random>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "plugin/fsutil.h"
#include "plugin/lua_json.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

using Json = nlohmann::json;

namespace {

int64_t nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

// The name must stay one path element: a slash would lead to another folder, and a NUL byte would
// end the path early in system calls.
base::Result<std::string> storagePath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return base::Error::New("plugin storage is not available");
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return base::Errorf("plugin name {} cannot be used for storage", base::Quote(name));
  return base::Join(folder, std::string(name) + ".json");
}

base::Error pluginStore::load() {
  // Unwritten changes win over the file: the flush that ends the call replaces it.
  if (dirty_) return {};
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno != ENOENT) return base::PathError("stat", path_, errno);
    data_.clear();
    encodedSize_ = 2;
    loaded_ = true;
    modTime_ = 0;
    size_ = 0;
    return {};
  }
  if (loaded_ && nanos(st.st_mtim) == modTime_ && st.st_size == size_) return {};
  auto text = base::ReadRegularFile(path_);
  if (!text.ok()) return text.error();
  auto v = decodeJSON(*text);
  if (!v.ok()) return base::Error::Wrap("read plugin storage", v.error());
  if (!v->is_object() && !v->is_null())
    return base::Error::Wrap("read plugin storage", base::Error::New("storage file does not hold a JSON object"));
  // Built apart from data_ and moved in at the end, so a file that fails to decode or encode
  // leaves the cached members and their stamp alone.
  std::map<std::string, Member, std::less<>> data;
  size_t size = 2;
  if (v->is_object()) {
    for (auto& [k, e] : v->get_ref<Json::object_t&>()) {
      auto t = encodeJSONMember(k, e);
      if (!t.ok()) return base::Error::Wrap("read plugin storage", t.error());
      // Counts members as they will be written, not as the file has them: { "a" : 1 } is 11 bytes
      // on disk but 2 + 5 = 7 here.
      size += t->size() + (data.empty() ? 0 : 1);
      data.emplace(k, Member{std::move(e), std::move(*t)});
    }
  }
  data_ = std::move(data);
  encodedSize_ = size;
  loaded_ = true;
  // This stat is from before the read: if the file changed in between, its stamp differs at the
  // next load and it is read again.
  modTime_ = nanos(st.st_mtim);
  size_ = st.st_size;
  return {};
}

void pluginStore::recordStat() {
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    modTime_ = nanos(st.st_mtim);
    size_ = st.st_size;
  } else {
    modTime_ = 0;
    size_ = 0;
  }
}

base::Result<std::optional<Json>> pluginStore::get(std::string_view key) {
  if (auto err = load()) return err;
  auto it = data_.find(key);
  if (it == data_.end()) return std::optional<Json>();
  return std::optional<Json>(it->second.value);
}

base::Error pluginStore::set(std::string_view key, std::optional<Json> value) {
  if (auto err = load()) return err;
  auto it = data_.find(key);
  if (!value && it == data_.end()) return {};
  size_t size = encodedSize_;
  // The old text goes, with one comma if it had neighbours. In {"a":1,"b":2}, 13 bytes, setting b
  // to 10 gives 13 - (5 + 1) = 7, then 7 + 6 + 1 = 14.
  if (it != data_.end()) size -= it->second.text.size() + (data_.size() > 1 ? 1 : 0);
  std::string text;
  if (value) {
    auto t = encodeJSONMember(key, *value);
    if (!t.ok()) return t.error();
    text = std::move(*t);
    size_t others = data_.size() - (it != data_.end() ? 1 : 0);
    size += text.size() + (others > 0 ? 1 : 0);
  }
  // A file edited past the limit by hand stays refused until it shrinks below it.
  if (size > kStorageLimit)
    return base::Errorf("plugin storage limit exceeded ({} bytes, max {})", size, kStorageLimit);
  // Encoding and size refusals have returned by now, so a refused set leaves the members and
  // earlier unwritten changes as they were.
  encodedSize_ = size;
  dirty_ = true;
  if (!value) {
    data_.erase(it);
    return {};
  }
  Member m{std::move(*value), std::move(text)};
  if (it != data_.end()) {
    it->second = std::move(m);
  } else {
    data_.emplace(std::string(key), std::move(m));
  }
  return {};
}

base::Result<std::vector<std::string>> pluginStore::keys() {
  if (auto err = load()) return err;
  std::vector<std::string> out;
  out.reserve(data_.size());
  for (const auto& [k, v] : data_) out.push_back(k);  // a std::map: already in byte order
  return out;
}

base::Error pluginStore::flush() {
  if (!dirty_) return {};
  // load keeps the cache while dirty_ is set, so the mark must go even if the write below fails.
  dirty_ = false;
  base::Error err;
  if (data_.empty()) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) err = base::PathError("remove", path_, errno);
  } else {
    std::string text;
    text.reserve(encodedSize_);
    text += '{';
    for (const auto& [k, m] : data_) {
      if (text.size() > 1) text += ',';
      text += m.text;
    }
    text += '}';
    err = replaceFile(text);
  }
  // After a failed write the recorded stamp can still match the untouched file, and load would
  // keep the unsaved members; clearing loaded_ forces it to read again.
  if (err) {
    loaded_ = false;  // the changes are lost: the file as it is holds the store
    return err;
  }
  recordStat();
  return {};
}

base::Error pluginStore::replaceFile(std::string_view text) {
  std::string dir = base::Dir(path_);
  if (auto err = mkdirAll(dir)) return err;
  // "<name>.json.<digits>.tmp", owner-only, beside the file so the rename is atomic.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string tmp;
  base::UniqueFd fd;
  // O_EXCL refuses a name already in use, and only then is another number tried. After the loop
  // errno still describes the last failed open.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = path_ + "." + std::to_string(rng()) + ".tmp";
    fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) break;
  }
  if (!fd) return base::PathError("open", tmp, errno);
  if (auto err = base::WriteAll(fd.get(), text)) {
    int e = base::Errno(err);
    fd.reset();
    ::unlink(tmp.c_str());
    return base::PathError("write", tmp, e);
  }
  // close can report a late write error, which must stop the rename; release keeps fd from closing
  // the descriptor a second time.
  if (::close(fd.release()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return base::PathError("close", tmp, e);
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return base::LinkError("rename", tmp, path_, e);
  }
  return {};
}

// The store is made at first use and its path stays fixed from then on. raiseLuaError must not
// return, since *path is read right after.
pluginStore& Plugin::storage(lua_State* L) {
  if (!store) {
    auto path = storagePath(StorageDir, Name);
    if (!path.ok()) raiseLuaError(L, path.error().message());
    store = std::make_shared<pluginStore>(*path);
  }
  return *store;
}

namespace {

std::string checkKey(lua_State* L) {
  size_t n = 0;
  // Numbers are accepted and become their text, so get(1) and get("1") name the same key; the
  // length keeps keys with NUL bytes whole.
  const char* s = luaL_checklstring(L, 1, &n);
  return std::string(s, n);
}

int raiseStoreError(lua_State* L, const base::Error& err) { return raiseLuaError(L, err.message()); }

int storageGet(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string key = checkKey(L);
  auto v = p.storage(L).get(key);
  if (!v.ok()) return raiseStoreError(L, v.error());
  if (!*v) {
    lua_pushnil(L);
    return 1;
  }
  if (auto err = goToLua(L, **v)) return raiseStoreError(L, err);
  return 1;
}

int storeValue(lua_State* L, Plugin& p, const std::string& key, bool remove) {
  std::optional<Json> value;
  if (!remove) {
    // The value alone passing the limit fails the whole file: stop converting there.
    auto v = luaToGo(L, 2, kStorageLimit);
    if (!v.ok() && v.error().As<TooLargeDetail>())
      return raiseLuaError(L, fmt::format("plugin storage limit exceeded (more than {} bytes, max {})",
                                          kStorageLimit, kStorageLimit));
    if (!v.ok()) return raiseStoreError(L, v.error());
    value = std::move(*v);
  }
  if (auto err = p.storage(L).set(key, std::move(value))) return raiseStoreError(L, err);
  return 0;
}

int storageSet(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string key = checkKey(L);
  // Tells a forgotten value from an explicit nil: set('k') raises, set('k', nil) removes the key.
  luaL_checkany(L, 2);
  int t = lua_type(L, 2);
  if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER && t != LUA_TSTRING && t != LUA_TTABLE) {
    std::string msg =
        std::string("storage values must be nil, a boolean, number, string, or table, got ") + luaL_typename(L, 2);
    return luaL_argerror(L, 2, msg.c_str());
  }
  return storeValue(L, p, key, t == LUA_TNIL);
}

int storageRemove(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string key = checkKey(L);
  return storeValue(L, p, key, true);
}

int storageKeys(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto keys = p.storage(L).keys();
  if (!keys.ok()) return raiseStoreError(L, keys.error());
  // The cap limits just the space reserved up front and keeps the cast to int in range; the table
  // can grow past it.
  lua_createtable(L, static_cast<int>(std::min<size_t>(keys->size(), 1 << 24)), 0);
  int i = 1;
  for (const auto& k : *keys) {
    lua_pushlstring(L, k.data(), k.size());
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int storageLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_createtable(L, 0, 4);
  // A true result from Check means the grant is missing, and the module stays an empty table.
  // require keeps the table it gets, so a later change of the grant does not alter it.
  if (!p.Granted.Check("storage")) {
    pushPluginClosure(L, p, guarded<storageGet>);
    lua_setfield(L, -2, "get");
    pushPluginClosure(L, p, guarded<storageSet>);
    lua_setfield(L, -2, "set");
    pushPluginClosure(L, p, guarded<storageRemove>);
    lua_setfield(L, -2, "remove");
    pushPluginClosure(L, p, guarded<storageKeys>);
    lua_setfield(L, -2, "keys");
  }
  return 1;
}

}  // namespace

void setupStorageModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.storage", guarded<storageLoader>);
}

}  // namespace zuv::plugin
