/*
 * Exercises reading and atomic replacement against real files in a temporary folder. The write
 * tests look at what is left on disk: content, mode, links and the number of entries, which
 * reveals a forgotten temporary file. The size-limit test does its write in a child process.
 */
#include "config/fileio.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/oserror.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"

namespace zuv::config {
namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Names that start with a dot count too, which matters because the temporary file of a write has
// such a name.
int EntryCount(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (auto* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  closedir(d);
  return n;
}

TEST(FileIO, ReadFileErrors) {
  base::TempDir tmp;
  auto missing = ReadFile(tmp.Join("nope.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "open " + tmp.Join("nope.json") + ": no such file or directory");

  auto dir = ReadFile(tmp.path());
  ASSERT_FALSE(dir.ok());
  EXPECT_FALSE(IsNotExist(dir.error()));
  EXPECT_EQ(dir.error().message(), tmp.path() + ": not a regular file");
}

TEST(FileIO, AtomicWriteCreatesWith0644AndLeavesNoTemporary) {
  base::TempDir tmp;
  std::string p = tmp.Join("state.json");
  ASSERT_FALSE(WriteFileAtomic(p, "{}\n"));
  EXPECT_EQ(zuv::testing::ReadFile(p), "{}\n");
  EXPECT_EQ(ModeOf(p), 0644u);
  EXPECT_EQ(EntryCount(tmp.path()), 1);
}

TEST(FileIO, AtomicWriteKeepsModeAndReplacesContent) {
  base::TempDir tmp;
  std::string p = tmp.WriteFile("settings.json", "a much longer old content\n");
  // 0600 differs from the 0644 given to new files, so a mode that was not carried over would show.
  chmod(p.c_str(), 0600);
  ASSERT_FALSE(WriteFileAtomic(p, "new"));
  EXPECT_EQ(zuv::testing::ReadFile(p), "new");
  EXPECT_EQ(ModeOf(p), 0600u);
}

TEST(FileIO, AtomicWriteFollowsSymlinks) {
  base::TempDir tmp;
  std::string real = tmp.WriteFile("real/settings.json", "old");
  std::string link = tmp.Join("settings.json");
  // The link is relative and must be resolved from its own folder, not from the working directory
  // of the test.
  ASSERT_EQ(symlink("real/settings.json", link.c_str()), 0);
  ASSERT_FALSE(WriteFileAtomic(link, "new"));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself survives";
  EXPECT_EQ(zuv::testing::ReadFile(real), "new");
}

TEST(FileIO, AtomicWriteIntoMissingFolderFails) {
  base::TempDir tmp;
  auto err = WriteFileAtomic(tmp.Join("no/such/dir/f.json"), "x");
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNotExist(err));
}

// Past the process's real file-size limit (with SIGXFSZ ignored, as the editor runs)
// the write fails with EFBIG, and the old file stays with nothing beside it.
TEST(FileIO, AtomicWritePastTheFileSizeLimitKeepsTheOldFile) {
  base::TempDir tmp;
  std::string p = tmp.WriteFile("settings.json", "{}\n");
  // The lowered limit and the ignored signal last as long as the process, so they are confined to
  // a child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    // 10000 bytes exceed the limit of 4096, so the temporary file cannot be completed.
    base::Error err = WriteFileAtomic(p, std::string(10000, ' '));
    // _exit skips destructors and exit handlers, leaving the temporary folder for the parent to
    // inspect.
    _exit(err && base::Errno(err) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(zuv::testing::ReadFile(p), "{}\n");
  EXPECT_EQ(EntryCount(tmp.path()), 1);
}

}  // namespace
}  // namespace zuv::config
