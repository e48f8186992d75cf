#include "base/file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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
  // The cap cuts the 11 bytes to 5 and is no error, so a caller cannot tell from the result alone
  // that more was there.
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
  // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir.Join("zero");
  // The open follows the link, so the refusal must come from the type of the device behind it.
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
  // At the end of the file a read gives 0, not -1.
  EXPECT_EQ(ReadSome(f->fd.get(), buf, sizeof buf), 0);
}

// More than a pipe holds, so the writer sees partial writes (blocking) or a full pipe
// (non-blocking) while the reader drains it.
TEST(WriteAll, DeliversEverythingThroughAFullPipe) {
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)), 0);
    UniqueFd r(p[0]), w(p[1]);
    std::string data(1 << 20, '\0');
    // 4096 is not a multiple of 26, so a lost or swapped buffer of that size shifts the letters
    // and shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      for (;;) {
        long n = ReadSome(r.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
          // O_NONBLOCK from pipe2 holds for both ends, so here an empty pipe gives EAGAIN, which
          // is not the end of the data.
          if (errno != EAGAIN) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        got.append(buf, static_cast<size_t>(n));
      }
    });
    Error err = WriteAll(w.get(), data);
    // The reader sees its end only once the write end is closed; joining before this would wait
    // forever.
    w.reset();
    reader.join();
    EXPECT_FALSE(err) << err.message();
    EXPECT_TRUE(got == data) << got.size() << " bytes arrived";
  }
}

TEST(WriteAll, FailureKeepsItsErrno) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd r(p[0]), w(p[1]);
  Error err = WriteAll(r.get(), "x");  // the read end takes no writes
  EXPECT_EQ(err.message(), "write: bad file descriptor");
  EXPECT_EQ(Errno(err), EBADF);
  // Empty data never reaches write, so even a descriptor that takes no writes gives no error.
  EXPECT_FALSE(WriteAll(r.get(), ""));
}

TEST(UniqueFd, ClosesOnceAndMoves) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  UniqueFd w(p[1]);
  {
    UniqueFd r(p[0]);
    UniqueFd moved(std::move(r));
    // The moved-from r holds -1, so its destructor closes nothing and p[0] is closed once, by
    // moved.
    EXPECT_FALSE(r);
    EXPECT_EQ(moved.get(), p[0]);
  }
  // The read end was closed when its last owner went.
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  EXPECT_TRUE(w);
}

}  // namespace
}  // namespace zuv::base
