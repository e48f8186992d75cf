/*
 * Checks where configuration is read from and written to, using throwaway folders that stand in
 * for the home folder, the executable's folder and the override. Each fixture test starts with no
 * override, plants files in those folders, then compares what ReadFirst and ConfigFilePath pick.
 * The last test needs a process without any home folder, so it does its work in a forked child and
 * reports through the exit status.
 */
#include "config/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/tempdir.h"
#include "config/fileio.h"

namespace zuv::config {
namespace {

// Points HOME, the override and the executable's folder at temporary folders and
// restores them afterwards.
class ConfigPathsTest : public ::testing::Test {
 protected:
  // HOME is saved before it is replaced. When it was not set, saved_home_ stays empty, which lets
  // TearDown tell an unset HOME from an empty one.
  void SetUp() override {
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
    SetConfigDirOverride("");
    SetExecutableDirForTesting(exe_.path());
  }
  void TearDown() override {
    if (saved_home_)
      setenv("HOME", saved_home_->c_str(), 1);
    else
      unsetenv("HOME");
    SetConfigDirOverride("");
  }

  std::string UserDir() const { return home_.Join(".config/zuv"); }
  std::string ExeDir() const { return exe_.Join("config"); }

  base::TempDir home_{"zuv-home"};
  base::TempDir exe_{"zuv-exe"};
  base::TempDir over_{"zuv-over"};
  std::optional<std::string> saved_home_;
};

// Follows symlinks, and gives false when stat fails, as it does for a missing path.
bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(ConfigPathsTest, ReadPathOrder) {
  EXPECT_EQ(ConfigPaths(), (std::vector<std::string>{ExeDir(), UserDir()}));
  EXPECT_EQ(UserConfigDir(), UserDir());
  SetConfigDirOverride(over_.path());
  EXPECT_EQ(ConfigPaths(), std::vector<std::string>{over_.path()});
  EXPECT_EQ(UserConfigDir(), over_.path());
}

TEST_F(ConfigPathsTest, OverrideNeverReadsBesideTheExecutable) {
  exe_.WriteFile("config/settings.json", "exe");
  // Neither "nested" nor "cfg" exists yet, so the lookup must report not-found despite the copy
  // beside the executable, and ConfigFilePath has to create both levels.
  std::string over = over_.Join("nested/cfg");
  SetConfigDirOverride(over);
  auto data = ReadFirst(ConfigPaths(), "settings.json");
  ASSERT_FALSE(data.ok());
  EXPECT_TRUE(IsNotExist(data.error()));
  auto path = ConfigFilePath("settings.json");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, over + "/settings.json");
  EXPECT_TRUE(IsDir(over)) << "the override folder is created";
}

TEST_F(ConfigPathsTest, FileBesideTheExecutableWinsAndIsWrittenBack) {
  exe_.WriteFile("config/settings.json", "exe");
  home_.WriteFile(".config/zuv/settings.json", "user");
  auto data = ReadFirst(ConfigPaths(), "settings.json");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "exe");
  EXPECT_EQ(*ConfigFilePath("settings.json"), ExeDir() + "/settings.json");
}

TEST_F(ConfigPathsTest, NewFilesGoToTheUserFolder) {
  EXPECT_FALSE(IsDir(UserDir()));
  auto path = ConfigFilePath("state.json");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, UserDir() + "/state.json");
  EXPECT_TRUE(IsDir(UserDir()));
  struct stat st;
  ASSERT_EQ(stat(UserDir().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ConfigPathsTest, ReadFirstFallsThroughUnreadableCopies) {
  home_.WriteFile(".config/zuv/settings.json", "user");
  // A folder in the way.
  ASSERT_TRUE(IsDir(exe_.path()));
  mkdir(ExeDir().c_str(), 0755);
  // A folder named settings.json exists but has no bytes to read, so ReadFirst must move on to the
  // user's copy.
  mkdir((ExeDir() + "/settings.json").c_str(), 0755);
  auto data = ReadFirst(ConfigPaths(), "settings.json");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "user");
  // A symlink loop.
  rmdir((ExeDir() + "/settings.json").c_str());
  // The target is relative to the link's own folder, so the link points at itself and opening it
  // fails. The rmdir above has to come first, because symlink refuses a name that is taken.
  ASSERT_EQ(symlink("settings.json", (ExeDir() + "/settings.json").c_str()), 0);
  data = ReadFirst(ConfigPaths(), "settings.json");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "user");
  // Something exists under the name, so that is where writes go.
  EXPECT_EQ(*ConfigFilePath("settings.json"), ExeDir() + "/settings.json");
}

TEST_F(ConfigPathsTest, WithoutHomeTheUserDatabaseIsAsked) {
  unsetenv("HOME");
  struct passwd* pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir || !*pw->pw_dir) GTEST_SKIP() << "no passwd entry";
  EXPECT_EQ(HomeDir(), pw->pw_dir);
  EXPECT_EQ(UserConfigDir(), std::string(pw->pw_dir) + "/.config/zuv");
}

TEST_F(ConfigPathsTest, EnsureConfigFileCreatesOnlyWhenMissing) {
  std::string p = home_.Join("a/b/settings.json");
  // An Error counts as true when something failed, so ASSERT_FALSE here means success.
  ASSERT_FALSE(EnsureConfigFile(p, "{}\n"));
  EXPECT_EQ(*ReadFile(p), "{}\n");
  ASSERT_FALSE(EnsureConfigFile(p, "other"));
  EXPECT_EQ(*ReadFile(p), "{}\n");
}

}  // namespace
}  // namespace zuv::config

namespace zuv::config {
namespace {

TEST_F(ConfigPathsTest, NoHomeAnywhereRefusesToPickAPath) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a passwd entry";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Dropping HOME and root happens in the child alone, so the parent keeps both for later tests.
  if (pid == 0) {
    unsetenv("HOME");
    // The group goes first, since a process that has given up root may no longer change it. Exit
    // code 2 means the set-up failed, 1 a wrong result and 0 a pass.
    if (setgid(54321) != 0 || setuid(54321) != 0 || getpwuid(54321) != nullptr) _exit(2);
    auto path = ConfigFilePath("settings.json");
    bool ok = !path.ok() && path.error().message() == "config: cannot determine home directory" &&
              UserConfigDir().empty();
    // _exit skips the destructors and exit handlers inherited from the parent, which still uses
    // the fixture.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zuv::config
