/*
 * Checks the registry against real files in temporary folders: what a missing, old, malformed or
 * unreadable file turns into, and the exact text that Save writes. An Error converts to true on
 * failure, so ASSERT_FALSE around Save means that it succeeded.
 */
#include "plugin/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/tempdir.h"
#include "base/testing/testing.h"

namespace zuv::plugin {
namespace {

using Strings = std::vector<std::string>;

// A path without a file loads as an empty registry, and its first save writes "null" because no
// list was ever held. Loading that text again must work as well.
TEST(Registry, MissingFileStartsEmptyAndSavesNull) {
  base::TempDir tmp;
  std::string p = tmp.Join("plugins.zuv.json");
  auto r = LoadRegistry(p);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->Entries.empty());
  ASSERT_FALSE(r->Save());
  EXPECT_EQ(zuv::testing::ReadFile(p), "null");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may write, others may
  // only read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto again = LoadRegistry(p);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->Entries.empty());
}

TEST(Registry, ParseErrorsAndUpgrade) {
  EXPECT_FALSE(ParseRegistry("", "p").ok()) << "zero bytes are a parse error";
  EXPECT_FALSE(ParseRegistry("{}", "p").ok());
  // The entries cover the ways a grant version can stand to the current 2: absent (read as 0),
  // equal, higher and lower.
  auto r = ParseRegistry(R"([
    {"name": "old", "enabled": true, "permissions": {"network.http": ["a.com"], "commands": true}},
    {"name": "two", "permissions": {"network.http": ["b.com"]}, "grantsVersion": 2},
    {"name": "later", "permissions": {"network.http": true}, "grantsVersion": 7},
    {"name": "all", "permissions": {"network.http": true}, "grantsVersion": 1}
  ])",
                         "p");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->Entries.size(), 4u);
  // Version 0 is below 2, so the HTTP hosts are dropped while the commands grant stays.
  EXPECT_FALSE(r->Entries[0].Permissions.NetworkHTTP.Enabled());
  EXPECT_TRUE(r->Entries[0].Permissions.Commands);
  // Entries at version 2 or above keep their HTTP grant, whether a host list or the full grant.
  EXPECT_EQ(r->Entries[1].Permissions.NetworkHTTP.Hosts, Strings{"b.com"});
  EXPECT_TRUE(r->Entries[2].Permissions.NetworkHTTP.All);
  EXPECT_FALSE(r->Entries[3].Permissions.NetworkHTTP.All);
  // The higher 7 comes down to 2 as well.
  for (const auto& e : r->Entries) EXPECT_EQ(e.GrantsVersion, 2) << e.Name;
  // One relative fs path makes the whole registry fail to parse, not just its entry.
  auto bad = ParseRegistry(R"([{"name": "x", "permissions": {"fs.read": ["rel"]}}])", "p");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("fs permission path \"rel\"", 0), 0u);
}

TEST(Registry, WrittenFormAndOperations) {
  base::TempDir tmp;
  std::string p = tmp.WriteFile("plugins.zuv.json", "[]");
  auto r = LoadRegistry(p);
  ASSERT_TRUE(r.ok());
  PermissionSet perms;
  perms.Commands = true;
  // Names differ by case only, so these are two entries, and looking up "FOO" finds neither.
  r->AddOrUpdate("Foo", "", "", "", "1.0", perms);
  r->AddOrUpdate("foo", "Foo Plugin", "https://example.com/r.git", "sub", "2.0", PermissionSet{});
  ASSERT_EQ(r->Entries.size(), 2u);
  // Exec paths are not a parameter of AddOrUpdate, so they are set directly to show that the
  // update below leaves them alone.
  r->Find("Foo")->ExecPaths = {"/usr/bin/git"};
  r->SetEnabled("Foo", false);
  EXPECT_FALSE(r->Find("Foo")->Enabled);
  EXPECT_TRUE(r->Find("foo")->Enabled);
  EXPECT_EQ(r->Find("FOO"), nullptr);

  // Updating keeps the place, the name and the exec paths, and enables again.
  perms.Storage = true;
  r->AddOrUpdate("Foo", "F", "", "", "1.1", perms);
  EXPECT_EQ(r->Entries[0].Name, "Foo");
  EXPECT_TRUE(r->Entries[0].Enabled);
  EXPECT_EQ(r->Entries[0].Version, "1.1");
  EXPECT_EQ(r->Entries[0].ExecPaths, Strings{"/usr/bin/git"});
  EXPECT_TRUE(r->Entries[0].Permissions.Storage);

  ASSERT_FALSE(r->Save());
  // Empty displayName, repo, path, execPaths and dir are left out, whereas a missing HTTP grant is
  // written as false. The text ends without a newline.
  EXPECT_EQ(zuv::testing::ReadFile(p), R"([
  {
    "name": "Foo",
    "displayName": "F",
    "version": "1.1",
    "enabled": true,
    "permissions": {
      "commands": true,
      "network.http": false,
      "storage": true
    },
    "execPaths": [
      "/usr/bin/git"
    ],
    "grantsVersion": 2
  },
  {
    "name": "foo",
    "displayName": "Foo Plugin",
    "repo": "https://example.com/r.git",
    "path": "sub",
    "version": "2.0",
    "enabled": true,
    "permissions": {
      "network.http": false
    },
    "grantsVersion": 2
  }
])");

  r->Remove("foo");
  // Removing an unknown name does nothing.
  r->Remove("nobody");
  r->Remove("Foo");
  ASSERT_FALSE(r->Save());
  // The file began as "[]", so the emptied registry is written as a list and not as "null".
  EXPECT_EQ(zuv::testing::ReadFile(p), "[]");
}

// A registry that could not be loaded is kept aside by the first save, not replaced.
TEST(Registry, UnreadableFileIsKeptAsideOnFirstSave) {
  base::TempDir tmp;
  std::string p = tmp.WriteFile("plugins.zuv.json", "[{\"name\": \"granted\", oops");
  // An older kept copy is already there; the first save has to replace it with the newer broken
  // file.
  tmp.WriteFile("plugins.zuv.json.corrupt", "older");
  auto loaded = LoadRegistry(p);
  ASSERT_FALSE(loaded.ok());
  Registry r = Registry::AfterLoadError(p);
  r.AddOrUpdate("new", "", "", "", "1", PermissionSet{});
  // This save first moves the broken file aside, then writes the new list at the original path.
  ASSERT_FALSE(r.Save());
  EXPECT_EQ(zuv::testing::ReadFile(p + ".corrupt"), "[{\"name\": \"granted\", oops");
  EXPECT_NE(zuv::testing::ReadFile(p).find("\"new\""), std::string::npos);
  // Later saves write in place and leave the kept copy alone.
  r.Remove("new");
  ASSERT_FALSE(r.Save());
  EXPECT_EQ(zuv::testing::ReadFile(p), "[]");
  EXPECT_EQ(zuv::testing::ReadFile(p + ".corrupt"), "[{\"name\": \"granted\", oops");

  // A registry that loaded saves as before.
  base::TempDir other;
  std::string q = other.WriteFile("plugins.zuv.json", "[]");
  auto ok = LoadRegistry(q);
  ASSERT_TRUE(ok.ok());
  ASSERT_FALSE(ok->Save());
  struct stat st;
  // A nonzero stat result means that no copy was made.
  EXPECT_NE(stat((q + ".corrupt").c_str(), &st), 0);
}

}  // namespace
}  // namespace zuv::plugin
