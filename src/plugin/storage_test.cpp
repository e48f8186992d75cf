#include "plugin/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/tempdir.h"
#include "base/text.h"
#include "plugin/lua_testutil.h"

namespace zuv::plugin {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plugin granted storage, whose store lives in a temporary folder.
struct StoreFixture {
  base::TempDir dir{"zuv-storage-test"};
  std::string folder = dir.Join("state/plugins");
  std::string file = folder + "/p.json";

  std::shared_ptr<Plugin> NewPlugin(bool granted = true, const std::string& name = "p") {
    auto p = std::make_shared<Plugin>();
    p->Name = name;
    p->StorageDir = folder;
    p->Granted.Storage = granted;
    return p;
  }
  std::string Run(const std::string& setup, const std::string& expr, bool granted = true,
                  const std::string& name = "p") {
    return testing::EvalIn(*NewPlugin(granted, name), "storage = require('zuv.storage')\n" + setup, expr);
  }
  // Files in the storage folder, temporary ones included.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(PluginStorage, ModuleNeedsTheGrant) {
  StoreFixture f;
  EXPECT_EQ(f.Run("", "storage", false), "{}");
  EXPECT_EQ(f.Run("", "type(storage.get), type(storage.set), type(storage.remove), type(storage.keys)"),
            R"("function" "function" "function" "function")");
}

TEST(PluginStorage, KeysSetRemoveAndFiles) {
  StoreFixture f;
  EXPECT_EQ(f.Run("", "storage.keys()"), "{}");
  EXPECT_FALSE(fs::exists(f.folder));
  EXPECT_EQ(f.Run("storage.set('k', 1) storage.remove('k')", "storage.get('k')"), "nil");
  EXPECT_TRUE(f.Files().empty());
  EXPECT_EQ(f.Run("storage.remove('absent')", "storage.keys()"), "{}");
  EXPECT_TRUE(f.Files().empty());

  EXPECT_EQ(f.Run("storage.set('b', {1, 2, x = 3}) storage.set('a', {y = true})", "storage.keys()"),
            R"({1="a",2="b"})");
  EXPECT_EQ(readFile(f.file), R"({"a":{"y":true},"b":[1,2]})");
  struct stat st;
  ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A fresh record reads the file back; nil removes.
  EXPECT_EQ(f.Run("", "storage.get('b'), storage.get('none')"), "{1=1,2=2} nil");
  auto before = readFile(f.file);
  EXPECT_EQ(f.Run("storage.remove('none')", "storage.get('a')"), "{y=true}");
  EXPECT_EQ(readFile(f.file), before);
  EXPECT_EQ(f.Files(), std::vector<std::string>{"p.json"});
}

TEST(PluginStorage, RefusedValuesWriteNothing) {
  StoreFixture f;
  auto got = f.Run("", "pcall(storage.set, 'k', function() end)");
  EXPECT_NE(got.find("bad argument #2"), std::string::npos) << got;
  EXPECT_NE(got.find("storage values must be nil, a boolean, number, string, or table, got function"),
            std::string::npos)
      << got;
  got = f.Run("local t = {} t[1] = t", "pcall(storage.set, 'k', t)");
  EXPECT_EQ(got, R"(false "table contains itself")");
  EXPECT_TRUE(f.Files().empty());
}

TEST(PluginStorage, SizeLimitIsExact) {
  StoreFixture f;
  // {"k":"…"} is 8 bytes around the string.
  std::string fits = "storage.set('k', string.rep('x', 1048576 - 8))";
  EXPECT_EQ(f.Run(fits, "#storage.get('k')"), "1048568");
  EXPECT_EQ(fs::file_size(f.file), 1048576u);
  auto before = readFile(f.file);
  auto got = f.Run("", "pcall(storage.set, 'k', string.rep('x', 1048576 - 7))");
  EXPECT_EQ(got, R"x(false "plugin storage limit exceeded (1048577 bytes, max 1048576)")x");
  EXPECT_EQ(readFile(f.file), before);
  EXPECT_EQ(f.Files(), std::vector<std::string>{"p.json"});
}

// A value standing for far more text than the limit is refused as soon as its text
// passes it, not after building all of it.
TEST(PluginStorage, RepeatedSubtablesStopAtTheLimit) {
  StoreFixture f;
  auto got = f.Run("local t = {} for i = 1, 40 do t = {t, t} end big = t", "pcall(storage.set, 'k', big)");
  EXPECT_EQ(got, R"x(false "plugin storage limit exceeded (more than 1048576 bytes, max 1048576)")x");
  EXPECT_FALSE(fs::exists(f.file));
  EXPECT_EQ(f.Run("local t = {1} for i = 1, 8 do t = {t, t} end small = t", "pcall(storage.set, 'k', small)"),
            "true");
}

TEST(PluginStorage, FileChangesAndBadFiles) {
  StoreFixture f;
  auto p = f.NewPlugin();
  EXPECT_EQ(testing::EvalIn(*p, "storage = require('zuv.storage') storage.set('a', 1)", "storage.get('a')"), "1");
  // Edited by hand behind the plugin's back: seen by the next call of the same record.
  std::ofstream(f.file) << R"({"a":1,"added":"by hand"})";
  lua_State* L = p->State();
  ASSERT_EQ(luaL_dostring(L, "out = show(storage.get('added'))"), 0);
  lua_getglobal(L, "out");
  EXPECT_STREQ(lua_tostring(L, -1), R"("by hand")");
  lua_pop(L, 1);

  std::ofstream(f.file) << "null";
  EXPECT_EQ(f.Run("", "storage.keys()"), "{}");

  for (const char* bad : {"{bad", "[1,2]", "\"text\""}) {
    std::ofstream(f.file) << bad;
    auto got = f.Run("", "pcall(storage.get, 'a')");
    EXPECT_EQ(got.rfind("false \"read plugin storage: ", 0), 0u) << got;
    got = f.Run("", "pcall(storage.set, 'a', 2)");
    EXPECT_EQ(got.rfind("false \"read plugin storage: ", 0), 0u) << got;
    EXPECT_EQ(f.Run("", "(pcall(storage.keys))"), "false");
    EXPECT_EQ(readFile(f.file), bad);
  }
  std::ofstream(f.file) << std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(f.Run("", "pcall(storage.keys)"), R"(false "read plugin storage: JSON nested deeper than 512 levels")");
}

// The file the plugin's storage has now, or "absent"; upvalue 1 is its path.
int peekFile(lua_State* L) {
  std::string path = lua_tostring(L, lua_upvalueindex(1));
  std::string text = fs::exists(path) ? readFile(path) : "absent";
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The changes of a call reach the file when the call returns to the host, all at once:
// during a call the file is what the last call left, which a crash then keeps.
TEST(PluginStorage, TheFileChangesOncePerCall) {
  StoreFixture f;
  auto p = f.NewPlugin();
  ASSERT_FALSE(p->InitFromSource(R"(
    storage = require('zuv.storage')
    function one()
      storage.set('a', 1)
      seen1 = peek()
      storage.set('b', {2})
      storage.remove('a')
      seen2 = peek()
    end
    function two()
      storage.set('c', 'x')
      seen3 = peek()
      got = storage.get('c')
    end
    function many()
      for i = 1, 1000 do storage.set('k' .. i, i) end
      for i = 1, 999 do storage.remove('k' .. i) end
      seen4 = peek()
    end
  )"));
  lua_State* L = p->State();
  lua_pushstring(L, f.file.c_str());
  lua_pushcclosure(L, peekFile, 1);
  lua_setglobal(L, "peek");

  ASSERT_FALSE(testing::CallGlobal(*p, "one"));
  EXPECT_EQ(testing::GlobalText(*p, "seen1"), "absent");
  EXPECT_EQ(testing::GlobalText(*p, "seen2"), "absent");
  EXPECT_EQ(readFile(f.file), R"({"b":[2]})");
  ASSERT_FALSE(testing::CallGlobal(*p, "two"));
  EXPECT_EQ(testing::GlobalText(*p, "seen3"), R"({"b":[2]})");
  EXPECT_EQ(testing::GlobalText(*p, "got"), "x");
  EXPECT_EQ(readFile(f.file), R"({"b":[2],"c":"x"})");
  ASSERT_FALSE(testing::CallGlobal(*p, "many"));
  EXPECT_EQ(testing::GlobalText(*p, "seen4"), R"({"b":[2],"c":"x"})");
  EXPECT_EQ(readFile(f.file), R"({"b":[2],"c":"x","k1000":1000})");
  EXPECT_EQ(f.Files(), std::vector<std::string>{"p.json"});
  // A fresh record reads what the calls left.
  EXPECT_EQ(f.Run("", "storage.keys()"), R"({1="b",2="c",3="k1000"})");
}

// The limit is the size of the whole file as the next write would make it, kept up to
// date member by member: escapes, replaced and removed members and the commas count.
TEST(PluginStorage, SizeLimitCountsEveryMember) {
  StoreFixture f;
  // {"a":"<>","b":[1,2],"c":true} is 39 bytes: <> is written \u003c\u003e.
  std::string setup = R"(
    storage.set('a', '<>') storage.set('b', {1, 2}) storage.set('gone', 'x') storage.set('c', false)
    storage.set('c', true) storage.remove('gone')
  )";
  // With "d": 39 + 7 (,"d":"") + n bytes.
  EXPECT_EQ(f.Run(setup, "pcall(storage.set, 'd', string.rep('y', 1048576 - 46))"), "true");
  EXPECT_EQ(fs::file_size(f.file), 1048576u);
  fs::remove(f.file);
  EXPECT_EQ(f.Run(setup, "pcall(storage.set, 'd', string.rep('y', 1048576 - 45))"),
            R"x(false "plugin storage limit exceeded (1048577 bytes, max 1048576)")x");
  EXPECT_EQ(readFile(f.file), R"({"a":"\u003c\u003e","b":[1,2],"c":true})");
}

// A write that fails fails the call that made the changes, which are dropped: the next
// call sees the file as it is.
TEST(PluginStorage, AFailedWriteFailsTheCallAndDropsItsChanges) {
  auto p = std::make_shared<Plugin>();
  p->Name = "p";
  p->StorageDir = "/proc/zuv-no-such-folder/plugins";  // cannot be made, even by root
  p->Granted.Storage = true;
  ASSERT_FALSE(p->InitFromSource(R"(
    storage = require('zuv.storage')
    function put() storage.set('a', 1) got = storage.get('a') end
    function look() later = storage.get('a') end
  )"));
  auto err = testing::CallGlobal(*p, "put");
  EXPECT_NE(err.message().find("/proc/zuv-no-such-folder"), std::string::npos) << err.message();
  EXPECT_EQ(testing::GlobalText(*p, "got"), "1");
  EXPECT_EQ(p->ErrorCount(), 1);
  ASSERT_FALSE(testing::CallGlobal(*p, "look"));
  EXPECT_EQ(testing::GlobalText(*p, "later"), "nil");
}

TEST(PluginStorage, PathRules) {
  EXPECT_EQ(storagePath("", "p").error().message(), "plugin storage is not available");
  for (const char* name : {"", ".", "..", "../x", "a/b", "x/"})
    EXPECT_EQ(storagePath("/s", name).error().message(),
              "plugin name " + base::Quote(name) + " cannot be used for storage");
  EXPECT_EQ(*storagePath("/s", "p.x"), "/s/p.x.json");

  StoreFixture f;
  EXPECT_EQ(f.Run("", "pcall(storage.keys)", true, "../x"),
            R"(false "plugin name \"../x\" cannot be used for storage")");
  auto p = std::make_shared<Plugin>();
  p->Granted.Storage = true;
  p->Name = "p";
  EXPECT_EQ(testing::EvalIn(*p, "storage = require('zuv.storage')", "pcall(storage.keys)"),
            R"(false "plugin storage is not available")");
}

}  // namespace
}  // namespace zuv::plugin
