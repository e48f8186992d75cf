/*
 * Exercises loading, saving, change detection and indent detection of Buffer, mostly on real files
 * in temporary folders. A typical test prepares a file, loads or saves it, and then compares
 * bytes, mode, inode and the folder's entries, so a leftover side file shows up as an extra name.
 * Access rights and the load limit are set through test seams. Process limits and a kill in the
 * middle of a save are played out in forked children, which keeps their effects away from the
 * other tests.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/oserror.h"
#include "base/tempdir.h"
#include "core/buffer/buffer.h"
#include "core/buffer/testing_buffer_test.h"

namespace zuv::buffer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Binary mode brings line ends and invalid bytes back unchanged. A file that cannot be opened
// reads as an empty string, so an empty result does not prove that the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The mask keeps the setuid, setgid and sticky bits along with the permissions, so a test can see
// whether a save dropped them. A link is followed to its target.
mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

using testing::Entries;

using testing::SetMtime;

TEST(FileTest, LoadReadsRawBytes) {
  base::TempDir dir;
  // The first line is 3 + 3 + 2 = 8 bytes with its mark and line end, the second 3 + 2 = 5, which
  // makes the 13 expected of DiskSize below.
  std::string p = dir.WriteFile("f.txt", "\xef\xbb\xbfone\r\ntw\xe9\r\n");
  Buffer b;
  // Set beforehand so that the check after the load proves the flag was cleared, not merely never
  // set.
  b.Dirty = true;
  // An error converts to true when something went wrong, so ASSERT_FALSE around a load or save
  // means that it succeeded.
  ASSERT_FALSE(b.LoadFile(p));
  EXPECT_THAT(b.Lines().Strings(), ElementsAre("\xef\xbb\xbfone", "tw\xe9"));
  EXPECT_EQ(b.LineEnding, "\r\n");
  EXPECT_FALSE(b.Dirty);
  EXPECT_TRUE(b.DiskInfoSet());
  EXPECT_EQ(b.DiskSize(), 13);
  EXPECT_FALSE(b.ReadOnlyOnDisk);
}

// Files of a megabyte and more are read block by block with their lines packed: the
// lines, line ending and bytes written back must be those of a small file's load.
TEST(FileTest, LargeFilesLoadAsSmallOnesDo) {
  const size_t block = size_t(1) << 20;
  // The last line is cut to hit n bytes exactly, so whatever a case appends starts right on a
  // block border.
  auto filler = [](size_t n) {
    std::string s;
    while (s.size() < n) s += "int value_" + std::to_string(s.size()) + " = 1;\r\n";
    s.resize(n);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    bool exact;  // saving writes the same bytes back
  };
  std::string crossing = filler(block);
  crossing.back() = '\r';  // CR at the end of the first read, LF at the start of the next
  crossing += "\nlast without end\r";
  std::string invalid = filler(block) + "\n\xff\xfe bad \xc3(\r\n\n" + std::string(block / 2, 'x') + "\n";
  const Case cases[] = {
      {"CR LF across blocks, no final newline", crossing, true},
      {"invalid bytes, an empty line, a line bigger than a packed block", invalid, false},
      {"LF only", std::string(3 * block, 'a') + "\n" + std::string(block + 7, '\n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    std::string p = dir.WriteFile("big.txt", c.text);
    Buffer small, big;
    // The same text set directly is the reference that the loaded buffer has to match.
    small.SetText(c.text);
    ASSERT_FALSE(big.LoadFile(p));
    EXPECT_EQ(big.Lines().Strings(), small.Lines().Strings());
    EXPECT_EQ(big.LineEnding, small.LineEnding);
    EXPECT_FALSE(big.Dirty);
    EXPECT_EQ(big.DiskSize(), int64_t(c.text.size()));
    // Edited, copied and dropped lines keep the packed ones they share blocks with.
    Line kept = big.Lines()[1];
    big.SetLine(0, "edited");
    big.DeleteLine(1);
    EXPECT_EQ(kept, small.Lines()[1]);
    big.SetLine(0, small.Lines()[0].view());
    big.InsertLine(1, kept);
    ASSERT_FALSE(big.SaveFile(p));
    const std::string q = dir.WriteFile("small.txt", "");
    ASSERT_FALSE(small.SaveFile(q));
    EXPECT_EQ(Slurp(p), Slurp(q));
    // The remaining cases are held only to writing what the small buffer writes.
    if (c.exact) {
      EXPECT_EQ(Slurp(p), c.text);
    }
  }
}

// The kernel's flags of the mapping holding p ("hg": huge pages advised); none when
// nothing is mapped there.
struct Mapping {
  std::vector<std::string> flags;
};
// Walks the kernel's list of mappings: a header line decides whether p lies in the mapping, and
// the attribute lines after it belong to that mapping until the next header. An address outside
// all of them gives no flags.
Mapping MappingAt(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  Mapping m;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    // Addresses are written in lowercase hex, while attribute names begin with a capital, so the
    // first character tells the two kinds of line apart.
    if (!std::isupper(static_cast<unsigned char>(line[0]))) {  // "lo-hi perms …" starts a mapping
      unsigned long lo = 0, hi = 0;
      char dash = 0;
      std::istringstream(line) >> std::hex >> lo >> dash >> hi;
      // The upper end is exclusive: with 1000-2000, address 1fff is inside and 2000 belongs to the
      // next mapping, if there is one.
      inside = lo <= at && at < hi;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      // Skips the 8 characters of "VmFlags:"; the flags follow as words separated by blanks.
      std::istringstream words(line.substr(8));
      for (std::string w; words >> w;) m.flags.push_back(w);
      return m;
    }
  }
  return m;
}

// A large file's text sits in pairs of blocks, each pair one huge page advised as such,
// and the second block of the last pair goes back when it stays unused; the list of
// lines is advised too: first touches of fresh memory are most of what loading costs.
TEST(FileTest, LargeFilesAskForHugePages) {
  if (::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no huge pages here";
  constexpr uintptr_t kBlock = LinePacker::kBlockBytes;
  struct Case {
    const char* name;
    size_t lines;  // of 3 bytes: two letters and the line end
    bool oddBlocks;
  };
  // Text of two and a half blocks should end in the third block, the first of its pair, and three
  // and a half in the fourth, the second of its pair. The half block keeps the end well away from
  // a border.
  const Case cases[] = {
      {"three blocks", (2 * kBlock + kBlock / 2) / 3, true},
      {"four blocks", (3 * kBlock + kBlock / 2) / 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; i < c.lines; ++i) text += {char('a' + i % 26), char('a' + i / 26 % 26), '\n'};
    base::TempDir dir;
    Buffer b;
    ASSERT_FALSE(b.LoadFile(dir.WriteFile("big.txt", text)));
    ASSERT_EQ(b.LineCount(), int64_t(c.lines));
    auto has = [](const Mapping& m, const char* flag) {
      return std::find(m.flags.begin(), m.flags.end(), flag) != m.flags.end();
    };
    // Clearing the low bits yields the start of the block, which relies on the block size being a
    // power of two and on blocks being aligned to it. A change to either breaks the checks below.
    auto blockOf = [&](const Line& l) { return reinterpret_cast<uintptr_t>(l.data()) & ~(kBlock - 1); };
    const uintptr_t first = blockOf(b.Lines()[0]), last = blockOf(b.Lines().back());
    EXPECT_EQ(first % (2 * kBlock), 0u) << "a pair starts on a huge page";
    const Mapping m = MappingAt(reinterpret_cast<const void*>(first));
    ASSERT_FALSE(m.flags.empty()) << "no mapping found";
    EXPECT_TRUE(has(m, "hg"));
    // A last block that starts on a pair's border is the first of its pair, so its partner was
    // never used.
    EXPECT_EQ(last % (2 * kBlock) == 0, c.oddBlocks);
    if (c.oddBlocks) {
      EXPECT_TRUE(MappingAt(reinterpret_cast<const void*>(last + kBlock)).flags.empty())
          << "the unused second block is unmapped";
    }
    // Over 800,000 handles of 8 bytes: whole huge pages fit inside the list.
    const auto& v = b.Lines().vec();
    // The middle element is taken because the ends of the list may lie outside its whole huge
    // pages, where the advice need not apply.
    EXPECT_TRUE(has(MappingAt(&v[v.size() / 2]), "hg"));
  }
}

TEST(FileTest, LoadEmptyFile) {
  base::TempDir dir;
  Buffer b;
  ASSERT_FALSE(b.LoadFile(dir.WriteFile("e", "")));
  // An empty file still gives one line, an empty one, rather than a list without lines.
  EXPECT_THAT(b.Lines().Strings(), ElementsAre(""));
  EXPECT_EQ(b.LineEnding, "\n");
}

TEST(FileTest, ReadOnlyWhenThisUserMayNotWrite) {
  struct Case {
    mode_t mode;
    bool writable;  // access(W_OK) as this user
    bool mayOwn;
    bool mine;
    bool readOnly;
    bool foreign;
  };
  // Two rules give the expected values: read-only means that the user may not write or that no
  // write bit is set at all, and foreign means that the user neither may own the file nor owns it
  // already. So 0444 is read-only even where access says yes, as it does for root, while 0464 is
  // not.
  const std::vector<Case> cases = {
      {0444, true, true, true, true, false},    // no write bit at all
      {0400, true, true, true, true, false},
      {0644, true, true, true, false, false},
      {0464, true, true, true, false, false},   // writable through the group
      {0644, false, false, false, true, true},  // another user's file
      {0664, true, false, false, false, true},  // another user's, shared through the group
      {0444, false, false, true, true, false},  // this user's, in a group it is not in
  };
  for (const Case& c : cases) {
    // The answers about access come from here instead of the real user, so the rows hold for root
    // as well. The object has to live until the load is done.
    testing::ScopedDiskAccess as(c.writable, c.mayOwn, c.mine);
    base::TempDir dir;
    std::string p = dir.WriteFile("f", "x");
    // chmod sets these bits exactly, whatever the umask made of them when the file was created.
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    Buffer b;
    ASSERT_FALSE(b.LoadFile(p)) << std::oct << c.mode;
    EXPECT_EQ(b.ReadOnlyOnDisk, c.readOnly) << std::oct << c.mode << " writable " << c.writable;
    EXPECT_EQ(b.ForeignOwnerOnDisk, c.foreign) << std::oct << c.mode << " mayOwn " << c.mayOwn;
  }
}

TEST(FileTest, LoadFailuresLeaveTheBufferAlone) {
  base::TempDir dir;
  std::string fifo = dir.Join("fifo");
  // Nobody has the FIFO open for writing, so a load that opened it in blocking mode would hang
  // here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir.Join("missing"), "open " + dir.Join("missing") + ": no such file or directory"},
      {fifo, fifo + ": not a regular file"},
      {dir.path(), dir.path() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetText("keep\n");
    b.Dirty = true;
    // Taken after SetText, which may move the version itself; from here on only the load could
    // change it.
    uint64_t v = b.Version();
    base::Error err = b.LoadFile(c.path);
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err.message(), c.message);
    EXPECT_THAT(b.Lines().Strings(), ElementsAre("keep"));
    EXPECT_EQ(b.Version(), v);
    EXPECT_TRUE(b.Dirty);
    EXPECT_FALSE(b.DiskInfoSet());
  }
}

// A file is measured before it is read: a sparse one of gigabytes behind a short text
// head costs no disk and passes a sniff of its head, but is refused at once.
TEST(FileTest, AFileOverTheLoadLimitIsRefusedUnread) {
  base::TempDir dir;
  const std::string sparse = dir.WriteFile("sparse.txt", std::string(899, 'a') + "\n");
  // Stretches the file to 10 GiB with a hole after the 900 bytes of text, so the size is large
  // while hardly any disk is used.
  ASSERT_EQ(::truncate(sparse.c_str(), int64_t{10} << 30), 0);
  const std::string small = dir.WriteFile("small.txt", std::string(3000, 'b'));
  const std::string packed = dir.WriteFile("packed.txt", std::string((size_t{1} << 20) + 5, 'c'));
  struct Case {
    std::string path;
    int64_t forced;  // 0: the real limit
    int64_t size;
  };
  // The last row is one byte over its limit, which pins the border, and is larger than a megabyte,
  // so the block by block way of loading is covered too.
  const Case cases[] = {
      {sparse, 0, int64_t{10} << 30},
      {sparse, 2048, int64_t{10} << 30},
      {small, 2048, 3000},
      {packed, (int64_t{1} << 20) + 4, (int64_t{1} << 20) + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " under " + std::to_string(c.forced));
    SetLoadLimitForTesting(c.forced);
    Buffer b;
    b.SetText("keep\n");
    base::Error err = b.LoadFile(c.path);
    // Put back before the first assertion: a failed ASSERT leaves the test at once and would hand
    // the forced limit on to later tests.
    SetLoadLimitForTesting(0);
    ASSERT_TRUE(err);
    const auto* big = AsTooLargeToLoad(err);
    ASSERT_NE(big, nullptr) << err.message();
    EXPECT_EQ(big->Size, c.size);
    // The real limit follows the memory available, which moves.
    if (c.forced)
      EXPECT_EQ(big->Limit, c.forced);
    else
      EXPECT_TRUE(big->Limit > 0 && big->Limit <= int64_t{1} << 30) << big->Limit;
    EXPECT_EQ(err.message(), c.path + ": too large to load: " + std::to_string(c.size) + " bytes, more than " +
                                 std::to_string(big->Limit));
    EXPECT_THAT(b.Lines().Strings(), ElementsAre("keep"));
    EXPECT_FALSE(b.DiskInfoSet());

    SetLoadLimitForTesting(c.forced);
    // The helper that returns the bytes has to respect the same limit as the buffer's own load.
    auto bytes = ReadWithinLoadLimit(c.path);
    SetLoadLimitForTesting(0);
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(AsTooLargeToLoad(bytes.error()), nullptr);
  }
  auto within = ReadWithinLoadLimit(small);
  ASSERT_TRUE(within.ok()) << within.error().message();
  EXPECT_EQ(within->size(), 3000u);
  EXPECT_EQ(ReadWithinLoadLimit(dir.path()).error().message(), dir.path() + ": not a regular file");
}

// The limit follows what the process may still take: under an address-space limit it
// is a share of what is left.
TEST(FileTest, TheLoadLimitFollowsTheAddressSpaceLimit) {
  // The limit is set in a child because it applies to the whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long long pages = 0;
    FILE* f = ::fopen("/proc/self/statm", "re");
    if (!f || ::fscanf(f, "%lld", &pages) != 1) ::_exit(2);
    ::fclose(f);
    // The first number in statm is the size of the address space in pages. Adding 256 MiB to it
    // leaves just that much to grow, and a quarter of it is the 64 MiB upper bound below.
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlim_t room = rlim_t{256} << 20;
    struct rlimit rl = {used + room, used + room};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    const int64_t limit = LoadLimit();
    // About a quarter of the room, less what reading /proc took.
    ::_exit(limit > (int64_t{48} << 20) && limit <= (int64_t{64} << 20) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child's codes tell the cause: 2 for an unreadable statm, 3 for a limit that could not be
  // set, 4 for a load limit out of range.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileTest, SaveWritesCleanedLinesWithTheLineEnding) {
  base::TempDir dir;
  // Both lines end in a blank or tab, so the trimming has work to do on the line that is edited
  // and on the one that is not.
  std::string p = dir.WriteFile("f", "a \r\nb\t\r\n");
  Buffer b;
  b.ShowTrailingNewline = true;
  b.TrimTrailingWhitespace = true;
  ASSERT_FALSE(b.LoadFile(p));
  b.InsertRune(0, 0, U'x');
  ASSERT_TRUE(b.Dirty);
  ASSERT_FALSE(b.SaveFile(p));
  // The trailing blanks are gone and so is the final line end, which leaves 2 + 2 + 1 = 5 bytes,
  // the size checked below.
  EXPECT_EQ(Slurp(p), "xa\r\nb");
  EXPECT_FALSE(b.Dirty);
  // The save has to record the new size and time itself, or its own write would look like somebody
  // else's.
  EXPECT_FALSE(b.DiskChanged(p));
  EXPECT_EQ(b.DiskSize(), 5);
  EXPECT_THAT(Entries(dir.path()), ElementsAre("f")) << "no temporary file is left";
}

TEST(FileTest, SaveKeepsPermissionBitsOnly) {
  struct Case {
    bool exists;
    mode_t before;
    mode_t after;
  };
  // A new file gets 0644. An existing one keeps its read, write and execute bits but loses setuid
  // and sticky, so 04755 becomes 0755. The 0444 row shows that a missing write bit neither stops
  // the save nor gets added.
  for (const Case& c : std::vector<Case>{{false, 0, 0644},
                                         {true, 0600, 0600},
                                         {true, 04755, 0755},
                                         {true, 01777, 0777},
                                         {true, 0444, 0444}}) {
    base::TempDir dir;
    std::string p = dir.Join("f");
    if (c.exists) {
      dir.WriteFile("f", "old");
      ASSERT_EQ(::chmod(p.c_str(), c.before), 0);
    }
    Buffer b;
    b.SetText("new");
    ASSERT_FALSE(b.SaveFile(p));
    EXPECT_EQ(Mode(p), c.after) << std::oct << c.before;
    EXPECT_EQ(Slurp(p), "new");
    // 0222 covers the write bits of owner, group and others, so of these modes only 0444 counts as
    // read-only.
    EXPECT_EQ(b.ReadOnlyOnDisk, (c.after & 0222) == 0);
  }
}

TEST(FileTest, SaveThroughSymlinkReplacesTheTarget) {
  base::TempDir dir;
  // The target has a folder of its own, so the last check looks for leftovers where the link
  // points, not where it stands.
  std::string target = dir.WriteFile("real/target", "old");
  std::string link = dir.Join("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  Buffer b;
  ASSERT_FALSE(b.LoadFile(link));
  b.SetLine(0, "new");
  ASSERT_FALSE(b.SaveFile(link));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether it had been
  // replaced.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_THAT(Entries(dir.Join("real")), ElementsAre("target"));
}

// A device or FIFO where the file was, or a link to one: the save is refused and leaves
// it as it was (the open refuses them too).
TEST(FileTest, SaveRefusesWhatIsNotARegularFile) {
  base::TempDir dir;
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), dir.Join("to-fifo").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Join("folder").c_str(), 0755), 0);
  const bool root = ::geteuid() == 0;
  // Making a device node takes privilege, so these rows and their names are added for root alone.
  if (root) {
    ASSERT_EQ(::mknod(dir.Join("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::symlink(dir.Join("null").c_str(), dir.Join("to-null").c_str()), 0);
  }
  struct Case {
    const char* path;
    const char* target;
    mode_t type;
  };
  std::vector<Case> cases = {{"fifo", "fifo", S_IFIFO}, {"to-fifo", "fifo", S_IFIFO}, {"folder", "folder", S_IFDIR}};
  if (root) cases.push_back({"to-null", "null", S_IFCHR});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Buffer b;
    b.SetText("typed text");
    b.Dirty = true;
    base::Error err = b.SaveFile(dir.Join(c.path));
    ASSERT_TRUE(err);
    EXPECT_TRUE(base::IsNotRegularFile(err));
    // The message names what the link leads to, so "to-fifo" is reported under the path of "fifo".
    EXPECT_EQ(err.message(), dir.Join(c.target) + ": not a regular file");
    EXPECT_TRUE(b.Dirty);
    struct stat st;
    ASSERT_EQ(::lstat(dir.Join(c.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  }
  // The vectors are compared in order, so the names are listed alphabetically.
  std::vector<std::string> names{"fifo", "folder", "to-fifo"};
  if (root) names = {"fifo", "folder", "null", "to-fifo", "to-null"};
  EXPECT_EQ(Entries(dir.path()), names) << "no temporary file is left";
}

TEST(FileTest, SaveToDanglingLinkReplacesTheLink) {
  base::TempDir dir;
  std::string link = dir.Join("link");
  ASSERT_EQ(::symlink(dir.Join("nowhere").c_str(), link.c_str()), 0);
  Buffer b;
  b.SetText("x");
  ASSERT_FALSE(b.SaveFile(link));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  // With no target to write to, the link gives way to a regular file holding the text, and nothing
  // is created at the path it named.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Slurp(link), "x");
}

TEST(FileTest, SaveGivesTheFileBackToItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file for someone else";
  base::TempDir dir;
  std::string p = dir.WriteFile("f", "old");
  // Owner and group get different ids, so a save that mixed them up would be caught.
  ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
  Buffer b;
  b.SetText("new");
  ASSERT_FALSE(b.SaveFile(p));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
}

// Tells the two ways of saving apart: writing in place keeps the number, while a replacement has
// another one, since it exists beside the old file until the rename.
ino_t Inode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Where a rename would split hard links or take the file from its owner, the file is
// written in place: every name sees the new text and nothing is left beside it.
TEST(FileTest, SaveInPlaceKeepsLinksAndOwner) {
  struct Case {
    const char* name;
    bool linked;
    mode_t mode;
    bool writable;
    bool mayOwn;
    bool inPlace;
  };
  // Three rows call for writing in place: two because of a second name, one because of the owner.
  // The last has neither reason and must be replaced, so the inode check works in both directions.
  const std::vector<Case> cases = {
      {"two links", true, 0644, true, true, true},
      {"two links, own file without write bit", true, 0444, false, true, true},
      {"owner a new file cannot have", false, 0664, true, false, true},
      {"one link, own file", false, 0644, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    std::string p = dir.WriteFile("f", "old text\n");
    std::string other = dir.Join("other");
    if (c.linked) {
      ASSERT_EQ(::link(p.c_str(), other.c_str()), 0);
    }
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    const ino_t before = Inode(p);
    testing::ScopedDiskAccess as(c.writable, c.mayOwn);
    Buffer b;
    ASSERT_FALSE(b.LoadFile(p));
    b.SetText("new text, longer than before");
    ASSERT_FALSE(b.SaveFile(p));
    EXPECT_EQ(Slurp(p), "new text, longer than before");
    EXPECT_EQ(Inode(p) == before, c.inPlace);
    // In the 0444 row the file had to be written without a write bit, so any bit granted for that
    // must be gone again by now.
    EXPECT_EQ(Mode(p), c.mode);
    std::vector<std::string> names{"f"};
    if (c.linked) {
      EXPECT_EQ(Slurp(other), "new text, longer than before");
      names.push_back("other");
    }
    EXPECT_EQ(Entries(dir.path()), names);
    EXPECT_FALSE(b.Dirty);
    EXPECT_FALSE(b.DiskChanged(p));
  }
}

// Another user's file that this user may not write cannot be written in place; once the
// user agreed, it is replaced (and changes owner where the process cannot give it back).
TEST(FileTest, SaveReplacesAnotherUsersFileItMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file for someone else";
  base::TempDir dir;
  std::string p = dir.WriteFile("f", "old");
  ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
  const ino_t before = Inode(p);
  // Root could really write this file; the seam answers no to both questions so that the save
  // takes the way of a user who may not.
  testing::ScopedDiskAccess as(false, false);
  Buffer b;
  ASSERT_FALSE(b.LoadFile(p));
  ASSERT_TRUE(b.ReadOnlyOnDisk);
  ASSERT_TRUE(b.ForeignOwnerOnDisk);
  b.SetText("new");
  ASSERT_FALSE(b.SaveFile(p));
  EXPECT_EQ(Slurp(p), "new");
  EXPECT_NE(Inode(p), before);
}

// The real file-size limit of the process: a save past it fails with EFBIG, in either
// way of writing, and leaves the old bytes and no other file.
TEST(FileTest, SavePastTheFileSizeLimitKeepsTheOldFile) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "two links" : "one link");
    base::TempDir dir;
    std::string p = dir.WriteFile("f", "old bytes\n");
    std::vector<std::string> names{"f"};
    if (linked) {
      ASSERT_EQ(::link(p.c_str(), dir.Join("other").c_str()), 0);
      names.push_back("other");
    }
    // The size limit and the ignored signal stay within the child, and the parent can examine the
    // files afterwards under normal limits.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
      // process. The first 4096 of the 10000 bytes can still reach the disk, so the old text must
      // survive a partial write.
      struct rlimit lim = {4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      Buffer b;
      if (b.LoadFile(p)) ::_exit(3);
      b.SetText(std::string(10000, 'x'));
      b.Dirty = true;
      base::Error err = b.SaveFile(p);
      if (!err) ::_exit(1);
      if (base::Errno(err) != EFBIG || !b.Dirty) ::_exit(2);
      // Nothing else wrote the file: the next save has nothing to ask about.
      ::_exit(b.DiskChanged(p) ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code, so this is settled before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: another error, 3: not loaded, 4: seen as changed on disk";
    EXPECT_EQ(Slurp(p), "old bytes\n");
    EXPECT_EQ(Entries(dir.path()), names);
  }
}

TEST(FileTest, FailedSaveChangesNothing) {
  base::TempDir dir;
  std::string plain = dir.WriteFile("plain", "p");
  std::string ro = dir.Join("ro");
  ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
  struct Case {
    std::string path;
    int err;
    bool needsNonRoot;
  };
  // A missing folder, a plain file where a folder is needed, and a folder that may not be written
  // to.
  const std::vector<Case> cases = {
      {dir.Join("missing/f"), ENOENT, false},
      {plain + "/f", ENOTDIR, false},
      {ro + "/f", EACCES, true},
  };
  for (const auto& c : cases) {
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes anywhere
    std::string loaded = dir.WriteFile("loaded", "abc");
    Buffer b;
    ASSERT_FALSE(b.LoadFile(loaded));
    b.InsertRune(0, 0, U'x');
    // An unsaved change of the line ending, to see that a failed save does not count it as
    // written.
    b.LineEnding = "\r\n";
    auto mtime = b.DiskModTime();
    base::Error err = b.SaveFile(c.path);
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(base::Errno(err), c.err) << err.message();
    // The name shows that the failure came from the side file beside the path, before anything at
    // the path itself was touched.
    EXPECT_THAT(err.message(), HasSubstr(".zuv-"));
    EXPECT_TRUE(b.Dirty);
    EXPECT_TRUE(b.LineEndingChanged());
    EXPECT_EQ(b.DiskModTime(), mtime);
    // Still the 3 bytes of "abc": the buffer must go on describing the file it was loaded from.
    EXPECT_EQ(b.DiskSize(), 3);
  }
  EXPECT_THAT(Entries(dir.path()), ElementsAre("loaded", "plain", "ro"));
  EXPECT_THAT(Entries(ro), ElementsAre());
}

// A save killed halfway leaves the old file as it was.
TEST(FileTest, KilledSaveKeepsTheOldBytes) {
  base::TempDir dir;
  std::string p = dir.WriteFile("f", "old bytes\n");
  Buffer big;
  // 400,000 lines of 200 bytes with their line ends come to about 80 MB, enough to keep the child
  // writing while the parent looks for its file. They are built before the fork so that the child
  // starts saving at once.
  LineList lines;
  std::string line(200, 'x');
  for (int i = 0; i < 400000; i++) lines.push_back(std::string_view(line));
  big.SetLines(lines);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    big.SaveFile(p);
    ::_exit(0);
  }
  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : Entries(dir.path())) {
      struct stat st;
      // Waiting for a size above 0 makes the kill land after bytes were written, not just after
      // the file was created.
      if (e.starts_with(".zuv-") && ::stat(dir.Join(e).c_str(), &st) == 0 && st.st_size > 0) seen = true;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(seen) << "the temporary file never appeared";
  // A child that finished first would have replaced the old bytes properly, so the run is reported
  // as a failed setup, not as a damaged file.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before it was killed";
  EXPECT_EQ(Slurp(p), "old bytes\n");
}

TEST(FileTest, DiskChanged) {
  base::TempDir dir;
  std::string p = dir.WriteFile("f", "abc");
  // Fixed times that lie far apart make the result independent of the clock and of how finely the
  // file system records time.
  SetMtime(p, 1000000);
  Buffer b;
  EXPECT_FALSE(b.DiskChanged(p)) << "nothing recorded yet";
  ASSERT_FALSE(b.LoadFile(p));
  EXPECT_FALSE(b.DiskChanged(p));

  SetMtime(p, 2000000);
  EXPECT_TRUE(b.DiskChanged(p)) << "new modification time";
  ASSERT_FALSE(b.LoadFile(p));

  ASSERT_EQ(::truncate(p.c_str(), 2), 0);
  // truncate moves the modification time, so it is set back to the recorded value; the size, now 2
  // instead of 3, is the one difference left.
  SetMtime(p, 2000000);
  EXPECT_TRUE(b.DiskChanged(p)) << "only the size changed";

  ASSERT_EQ(::unlink(p.c_str()), 0);
  EXPECT_FALSE(b.DiskChanged(p)) << "a deleted file";
}

// The "x" after each prefix keeps the line from being blank, so its indentation counts.
LineList Indented(std::vector<std::string> prefixes) {
  LineList l;
  for (auto& p : prefixes) l.push_back(std::string_view(p + "x"));
  return l;
}

TEST(FileTest, DetectIndent) {
  struct Case {
    std::string name;
    LineList lines;
    // A width of 0 goes with tabs and also with text in which no step was found; UseTabs tells the
    // two apart.
    Indent want;
  };
  std::vector<std::string> long_run(200, "");
  long_run.push_back("\t");  // line 201 is ignored
  // The names count rises in indentation from one line to the next, starting at 0. Indents 2, 0,
  // 4, 0, 2, 0, 4 rise by 2, 4, 2 and 4, and the tie goes to 2. A tie between 1 and 3 goes to 3,
  // so step 1 wins only when it is more frequent, as in 1, 2, 3, 4, 6 with four rises of 1 and a
  // single 2.
  const std::vector<Case> cases = {
      {"4 spaces", Indented({"", "    ", "        ", "    ", ""}), {false, 4}},
      {"2 spaces", Indented({"", "  ", "    ", "  "}), {false, 2}},
      {"tabs win", Indented({"\t", "\t\t", "  ", "\t"}), {true, 0}},
      {"steps 1 and 3 twice each", Indented({" ", "", "   ", "", " ", "", "   "}), {false, 3}},
      {"steps 2 and 4 twice each", Indented({"  ", "", "    ", "", "  ", "", "    "}), {false, 2}},
      {"step 1 alone", Indented({" ", "  ", "   "}), {false, 1}},
      {"more step 1 wins", Indented({" ", "  ", "   ", "    ", "      "}), {false, 1}},
      {"no indentation", Indented({"", "", ""}), {false, 0}},
      {"empty lines keep the previous indent", LineList{"x", "    x", "", "        x"}, {false, 4}},
      {"steps above 8 count for nothing", Indented({"", "          "}), {false, 0}},
      {"a tab among spaces is tab-indented", Indented({"  \t", "  \t", "    "}), {true, 0}},
      {"line 201 is ignored", Indented(long_run), {false, 0}},
  };
  for (const auto& c : cases) {
    Indent got = DetectIndent(c.lines);
    EXPECT_EQ(got.UseTabs, c.want.UseTabs) << c.name;
    EXPECT_EQ(got.Width, c.want.Width) << c.name;
  }
}

}  // namespace
}  // namespace zuv::buffer
