#include "base/file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/oserror.h"
#include "base/tempdir.h"

namespace zuv::base {
namespace {

TEST(ReadRegularFile, ReadsWholeOrUpToTheCap) {
  TempDir dir;
  std::string p = dir.WriteFile("a.txt", "hello\nworld");
  auto all = ReadRegularFile(p);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, "hello\nworld");
  auto capped = ReadRegularFile(p, 5);
  ASSERT_TRUE(capped.ok()) << capped.error().message();
  EXPECT_EQ(*capped, "hello");
  auto empty = ReadRegularFile(dir.WriteFile("e", ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST(ReadRegularFile, MissingFileKeepsItsErrno) {
  TempDir dir;
  auto r = ReadRegularFile(dir.Join("nope"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open " + dir.Join("nope") + ": no such file or directory");
  EXPECT_EQ(Errno(r.error()), ENOENT);
}

// Each of these would block, never end or fail mid-read if it were read.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  std::string fifo = dir.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir.Join("zero");
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  std::string sub = dir.Join("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  for (const std::string& p : {fifo, zero, sub, std::string("/dev/urandom")}) {
    auto r = ReadRegularFile(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().message(), p + ": not a regular file");
    EXPECT_TRUE(IsNotRegularFile(r.error())) << "the refusal has an identity callers can test";
    auto o = OpenRegularFile(p);
    EXPECT_FALSE(o.ok()) << p;
  }
}

TEST(OpenRegularFile, ReadsBlockAsUsualAfterTheOpen) {
  TempDir dir;
  auto f = OpenRegularFile(dir.WriteFile("x", "abc"));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->info.st_size, 3);
  char buf[8];
  EXPECT_EQ(ReadSome(f->fd.get(), buf, sizeof buf), 3);
  EXPECT_EQ(ReadSome(f->fd.get(), buf, sizeof buf), 0);
}

TEST(UniqueFd, ClosesOnceAndMoves) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  UniqueFd w(p[1]);
  {
    UniqueFd r(p[0]);
    UniqueFd moved(std::move(r));
    EXPECT_FALSE(r);
    EXPECT_EQ(moved.get(), p[0]);
  }
  // The read end was closed when its last owner went.
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  EXPECT_TRUE(w);
}

}  // namespace
}  // namespace zuv::base
