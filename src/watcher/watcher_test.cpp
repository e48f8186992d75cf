/*
 * Checks the watcher from three sides: the decoding of inotify records and masks on hand-made
 * input, the debounce timing on events fed through Inject, and the kernel watches on real folders.
 * The timing tests move a manual clock, so exact call times can be compared, while the kernel
 * tests do real file work and wait for the reader thread before they move that clock. A Fixture
 * joins these parts: each callback is logged with the clock's time, and a test reads the log after
 * advancing the clock.
 */
#include "watcher/watcher.h"

#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "asynctask/manual_clock_testing.h"
#include "base/filepath.h"
#include "base/tempdir.h"
#include "watcher/inotify.h"

namespace zuv::watcher {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using asynctask::testing::ManualClock;

// A watcher on a hand-moved clock that logs its callbacks with the clock's time.
struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex mu;
  std::vector<std::pair<std::string, int64_t>> files, dirs;
  // Declared after the mutex and the logs, so it is destroyed before them: its callbacks use both
  // until the watcher has closed.
  std::shared_ptr<Watcher> w;
  base::TempDir tmp;

  Fixture() {
    auto made = New([this](const std::string& p) { log(files, p); }, [this](const std::string& p) { log(dirs, p); },
                    clock);
    EXPECT_TRUE(made) << made.error().message();
    if (made) w = *made;
  }
  void log(std::vector<std::pair<std::string, int64_t>>& to, const std::string& p) {
    std::lock_guard lock(mu);
    to.emplace_back(p, std::chrono::duration_cast<std::chrono::milliseconds>(clock->Elapsed()).count());
  }
  // Gives a copy taken under the lock, so a matcher can read it while a callback adds to the log.
  std::vector<std::pair<std::string, int64_t>> fileCalls() {
    std::lock_guard lock(mu);
    return files;
  }
  std::vector<std::pair<std::string, int64_t>> dirCalls() {
    std::lock_guard lock(mu);
    return dirs;
  }
  // Waits until the reader has armed a timer for a real notice, lets the rest of the
  // burst arrive, then runs it out.
  bool settle() {
    // Polls in real time, for up to about 5 s, because the notice comes from the kernel through
    // the reader thread; only the debounce runs on the manual clock.
    for (int i = 0; i < 1000 && clock->Armed() == 0; ++i) std::this_thread::sleep_for(5ms);
    if (clock->Armed() == 0) return false;
    std::this_thread::sleep_for(50ms);
    // 2 s is more than the longest wait of 1 s, so a timer armed by now is due whatever its burst
    // looked like.
    clock->Advance(2s);
    return true;
  }
  void clear() {
    std::lock_guard lock(mu);
    files.clear();
    dirs.clear();
  }
};

TEST(DecodeRecords, WholeSelfTruncatedAndOverlongRecords) {
  // Builds the 16-byte inotify header (wd, mask, a cookie left zero, len) and appends the name.
  // The length is passed apart from the name so that a case can claim more bytes than follow it.
  auto rec = [](int32_t wd, uint32_t mask, std::string_view name, uint32_t len) {
    std::string out(16, '\0');
    std::memcpy(out.data(), &wd, 4);
    std::memcpy(out.data() + 4, &mask, 4);
    std::memcpy(out.data() + 12, &len, 4);
    return out + std::string(name);
  };
  // The kernel pads names with NULs: 5 letters and 11 NULs make the 16 bytes claimed, and the
  // decoded name must end at the first NUL.
  const std::string padded = rec(3, IN_CREATE, std::string("a.txt") + std::string(11, '\0'), 16);
  const std::string self = rec(4, IN_DELETE_SELF, "", 0);
  const std::string noNul = rec(5, IN_MODIFY, "bcd", 3);
  struct Case {
    std::string in;
    std::vector<std::pair<int, std::string>> want;
  } cases[] = {
      {padded + self + noNul, {{3, "a.txt"}, {4, ""}, {5, "bcd"}}},
      {padded + self.substr(0, 10), {{3, "a.txt"}}},         // a truncated last header
      {padded + rec(6, IN_MODIFY, "xy", 9), {{3, "a.txt"}}},  // a name past the end
      {rec(7, IN_MODIFY, std::string_view("x\0y", 3), 3), {{7, "x"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, std::string>> got;
    for (const auto& r : DecodeRecords(c.in)) got.emplace_back(r.Wd, r.Name);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(DecodeRecords(padded)[0].Mask, uint32_t{IN_CREATE});
}

// A move is seen as two halves: the name that arrives counts as created, the name that leaves as
// renamed. IN_ISDIR adds no operation, and IN_IGNORED gives 0, which the watcher handles as a lost
// watch before it looks at operations.
TEST(OpsFromMask, KernelBitsToOperations) {
  struct Case {
    uint32_t mask, ops;
  } cases[] = {
      {IN_CREATE, OpCreate},       {IN_MOVED_TO, OpCreate},       {IN_MODIFY, OpWrite},
      {IN_DELETE, OpRemove},       {IN_DELETE_SELF, OpRemove},    {IN_MOVED_FROM, OpRename},
      {IN_MOVE_SELF, OpRename},    {IN_ATTRIB, OpChmod},          {IN_CREATE | IN_ISDIR, OpCreate},
      {IN_MODIFY | IN_ATTRIB, OpWrite | OpChmod}, {IN_IGNORED, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(OpsFromMask(c.mask), c.ops) << std::hex << c.mask;
}

TEST(WatcherTiming, ABurstGivesOneCallAfterItsLastNotice) {
  Fixture f;
  const std::string p = f.tmp.WriteFile("f.txt", "x");
  f.w->Sync({p});
  // Notices come at 0, 50, 100, 150 and 200 ms, each replacing the timer before it, and the loop
  // leaves the clock at 250. The last timer is due at 200 + 150 = 350, so 99 ms more, at 349, must
  // still give nothing.
  for (int i = 0; i < 5; ++i) {
    f.w->Inject(p, OpWrite);
    f.clock->Advance(50ms);
  }
  f.clock->Advance(99ms);
  EXPECT_THAT(f.fileCalls(), IsEmpty());
  f.clock->Advance(1s);
  EXPECT_THAT(f.fileCalls(), ElementsAre(std::pair{p, 350}));
  EXPECT_THAT(f.dirCalls(), IsEmpty()) << "no watched folder";
}

TEST(WatcherTiming, ALongBurstIsCutEverySecond) {
  Fixture f;
  const std::string p = f.tmp.WriteFile("f.txt", "x");
  f.w->Sync({p});
  // Notices 100 ms apart keep pushing the 150 ms delay away, so only the 1 s cap can end a burst.
  // At 900 just 100 ms remain, which gives the call at 1000; the notice at 1000 then starts a new
  // burst. The one at 3000 has no follower and fires at 3150.
  for (int t = 0; t <= 3000; t += 100) {
    f.w->Inject(p, OpWrite);
    if (t < 3000) f.clock->Advance(100ms);
  }
  f.clock->Advance(1s);
  EXPECT_THAT(f.fileCalls(), ElementsAre(std::pair{p, 1000}, std::pair{p, 2000}, std::pair{p, 3000},
                                         std::pair{p, 3150}));
}

TEST(WatcherTiming, WhatGivesNoCall) {
  Fixture f;
  const std::string p = f.tmp.WriteFile("f.txt", "x");
  const std::string q = f.tmp.WriteFile("g.txt", "x");
  f.w->Sync({p, q});
  f.w->Inject(p, OpChmod);
  f.w->Inject(f.tmp.Join("other.txt"), OpWrite);
  f.clock->Advance(2s);
  EXPECT_THAT(f.fileCalls(), IsEmpty()) << "chmod alone, or a path not watched";

  f.w->Inject(p, OpWrite);
  f.clock->Advance(100ms);
  // Dropping p from the list stops its armed timer, so the 50 ms still to run never end in a call.
  f.w->Sync({q});
  f.clock->Advance(2s);
  EXPECT_THAT(f.fileCalls(), IsEmpty()) << "unwatched during its delay";

  f.w->Inject(q, OpWrite);
  // Taken before Close because closing leaves the count as it was: an equal count afterwards shows
  // that the Sync on a closed watcher added and released nothing.
  const size_t watches = f.w->KernelWatches();
  EXPECT_FALSE(f.w->Close());
  EXPECT_FALSE(f.w->Close()) << "a second close is harmless";
  f.w->Sync({p, q, f.tmp.Join("sub/x")});
  f.w->Inject(p, OpWrite);
  f.clock->Advance(2s);
  EXPECT_THAT(f.fileCalls(), IsEmpty()) << "closed";
  EXPECT_EQ(f.w->KernelWatches(), watches);
}

TEST(WatcherTiming, AFileAndAFolderOfOneKeyDebounceApart) {
  Fixture f;
  const std::string d = f.tmp.Join("d");
  std::filesystem::create_directory(d);
  f.w->Sync({d});
  f.w->SyncDirs({d});
  // The removal concerns d both as a watched file and as a watched folder, so it arms two timers
  // for 150. The write at 100 moves only the file's timer, to 250, since a write is no folder
  // notice.
  f.w->Inject(d, OpRemove);
  f.clock->Advance(100ms);
  f.w->Inject(d, OpWrite);
  f.clock->Advance(50ms);
  EXPECT_THAT(f.dirCalls(), ElementsAre(std::pair{d, 150}));
  EXPECT_THAT(f.fileCalls(), IsEmpty());
  f.clock->Advance(100ms);
  EXPECT_THAT(f.fileCalls(), ElementsAre(std::pair{d, 250}));
}

TEST(WatcherKernel, FoldersAreWatchedOnceForAllTheirUsers) {
  Fixture f;
  const std::string a = f.tmp.WriteFile("a.txt", "x"), b = f.tmp.WriteFile("b.txt", "x");
  f.w->Sync({a, b});
  EXPECT_EQ(f.w->KernelWatches(), 1u);
  f.w->Sync({a});
  EXPECT_EQ(f.w->KernelWatches(), 1u);
  f.w->Sync({});
  EXPECT_EQ(f.w->KernelWatches(), 0u);

  f.w->Sync({a, b});
  f.w->SyncDirs({f.tmp.path()});
  // The folder had three users, two files and itself; letting the files go leaves one, which keeps
  // the kernel watch.
  f.w->Sync({});
  EXPECT_EQ(f.w->KernelWatches(), 1u) << "the folder is still watched";
  f.w->SyncDirs({});
  EXPECT_EQ(f.w->KernelWatches(), 0u);

  // A missing folder is not watched, and is tried again at the next sync.
  const std::string later = f.tmp.Join("later");
  f.w->SyncDirs({later});
  EXPECT_EQ(f.w->KernelWatches(), 0u);
  std::filesystem::create_directory(later);
  // The same list again is normally skipped, but the failed watch left the folders unsettled, so
  // this call does try once more.
  f.w->SyncDirs({later});
  EXPECT_EQ(f.w->KernelWatches(), 1u);
}

TEST(WatcherKernel, TwoFormsOfOneFileCountOnce) {
  Fixture f;
  const std::string abs = f.tmp.WriteFile("a/b.txt", "x");
  auto cwd = base::Abs(".");
  ASSERT_TRUE(cwd);
  auto rel = base::Rel(*cwd, abs);
  ASSERT_TRUE(rel);
  // Both forms clean to one absolute key. Within a list the later form wins, but the Sync with abs
  // below finds the key already held and keeps the old form.
  f.w->Sync({*rel, "./" + *rel});
  EXPECT_EQ(f.w->KernelWatches(), 1u);
  f.w->Inject(abs, OpWrite);
  f.clock->Advance(1s);
  f.w->Sync({abs});
  f.w->Inject(abs, OpWrite);
  f.clock->Advance(1s);
  EXPECT_THAT(f.fileCalls(), ElementsAre(std::pair{"./" + *rel, 150}, std::pair{"./" + *rel, 1150}))
      << "the later form, then the form held";
}

TEST(WatcherKernel, EntriesOfAWatchedFolderReportTheFolder) {
  Fixture f;
  const std::string d = f.tmp.Join("d");
  const std::string file = f.tmp.WriteFile("d/f.txt", "x");
  // Cleans to the same key as d, yet the callback must hand back this very spelling.
  const std::string given = d + "/./";
  f.w->Sync({file});
  f.w->SyncDirs({given});

  f.tmp.WriteFile("d/f.txt", "changed");
  ASSERT_TRUE(f.settle());
  EXPECT_THAT(f.fileCalls(), ElementsAre(::testing::Pair(file, ::testing::_)));
  EXPECT_THAT(f.dirCalls(), IsEmpty()) << "a write is no folder change";

  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"create", [&] { f.tmp.WriteFile("d/new.txt", ""); }},
      {"rename", [&] { std::filesystem::rename(f.tmp.Join("d/new.txt"), f.tmp.Join("d/moved.txt")); }},
      {"delete", [&] { std::filesystem::remove(f.tmp.Join("d/moved.txt")); }},
  };
  // A rename inside d gives two notices, one for each name; both fall on the folder's key and so
  // end in one call.
  for (const auto& s : steps) {
    f.clear();
    s.act();
    ASSERT_TRUE(f.settle()) << s.what;
    EXPECT_THAT(f.dirCalls(), ElementsAre(::testing::Pair(given, ::testing::_))) << s.what;
  }
}

TEST(WatcherKernel, ADeletedFolderIsWatchedAgainOnceItIsBack) {
  Fixture f;
  const std::string d = f.tmp.Join("d");
  std::filesystem::create_directory(d);
  f.w->SyncDirs({d});
  std::filesystem::remove(d);
  ASSERT_TRUE(f.settle());
  EXPECT_THAT(f.dirCalls(), ElementsAre(::testing::Pair(d, ::testing::_)));
  // The notice of the deletion and the record that drops the watch are separate, so the count may
  // reach 0 a little after the callback.
  for (int i = 0; i < 200 && f.w->KernelWatches() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.w->KernelWatches(), 0u) << "the kernel dropped the watch";

  // An unchanged list still acts while a folder is lost: the watch is tried again, fails, and the
  // folder stays lost for a later sync.
  f.w->SyncDirs({d});
  EXPECT_EQ(f.w->KernelWatches(), 0u) << "still missing";
  std::filesystem::create_directory(d);
  const std::string file = f.tmp.WriteFile("d/f.txt", "x");
  // This Sync already brings the folder's watch back, since lost folders are shared by both kinds
  // of sync. It also arms notices for d and for the file, as nobody knows what happened in
  // between; the SyncDirs after it finds nothing to do.
  f.w->Sync({file});
  f.w->SyncDirs({d});
  EXPECT_EQ(f.w->KernelWatches(), 1u);
  f.clear();
  f.clock->Advance(1s);
  EXPECT_THAT(f.dirCalls(), ElementsAre(::testing::Pair(d, ::testing::_))) << "the folder came back";

  // Also drops the file's own notice from the return of the folder, so the call expected below can
  // only come from the new write.
  f.clear();
  f.tmp.WriteFile("d/f.txt", "changed");
  ASSERT_TRUE(f.settle());
  EXPECT_THAT(f.fileCalls(), ElementsAre(::testing::Pair(file, ::testing::_)));
}

}  // namespace
}  // namespace zuv::watcher
