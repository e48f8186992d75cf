/*
 * Exercises the state file through LoadState, ReadState and SaveState, checking exact bytes as
 * well as fields. The fixture points the configuration directory at a temporary one, so the three
 * functions meet on a single file there. One test clears that override to check the lookup beside
 * the executable.
 */
#include "config/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "config/paths.h"

namespace zuv::config {
namespace {

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConfigDirOverride(dir_.path()); }
  // Clears the executable directory too, since one test sets it and the value outlives the
  // fixture.
  void TearDown() override {
    SetConfigDirOverride("");
    SetExecutableDirForTesting("");
  }
  std::string File() const { return dir_.Join("state.json"); }
  base::TempDir dir_;
};

TEST_F(StateTest, EmptyRecordSavesAsEmptyObject) {
  ASSERT_FALSE(SaveState(State{}));
  EXPECT_EQ(zuv::testing::ReadFile(File()), "{}\n");
  struct stat st;
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(StateTest, RoundTripInFieldOrder) {
  State s;
  s.PanelPosition = "right";
  s.SidebarWidth = 30;
  s.RecentFolders = {"/a", "/b"};
  ASSERT_FALSE(SaveState(s));
  // Keys follow the order of BindFields, not the alphabet: sidebarWidth comes before
  // recentFolders. Unset fields are left out.
  EXPECT_EQ(
      zuv::testing::ReadFile(File()),
      "{\n  \"panelPosition\": \"right\",\n  \"sidebarWidth\": 30,\n  \"recentFolders\": [\n    \"/a\",\n"
      "    \"/b\"\n  ]\n}\n");
  State back = LoadState();
  EXPECT_EQ(back.PanelPosition, "right");
  EXPECT_EQ(back.SidebarWidth, 30);
  EXPECT_EQ(back.RecentFolders, (std::vector<std::string>{"/a", "/b"}));
}

// State has no store for unknown keys, unlike Settings, so "future" is lost when the whole record
// is rewritten.
TEST_F(StateTest, UnknownKeysAreDroppedOnSave) {
  dir_.WriteFile("state.json", R"({"sidebarHidden": true, "future": {"x": 1}})");
  State s = LoadState();
  EXPECT_TRUE(s.SidebarHidden);
  ASSERT_FALSE(SaveState(s));
  EXPECT_EQ(zuv::testing::ReadFile(File()), "{\n  \"sidebarHidden\": true\n}\n");
}

TEST_F(StateTest, BrokenOrMissingFileGivesTheEmptyState) {
  EXPECT_EQ(LoadState().SidebarWidth, 0);
  // Cut-off text, a wrong type after a good value, and a wrong top-level type. The 40 already read
  // must not leak into the result.
  for (const char* text :
       {"{\"sidebarWidth\": 40,", "{\"sidebarWidth\": 40, \"panelHeight\": \"x\"}", "[]"}) {
    dir_.WriteFile("state.json", text);
    State s = LoadState();
    EXPECT_EQ(s.SidebarWidth, 0) << text;
  }
}

TEST_F(StateTest, FileBesideTheExecutableIsReadAndRewrittenThere) {
  base::TempDir exe;
  base::TempDir home;
  SetConfigDirOverride("");
  SetExecutableDirForTesting(exe.path());
  const char* h = getenv("HOME");
  std::string saved = h ? h : "";
  // Points HOME at an empty directory, so the user's own files can't take part.
  setenv("HOME", home.path().c_str(), 1);
  std::string p = exe.WriteFile("config/state.json", R"({"panelHeight": 12})");
  State s = LoadState();
  EXPECT_EQ(s.PanelHeight, 12);
  s.PanelHeight = 13;
  ASSERT_FALSE(SaveState(s));
  EXPECT_EQ(zuv::testing::ReadFile(p), "{\n  \"panelHeight\": 13\n}\n");
  setenv("HOME", saved.c_str(), 1);
}

// A file that cannot be decoded is reported on reading and kept aside by the next
// save instead of being replaced.
TEST_F(StateTest, BrokenFileIsSetAsideBySaving) {
  const std::string broken = "{\"sidebarWidth\": 31,\n";
  dir_.WriteFile("state.json", broken);
  StateRead r = ReadState();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.message().rfind(File() + ": ", 0), 0u) << r.error.message();
  EXPECT_EQ(r.state.SidebarWidth, 0);
  State s;
  s.SidebarWidth = 40;
  ASSERT_FALSE(SaveState(s));
  // The broken bytes move unchanged to the ".corrupt" name, and the save then succeeds.
  EXPECT_EQ(zuv::testing::ReadFile(File() + ".corrupt"), broken);
  EXPECT_EQ(LoadState().SidebarWidth, 40);
  EXPECT_FALSE(ReadState().error);

  // A good file is simply replaced; the set-aside copy stays as it was.
  s.SidebarWidth = 41;
  ASSERT_FALSE(SaveState(s));
  EXPECT_EQ(zuv::testing::ReadFile(File() + ".corrupt"), broken);
  EXPECT_EQ(LoadState().SidebarWidth, 41);
}

}  // namespace
}  // namespace zuv::config
