#include "core/buffer/save_copies.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/oserror.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "core/buffer/buffer.h"
#include "core/buffer/testing_buffer_test.h"

namespace zuv::buffer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Entries;
using testing::SetMtime;

std::string Read(const std::string& path) { return zuv::testing::ReadFile(path); }

// Lines of 100 bytes up to about bytes: a few MiB, so the write takes several buffers.
std::string Text(const char* word, size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    std::string line = std::string(word) + " " + std::to_string(s.size());
    line.resize(99, '.');
    s += line + "\n";
  }
  return s;
}

bool IsTemporary(const std::string& name) { return name.starts_with(".zuv-") && name.ends_with(".tmp"); }

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : Entries(dir))
    if (IsTemporary(e)) out.push_back(e);
  return out;
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }


// A save killed at any step leaves the old text or the new one, or the old one in a copy
// beside the file that the next look finds; what else it left is removed by that look.
TEST(SaveCopies, KilledSaveLeavesTheOldOrTheNewTextRecoverable) {
  const std::string oldText = Text("old", 3 << 20), newText = Text("new", 4 << 20);
  enum Left { Old, New, Mixed };
  struct Case {
    const char* name;
    bool linked;  // a second name makes the save write in place
    SaveStep at;
    Left file;
    bool copy;
  };
  const Case cases[] = {
      {"new file half written", false, SaveStep::TempWriting, Old, false},
      {"new file complete", false, SaveStep::TempWritten, Old, false},
      {"copy half written", true, SaveStep::CopyWriting, Old, false},
      {"copy made", true, SaveStep::CopyMade, Old, true},
      {"text half written over the old", true, SaveStep::Writing, Mixed, true},
      {"text written, copy not yet removed", true, SaveStep::Written, New, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    const std::string p = dir.WriteFile("f", oldText), other = dir.Join("g");
    if (c.linked) {
      ASSERT_EQ(::link(p.c_str(), other.c_str()), 0);
    }
    Buffer b;
    ASSERT_FALSE(b.LoadFile(p));
    b.SetText(newText);
    b.InsertFinalNewline = true;
    auto run = testing::SignalDuringSave(c.at, SIGKILL, [&] { (void)b.SaveFile(p); });
    ASSERT_TRUE(run.reached);
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;

    const std::string now = Read(p);
    switch (c.file) {
      case Old: EXPECT_TRUE(now == oldText); break;
      case New: EXPECT_TRUE(now == newText); break;
      case Mixed:
        EXPECT_TRUE(now != oldText && now != newText);
        // Written over, not cut first: never shorter than the old text.
        EXPECT_GE(now.size(), oldText.size());
        break;
    }
    if (c.linked) {
      EXPECT_TRUE(Read(other) == now) << "both names are one file";
    }
    const auto copies = InterruptedSaveCopies(p);
    EXPECT_THAT(Temporaries(dir.path()), IsEmpty());
    ASSERT_EQ(copies.size(), c.copy ? 1u : 0u);
    if (!c.copy) continue;
    EXPECT_TRUE(Read(copies[0]) == oldText);
    EXPECT_THAT(NameOf(copies[0]), ::testing::MatchesRegex("\\.f\\.zuv-[0-9]+\\.bak"));
    // Restoring puts the old text back into the one file both names share.
    ASSERT_FALSE(RestoreSaveCopy(copies[0], p));
    EXPECT_TRUE(Read(p) == oldText);
    if (c.linked) {
      EXPECT_TRUE(Read(other) == oldText);
    }
    EXPECT_THAT(InterruptedSaveCopies(p), IsEmpty());
  }
}

// A name near the folder's limit leaves no room for the copy's marks around it: the
// copy is named by a cut of it, and a file whose long name begins alike is not offered
// that copy.
TEST(SaveCopies, ALongNameKeepsItsCopyApart) {
  for (const std::string_view tail : {"", "\xc3\xa9"}) {
    SCOPED_TRACE(tail.empty() ? "ascii" : "two-byte character at the cut");
    base::TempDir dir;
    const std::string stem(255 - 20 - 17 - tail.size() + 1, 'n');
    const std::string name = stem + std::string(tail) + std::string(250 - stem.size() - tail.size(), 'a');
    const std::string alike = stem + std::string(tail) + std::string(250 - stem.size() - tail.size(), 'b');
    const std::string p = dir.WriteFile(name, "old\n"), q = dir.WriteFile(alike, "other\n");
    ASSERT_EQ(::link(p.c_str(), dir.Join("g").c_str()), 0);
    Buffer b;
    ASSERT_FALSE(b.LoadFile(p));
    b.SetText("new");
    ASSERT_FALSE(b.SaveFile(p));
    EXPECT_EQ(Read(p), "new");
    EXPECT_THAT(Entries(dir.path()), ElementsAre("g", name, alike));

    auto run = testing::SignalDuringSave(SaveStep::Writing, SIGKILL, [&] {
      b.SetText(Text("newer", 3 << 20));
      (void)b.SaveFile(p);
    });
    ASSERT_TRUE(run.reached);
    const auto copies = InterruptedSaveCopies(p);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_LE(NameOf(copies[0]).size(), 255u);
    EXPECT_THAT(InterruptedSaveCopies(q), IsEmpty());
    ASSERT_FALSE(RestoreSaveCopy(copies[0], p));
    EXPECT_EQ(Read(p), "new");
    EXPECT_THAT(Entries(dir.path()), ElementsAre("g", name, alike));
  }
}

// A restore cut off halfway leaves the copy where the next look finds it again.
TEST(SaveCopies, ACutOffRestoreKeepsTheCopy) {
  base::TempDir dir;
  const std::string oldText = Text("old", 3 << 20);
  const std::string p = dir.WriteFile("f", "cut"), copy = dir.WriteFile(".f.zuv-5.bak", oldText);
  auto run = testing::SignalDuringSave(SaveStep::Writing, SIGKILL, [&] { (void)RestoreSaveCopy(copy, p); });
  ASSERT_TRUE(run.reached);
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_THAT(InterruptedSaveCopies(p), ElementsAre(copy));
  ASSERT_FALSE(RestoreSaveCopy(copy, p));
  EXPECT_TRUE(Read(p) == oldText);
  EXPECT_THAT(Entries(dir.path()), ElementsAre("f"));
}

// The copies and temporary files of a save that is still running are not announced or
// removed: their locks say the save is alive.
TEST(SaveCopies, ARunningSavesFilesAreLeftAlone) {
  static base::TempDir* dir;
  static std::vector<std::string> seen;
  base::TempDir d;
  dir = &d;
  seen.clear();
  const std::string p = d.WriteFile("f", "old\n"), q = d.WriteFile("plain", "old\n");
  ASSERT_EQ(::link(p.c_str(), d.Join("g").c_str()), 0);
  SetSaveStepHookForTesting([](SaveStep step) {
    if (step == SaveStep::CopyMade || step == SaveStep::TempWritten) {
      const auto copies = InterruptedSaveCopies(dir->Join("f"));
      seen.push_back(std::to_string(copies.size()) + " copies, " +
                     std::to_string(Temporaries(dir->path()).size()) + " temporary");
    }
    return 0;
  });
  Buffer b;
  b.SetText("new");
  EXPECT_FALSE(b.SaveFile(p));
  EXPECT_FALSE(b.SaveFile(q));
  SetSaveStepHookForTesting(nullptr);
  EXPECT_THAT(seen, ElementsAre("0 copies, 0 temporary", "0 copies, 1 temporary"));
  EXPECT_THAT(Entries(d.path()), ElementsAre("f", "g", "plain"));
}

// Two saves in place of one file (two editors, or a save and a restore): the second
// one to start is refused while the first writes, so the file never holds a mix of
// both texts that each reported as saved.
TEST(SaveCopies, OneSaveInPlaceAtATime) {
  static std::string path, copy;
  static std::vector<std::string> seen;
  static bool nested;
  base::TempDir d;
  nested = false;
  path = d.WriteFile("f", "old\n");
  copy = d.WriteFile(".f.zuv-9.bak", "a cut-off save's\n");
  seen.clear();
  ASSERT_EQ(::link(path.c_str(), d.Join("g").c_str()), 0);
  const std::string first = Text("first", 3 << 20);
  SetSaveStepHookForTesting([](SaveStep step) {
    if (step != SaveStep::Writing || nested) return 0;
    nested = true;
    Buffer other;
    other.SetText("second");
    base::Error err = other.SaveFile(path);
    seen.push_back(err ? err.message() : "saved");
    err = RestoreSaveCopy(copy, path);
    seen.push_back(err ? err.message() : "restored");
    return 0;
  });
  Buffer b;
  b.SetText(first);
  b.InsertFinalNewline = true;
  EXPECT_FALSE(b.SaveFile(path));
  SetSaveStepHookForTesting(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0], ::testing::HasSubstr("another save is writing it"));
  EXPECT_THAT(seen[1], ::testing::HasSubstr("another save is writing it"));
  EXPECT_TRUE(Read(path) == first);
  EXPECT_EQ(Read(copy), "a cut-off save's\n");
}

TEST(SaveCopies, FindsThisFilesCopiesNewestFirst) {
  base::TempDir dir;
  const std::string p = dir.WriteFile("f.txt", "cut\n");
  ASSERT_EQ(::symlink(p.c_str(), dir.Join("link").c_str()), 0);
  const std::string older = dir.WriteFile(".f.txt.zuv-17.bak", "older\n");
  const std::string newer = dir.WriteFile(".f.txt.zuv-4.bak", "newer\n");
  SetMtime(older, 1000000);
  SetMtime(newer, 2000000);
  const std::vector<std::string> others = {
      ".g.txt.zuv-1.bak",   // another file's
      ".f.txt.zuv-x.bak",   // not a save's number
      "f.txt.zuv-2.bak",    // no leading dot
      ".f.txt.zuv-3.tmp",   // not a copy
      ".zuv-12x.tmp",       // not a save's temporary file
  };
  for (const auto& o : others) dir.WriteFile(o, "x");
  // Copies no save of this user's made: someone else may write them.
  ASSERT_EQ(::chmod(dir.WriteFile(".f.txt.zuv-9.bak", "planted").c_str(), 0646), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.WriteFile(".f.txt.zuv-10.bak", "planted").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chown(dir.WriteFile(".zuv-11.tmp", "another user's").c_str(), 4321, 4321), 0);
  }
  ASSERT_EQ(::mkdir(dir.Join(".f.txt.zuv-5.bak").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(older.c_str(), dir.Join(".f.txt.zuv-6.bak").c_str()), 0);
  dir.WriteFile(".zuv-99.tmp", "left by a killed save");

  EXPECT_THAT(InterruptedSaveCopies(p), ElementsAre(newer, older));
  EXPECT_THAT(InterruptedSaveCopies(dir.Join("link")), ElementsAre(newer, older)) << "links are followed";
  EXPECT_FALSE(::access(dir.Join(".zuv-99.tmp").c_str(), F_OK) == 0) << "the stale temporary file is removed";
  if (::geteuid() == 0) {
    EXPECT_EQ(::access(dir.Join(".zuv-11.tmp").c_str(), F_OK), 0) << "another user's is left";
    base::Error err = RestoreSaveCopy(dir.Join(".f.txt.zuv-10.bak"), p);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), dir.Join(".f.txt.zuv-10.bak") + ": not a copy a save made");
  }
  for (const auto& o : others) EXPECT_EQ(::access(dir.Join(o).c_str(), F_OK), 0) << o;
  // A copy that appears later is found: the folder changed.
  const std::string third = dir.WriteFile(".f.txt.zuv-8.bak", "third\n");
  SetMtime(third, 3000000);
  EXPECT_THAT(InterruptedSaveCopies(p), ElementsAre(third, newer, older));
  ASSERT_FALSE(DeleteSaveCopy(third));
  EXPECT_THAT(InterruptedSaveCopies(p), ElementsAre(newer, older));
  EXPECT_EQ(Read(p), "cut\n");
}

// A copy a save holds is neither restored nor deleted; a restore writes only into a
// regular file.
TEST(SaveCopies, RestoreAndDeleteRefusals) {
  base::TempDir dir;
  const std::string p = dir.WriteFile("f", "cut\n");
  const std::string copy = dir.WriteFile(".f.zuv-1.bak", "old\n");
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    base::UniqueFd held(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    base::Error err = RestoreSaveCopy(copy, p);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), copy + ": a running save holds it");
    EXPECT_TRUE(DeleteSaveCopy(copy));
    EXPECT_THAT(InterruptedSaveCopies(p), IsEmpty());
  }
  base::Error err = RestoreSaveCopy(copy, fifo);
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::IsNotRegularFile(err)) << err.message();
  EXPECT_EQ(Read(p), "cut\n");
  EXPECT_EQ(Read(copy), "old\n");
  EXPECT_THAT(InterruptedSaveCopies(p), ElementsAre(copy));
}

// The copy is readable as the file itself is: by the file's group where this process
// may give the copy that group, by others where the file is; never by more.
TEST(SaveCopies, TheCopyIsReadableAsTheFileIs) {
  static std::string copyDir;
  static struct stat copySt;
  struct Case {
    mode_t mode;
    bool otherOwner;  // needs root: the copy is given to the file's owner
    mode_t copyMode;
  };
  const Case cases[] = {{0664, false, 0644}, {0640, false, 0640}, {0600, false, 0600}, {0660, true, 0640}};
  for (const Case& c : cases) {
    if (c.otherOwner && ::geteuid() != 0) continue;
    SCOPED_TRACE(std::to_string(c.mode) + (c.otherOwner ? " another user's" : ""));
    base::TempDir dir;
    copyDir = dir.path();
    copySt = {};
    const std::string p = dir.WriteFile("f", "old\n");
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    ASSERT_EQ(::link(p.c_str(), dir.Join("g").c_str()), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
    }
    struct stat fileSt;
    ASSERT_EQ(::stat(p.c_str(), &fileSt), 0);
    SetSaveStepHookForTesting([](SaveStep step) {
      if (step == SaveStep::CopyMade)
        for (const auto& e : Entries(copyDir))
          if (e.ends_with(".bak")) ::stat((copyDir + "/" + e).c_str(), &copySt);
      return 0;
    });
    testing::ScopedDiskAccess as(true, !c.otherOwner);
    Buffer b;
    b.SetText("new");
    EXPECT_FALSE(b.SaveFile(p));
    SetSaveStepHookForTesting(nullptr);
    EXPECT_EQ(copySt.st_mode & 07777, c.copyMode);
    EXPECT_EQ(copySt.st_gid, fileSt.st_gid);
    EXPECT_EQ(copySt.st_uid, fileSt.st_uid);
    EXPECT_EQ(Read(p), "new");
  }
}

// A write in place that fails once the file was touched puts the old bytes back, with a
// new modification time: when the disk held what the buffer had recorded, it records
// the file as it is now, so the restore reads as no change made elsewhere.
TEST(SaveCopies, AFailedWriteInPlaceRecordsTheRestoredFile) {
  static SaveStep failAt;
  struct Case {
    const char* name;
    SaveStep at;
    bool changedBefore;  // another program wrote the file after the load
  };
  const Case cases[] = {
      {"half written", SaveStep::Writing, false},
      {"written and synced", SaveStep::Written, false},
      {"over another program's change", SaveStep::Writing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    const std::string oldText = Text("old", 1 << 20);
    const std::string p = dir.WriteFile("f", oldText);
    ASSERT_EQ(::link(p.c_str(), dir.Join("g").c_str()), 0);
    SetMtime(p, 1000000);
    Buffer b;
    ASSERT_FALSE(b.LoadFile(p));
    if (c.changedBefore) SetMtime(p, 2000000);
    b.SetText(Text("new", 3 << 20));
    b.Dirty = true;
    failAt = c.at;
    // Once: putting the old bytes back passes the writing step again.
    SetSaveStepHookForTesting([](SaveStep step) {
      if (step != failAt) return 0;
      failAt = SaveStep::TempWriting;
      return EIO;
    });
    base::Error err = b.SaveFile(p);
    SetSaveStepHookForTesting(nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(base::Errno(err), EIO);
    EXPECT_TRUE(Read(p) == oldText);
    EXPECT_TRUE(b.Dirty);
    EXPECT_EQ(b.DiskChanged(p), c.changedBefore);
    EXPECT_THAT(Entries(dir.path()), ElementsAre("f", "g"));
  }
}

}  // namespace
}  // namespace zuv::buffer
