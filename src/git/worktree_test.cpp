#include "git/worktree.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/oserror.h"
#include "base/tempdir.h"
#include "base/text.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

const WorkingTreePathError* Refusal(const base::Result<WorkingTreeFile>& r) {
  return r.ok() ? nullptr : r.error().As<WorkingTreePathError>();
}

// One read through each door, the root walked per read and the root opened once; both
// must say the same.
base::Result<WorkingTreeFile> Read(const base::Context& ctx, const std::string& root, const std::string& path) {
  auto each = ReadWorkingTreeFileContext(ctx, root, path);
  const WorkingTreeRoot opened(ctx, root);
  auto once = opened.Read(ctx, path);
  EXPECT_EQ(each.ok(), once.ok()) << path;
  if (each.ok() && once.ok()) {
    EXPECT_EQ(each->Content, once->Content) << path;
    EXPECT_EQ(each->Exists, once->Exists) << path;
    EXPECT_EQ(each->EntryKind, once->EntryKind) << path;
  } else if (!each.ok() && !once.ok()) {
    EXPECT_EQ(each.error().message(), once.error().message()) << path;
    EXPECT_EQ(Refusal(each) != nullptr, Refusal(once) != nullptr) << path;
  }
  return each;
}

TEST(WorkingTree, EscapingPathsAreRefusedBeforeAnythingOpens) {
  base::TempDir d("zuv-wt");
  d.WriteFile("b", "bee");
  for (std::string p : {"", "/x", ".", "..", "a/../../x", "../b", "./.."}) {
    auto r = Read(kBg, d.path(), p);
    auto* e = Refusal(r);
    ASSERT_NE(e, nullptr) << p;
    EXPECT_EQ(e->Kind, "unverified path");
    EXPECT_EQ(r.error().message(), "unsupported working tree unverified path " + base::Quote(p) +
                                       ": path escapes repository root");
  }
  auto r = Read(kBg, d.path(), "a/../b");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Content, "bee");
  EXPECT_TRUE(r->Exists);
  EXPECT_EQ(r->EntryKind, 1);
}

TEST(WorkingTree, SymlinkedDirectoriesAreRefused) {
  base::TempDir d("zuv-wt");
  d.WriteFile("repo/real/f", "x");
  ASSERT_EQ(::symlink("real", d.Join("repo/link").c_str()), 0);
  ASSERT_EQ(::symlink("repo", d.Join("rootlink").c_str()), 0);
  auto r = Read(kBg, d.Join("repo"), "link/f");
  ASSERT_NE(Refusal(r), nullptr) << (r.ok() ? "ok" : r.error().message());
  EXPECT_EQ(Refusal(r)->Kind, "symlink component");
  EXPECT_EQ(Refusal(r)->Path, d.Join("repo/link/f"));
  auto root = Read(kBg, d.Join("rootlink"), "real/f");
  ASSERT_NE(Refusal(root), nullptr);
  EXPECT_EQ(Refusal(root)->Kind, "symlink component");
  EXPECT_TRUE(base::Errno(root.error()) == ELOOP || base::Errno(root.error()) == ENOTDIR);
  // A link above the root is fine.
  auto above = Read(kBg, d.Join("rootlink/real"), "f");
  ASSERT_TRUE(above.ok()) << above.error().message();
  EXPECT_EQ(above->Content, "x");
}

TEST(WorkingTree, FinalEntries) {
  base::TempDir d("zuv-wt");
  d.WriteFile("empty", "");
  d.WriteFile("dir/x", "x");
  d.WriteFile("file", "f");
  ASSERT_EQ(::symlink("missing/target", d.Join("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(d.Join("fifo").c_str(), 0644), 0);

  auto link = Read(kBg, d.path(), "dangling");
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link->Content, "missing/target");
  EXPECT_EQ(link->EntryKind, 2);
  EXPECT_TRUE(link->Exists);

  // Opening a FIFO would block; it is refused from its type alone.
  auto fifo = Read(kBg, d.path(), "fifo");
  ASSERT_NE(Refusal(fifo), nullptr);
  EXPECT_EQ(Refusal(fifo)->Kind, "FIFO");

  auto dir = Read(kBg, d.path(), "dir");
  ASSERT_NE(Refusal(dir), nullptr);
  EXPECT_EQ(dir.error().message(), "unsupported working tree directory " + base::Quote(d.Join("dir")));

  auto empty = Read(kBg, d.path(), "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Exists);
  EXPECT_EQ(empty->Content, "");

  for (std::string p : {"missing", "file/below", "nodir/x"}) {
    auto r = Read(kBg, d.path(), p);
    ASSERT_TRUE(r.ok()) << p << ": " << r.error().message();
    EXPECT_FALSE(r->Exists) << p;
  }
}

// The read goes straight into the text, sized from the file: sizes around its chunk and
// past its reservation come back whole.
TEST(WorkingTree, ContentOfEverySize) {
  base::TempDir d("zuv-wt");
  for (size_t n : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200001), (size_t(8) << 20) + 3}) {
    std::string text(n, 'a');
    for (size_t i = 0; i < n; i += 4099) text[i] = static_cast<char>('0' + i % 10);
    const std::string name = "f" + std::to_string(n);
    d.WriteFile(name, text);
    auto r = Read(kBg, d.path(), name);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_EQ(r->Content.size(), n);
    EXPECT_TRUE(r->Content == text) << n;
  }
}

TEST(WorkingTree, Socket) {
  base::TempDir d("zuv-wt");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = d.Join("sock");
  ASSERT_LT(p.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto r = Read(kBg, d.path(), "sock");
  ::close(fd);
  ASSERT_NE(Refusal(r), nullptr);
  EXPECT_EQ(Refusal(r)->Kind, "socket");
}

size_t g_fakeLen = 0;
ssize_t FakeReadlinkAt(int, const char*, char* buf, size_t size) {
  size_t n = std::min(size, g_fakeLen);
  memset(buf, 'a', n);
  return static_cast<ssize_t>(n);
}

TEST(WorkingTree, LinkTargetLength) {
  base::TempDir d("zuv-wt");
  ASSERT_EQ(::symlink("t", d.Join("l").c_str()), 0);
  SetReadlinkAtForTesting(FakeReadlinkAt);
  g_fakeLen = 65535;
  auto ok = Read(kBg, d.path(), "l");
  g_fakeLen = 65536;
  auto tooLong = Read(kBg, d.path(), "l");
  SetReadlinkAtForTesting(nullptr);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Content.size(), 65535u);
  ASSERT_NE(Refusal(tooLong), nullptr);
  EXPECT_EQ(Refusal(tooLong)->Kind, "unverified path");
  EXPECT_NE(tooLong.error().message().find("symlink target is too long"), std::string::npos);
}

TEST(WorkingTree, CanceledContext) {
  base::TempDir d("zuv-wt");
  d.WriteFile("f", "x");
  auto [ctx, cancel] = base::WithCancel(kBg);
  cancel();
  EXPECT_EQ(Read(ctx, d.path(), "f").error().message(), "context canceled");
}

// An opened root is the directory it named then: a link put in its place afterwards
// is not followed, and a root that could not be opened fails every read.
// Reads through a kept folder say what a walk from the root says, whatever came before:
// the same folder, another one, a link to a folder, a link as the file, a missing file.
TEST(WorkingTree, AKeptFolderReadsAsAWalkDoes) {
  base::TempDir d("zuv-wt");
  d.WriteFile("repo/a/x", "ax");
  d.WriteFile("repo/a/y", "ay");
  d.WriteFile("repo/a/sub/z", "az");
  d.WriteFile("repo/b/f", "bf");
  d.WriteFile("repo/top", "t");
  ASSERT_EQ(::symlink("../b/f", d.Join("repo/a/link").c_str()), 0);
  ASSERT_EQ(::symlink("a", d.Join("repo/c").c_str()), 0);
  const WorkingTreeRoot root(kBg, d.Join("repo"));
  WorkingTreeRoot::LastFolder last;
  for (std::string p : {"a/x", "a/y", "a/link", "b/f", "a/y", "c/x", "a/x", "a/sub/z", "a/sub/../y", "top", "a/none",
                        "a/sub/none", "none/x", "a/x/y"}) {
    auto walked = root.Read(kBg, p);
    auto kept = root.Read(kBg, p, 0, &last);
    ASSERT_EQ(walked.ok(), kept.ok()) << p;
    if (!walked.ok()) {
      EXPECT_EQ(walked.error().message(), kept.error().message()) << p;
      continue;
    }
    EXPECT_EQ(walked->Content, kept->Content) << p;
    EXPECT_EQ(walked->Exists, kept->Exists) << p;
    EXPECT_EQ(walked->EntryKind, kept->EntryKind) << p;
  }
}

TEST(WorkingTree, OpenedRootStaysTheDirectoryItOpened) {
  base::TempDir d("zuv-wt");
  d.WriteFile("repo/d/f", "mine");
  d.WriteFile("elsewhere/d/f", "theirs");
  const WorkingTreeRoot root(kBg, d.Join("repo"));
  ASSERT_EQ(::rename(d.Join("repo").c_str(), d.Join("moved").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", d.Join("repo").c_str()), 0);
  auto r = root.Read(kBg, "d/f");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Content, "mine");

  const WorkingTreeRoot linked(kBg, d.Join("repo"));
  for (std::string p : {"d/f", "other"}) {
    auto refused = linked.Read(kBg, p);
    ASSERT_NE(Refusal(refused), nullptr);
    EXPECT_EQ(Refusal(refused)->Kind, "symlink component");
  }
}

}  // namespace
}  // namespace zuv::git
