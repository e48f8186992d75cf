/*
 * Checks the create, rename, remove and count operations on real entries in a temporary folder
 * that each test makes for itself. A test builds a small tree, runs the operation and then looks
 * at the disk as well as at the returned error. An error converts to true when something failed,
 * so ASSERT_FALSE around a call means it succeeded. Dangling links recur because a check that
 * follows links would take their names for free.
 */
#include "workspace/fileops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tempdir.h"

namespace zuv::workspace {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The mask drops the file type, set-id and sticky bits. When stat fails the path is reported and
// the zeroed struct gives 0.
mode_t perm(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(FileOps, ContainingFolderIsTheFolderItselfOrTheParent) {
  base::TempDir d("zuv-fileops");
  fs::create_directories(d.Join("dir"));
  d.WriteFile("f.txt", "");
  fs::create_directory_symlink(d.Join("dir"), d.Join("link"));
  EXPECT_EQ(ContainingFolder(d.Join("dir")), d.Join("dir"));
  // The link is followed to find out that it leads to a folder, but the answer is the link's own
  // path.
  EXPECT_EQ(ContainingFolder(d.Join("link")), d.Join("link"));
  EXPECT_EQ(ContainingFolder(d.Join("f.txt")), d.path());
  EXPECT_EQ(ContainingFolder(d.Join("missing")), d.path());
}

TEST(FileOps, NewFileCreatesItsFoldersAndNeverWritesOverAnything) {
  base::TempDir d("zuv-fileops");
  // The umask is process-wide and is taken out of the requested modes. At 022 both 0755 and 0644
  // come through whole; at 077 they would end as 0700 and 0600.
  const mode_t old = ::umask(022);
  ASSERT_FALSE(CreateEmptyFile(d.Join("sub/deeper/x.txt")));
  ::umask(old);
  EXPECT_EQ(read(d.Join("sub/deeper/x.txt")), "");
  EXPECT_EQ(perm(d.Join("sub/deeper/x.txt")), 0644u);
  EXPECT_EQ(perm(d.Join("sub/deeper")), 0755u);

  d.WriteFile("file.txt", "keep");
  fs::create_directories(d.Join("folder"));
  // A dangling link at the name: writing would create its target elsewhere.
  fs::create_symlink(d.Join("outside/target.txt"), d.Join("dangling"));
  for (const char* name : {"file.txt", "folder", "dangling"}) {
    base::Error err = CreateEmptyFile(d.Join(name));
    EXPECT_TRUE(err.Is(ErrExists())) << name << ": " << err.message();
  }
  EXPECT_EQ(read(d.Join("file.txt")), "keep");
  // The dangling link points into this folder, so its absence shows that nothing was made on the
  // far side of the link.
  EXPECT_FALSE(fs::exists(d.Join("outside")));

  // A file where a parent folder should be.
  base::Error err = CreateEmptyFile(d.Join("file.txt/x"));
  ASSERT_TRUE(err);
  // The obstacle is a parent, not the entry asked for, so the error must differ from "already
  // exists".
  EXPECT_FALSE(err.Is(ErrExists()));
}

TEST(FileOps, FoldersWithParentsAndAnExistingOneIsFine) {
  base::TempDir d("zuv-fileops");
  ASSERT_FALSE(MkdirAll(d.Join("a/b/c")));
  EXPECT_TRUE(fs::is_directory(d.Join("a/b/c")));
  EXPECT_FALSE(MkdirAll(d.Join("a/b")));
  d.WriteFile("f", "");
  base::Error err = MkdirAll(d.Join("f"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "mkdir " + d.Join("f") + ": not a directory");
}

TEST(FileOps, RenameRefusesAnOccupiedNameUnlessItIsTheSameFile) {
  base::TempDir d("zuv-fileops");
  d.WriteFile("a.txt", "a");
  d.WriteFile("b.txt", "b");
  EXPECT_TRUE(RenameEntry(d.Join("a.txt"), d.Join("b.txt")).Is(ErrExists()));
  EXPECT_EQ(read(d.Join("b.txt")), "b");
  // A dangling link occupies the name too.
  fs::create_symlink(d.Join("nowhere"), d.Join("dangling"));
  EXPECT_TRUE(RenameEntry(d.Join("a.txt"), d.Join("dangling")).Is(ErrExists()));

  // What a file system ignoring case reports for "A.txt" and "a.txt".
  auto same = [](const std::string&, const std::string&) { return true; };
  // The lambda claims both names are one file, so the occupied name is no obstacle and the rename
  // replaces b.txt: its content goes from "b" to "a".
  ASSERT_FALSE(RenameEntry(d.Join("a.txt"), d.Join("b.txt"), same));
  EXPECT_FALSE(fs::exists(d.Join("a.txt")));
  EXPECT_EQ(read(d.Join("b.txt")), "a");

  ASSERT_FALSE(RenameEntry(d.Join("b.txt"), d.Join("c.txt")));
  EXPECT_EQ(read(d.Join("c.txt")), "a");
  base::Error err = RenameEntry(d.Join("missing"), d.Join("d.txt"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "rename " + d.Join("missing") + " " + d.Join("d.txt") + ": no such file or directory");
}

TEST(FileOps, RemoveTreeRemovesLinksNotWhatTheyPointAt) {
  base::TempDir d("zuv-fileops");
  d.WriteFile("outside/keep.txt", "keep");
  d.WriteFile("tree/a/b/c.txt", "");
  d.WriteFile("tree/top.txt", "");
  fs::create_directory_symlink(d.Join("outside"), d.Join("tree/a/link"));
  fs::create_symlink(d.Join("outside/keep.txt"), d.Join("tree/file-link"));
  ASSERT_FALSE(RemoveTree(d.Join("tree")));
  // symlink_status looks at the entry itself; exists on the bare path would follow a link and call
  // a dangling one absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.Join("tree"))));
  EXPECT_EQ(read(d.Join("outside/keep.txt")), "keep");

  // A link given as the target is removed itself.
  fs::create_directory_symlink(d.Join("outside"), d.Join("top-link"));
  ASSERT_FALSE(RemoveTree(d.Join("top-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d.Join("top-link"))));
  EXPECT_TRUE(fs::exists(d.Join("outside/keep.txt")));

  EXPECT_FALSE(RemoveTree(d.Join("missing")));
  d.WriteFile("single.txt", "");
  EXPECT_FALSE(RemoveTree(d.Join("single.txt")));
  EXPECT_FALSE(fs::exists(d.Join("single.txt")));
}

TEST(FileOps, CountEntriesCountsEveryDepthButNoLinkTarget) {
  base::TempDir d("zuv-fileops");
  d.WriteFile("outside/1", "");
  d.WriteFile("outside/2", "");
  d.WriteFile("tree/a/b/c.txt", "");  // a, b, c.txt
  d.WriteFile("tree/.hidden", "");
  fs::create_directory(d.Join("tree/empty"));
  fs::create_directory_symlink(d.Join("outside"), d.Join("tree/link"));
  // The six are a, a/b, a/b/c.txt, .hidden, empty and link; the two files behind the link are left
  // out.
  EXPECT_EQ(CountEntries(d.Join("tree"), 1000), 6u);
  EXPECT_EQ(CountEntries(d.Join("tree"), 4), 4u);  // stops at the limit
  // A link given as the folder itself is not entered either, else this would be 2.
  EXPECT_EQ(CountEntries(d.Join("tree/link"), 1000), 0u);
  EXPECT_EQ(CountEntries(d.Join("missing"), 1000), 0u);
}

TEST(FileOps, RemoveTreeGoesDeeperThanAnyCallStack) {
  base::TempDir d("zuv-fileops");
  std::string p = d.Join("deep");
  ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level is made relative to its parent's descriptor, so no long path is needed, and closing
  // the parent keeps at most two of these descriptors open at once.
  for (int i = 0; i < 600; i++) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  ASSERT_FALSE(RemoveTree(p));
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
}  // namespace zuv::workspace
