#include "watcher/tree_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/tempdir.h"

namespace zuv::watcher {
namespace {

using namespace std::chrono_literals;

// Waits for the reader to count what the kernel reports; the bound only ends a failure.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(2ms);
  return done();
}

struct Rig {
  base::TempDir tmp{"zuv-tree-watch"};
  std::atomic<int> loud{0};
  std::shared_ptr<TreeWatch> w;
  explicit Rig(size_t maxWatches = 0) {
    auto made = NewTreeWatch([this](uint64_t) { ++loud; }, maxWatches);
    EXPECT_TRUE(made.ok()) << made.error().message();
    if (made.ok()) w = *made;
  }
  std::string dir(const std::string& rel) {
    std::filesystem::create_directories(tmp.Join(rel));
    return tmp.Join(rel);
  }
  // A work tree with a nested folder and its own ".git", and a git folder apart.
  TreeWatch::Plan plan() {
    dir("root/a/b");
    dir("root/.git/objects");
    TreeWatch::Plan s;
    s.SkipNames = {".git"};
    s.Folders.push_back({tmp.Join("root"), true, false, ""});
    s.Folders.push_back({dir("git"), false, true, ".lock"});
    return s;
  }
};

TEST(WatcherTrees, EveryFolderOfATreeAndTheFoldersMadeLater) {
  Rig r;
  ASSERT_TRUE(r.w);
  const uint64_t set = r.w->Add(r.plan());
  ASSERT_EQ(r.w->Changes(set), 0u);
  EXPECT_EQ(r.w->WatchOf(set, r.tmp.Join("root/.git")), -1) << "a skipped name is not entered";
  EXPECT_EQ(r.w->KernelWatches(), 4u);  // root, a, b and the git folder

  r.tmp.WriteFile("root/a/b/f.txt", "x");
  ASSERT_TRUE(eventually([&] { return r.w->Changes(set) > 0u; }));
  // A folder made now is watched as it comes, and so are folders made inside it.
  std::filesystem::create_directories(r.tmp.Join("root/new/deeper"));
  ASSERT_TRUE(eventually([&] { return r.w->WatchOf(set, r.tmp.Join("root/new/deeper")) >= 0; }));
  const uint64_t before = *r.w->Changes(set);
  r.tmp.WriteFile("root/new/deeper/g.txt", "y");
  ASSERT_TRUE(eventually([&] { return r.w->Changes(set) > before; }));
  EXPECT_EQ(r.loud, 0) << "the work tree is quiet";

  // A git folder (of a set of its own, where nothing else happens): a lock file changes
  // nothing; what a run writes calls back once until acknowledged.
  TreeWatch::Plan gitOnly;
  gitOnly.Folders.push_back({r.dir("git2"), false, true, ".lock"});
  const uint64_t gitSet = r.w->Add(gitOnly);
  const int git = r.w->WatchOf(gitSet, r.tmp.Join("git2"));
  ASSERT_GE(git, 0);
  r.w->Inject(git, IN_CREATE, "index.lock");
  r.w->Inject(git, IN_DELETE, "HEAD.lock");
  EXPECT_EQ(r.w->Changes(gitSet), 0u);
  EXPECT_EQ(r.loud, 0);
  r.w->Inject(git, IN_MOVED_TO, "index");
  r.w->Inject(git, IN_MOVED_TO, "HEAD");
  EXPECT_EQ(r.w->Changes(gitSet), 2u);
  EXPECT_EQ(r.loud, 1);
  r.w->Acknowledge(gitSet);
  r.w->Inject(git, IN_MODIFY, "packed-refs");
  EXPECT_EQ(r.loud, 2);
  r.w->Remove(gitSet);

  // A folder gone before it could be watched was itself a notice: the set stays whole.
  r.w->Inject(r.w->WatchOf(set, r.tmp.Join("root")), IN_CREATE | IN_ISDIR, "gone-already");
  EXPECT_TRUE(r.w->Changes(set).has_value());
  r.w->Remove(set);
  EXPECT_FALSE(r.w->Changes(set));
  EXPECT_EQ(r.w->KernelWatches(), 0u);
}

// Folders with files and no folders inside are not listed; every folder of the tree is
// still watched, however its files and folders mix, and a folder made in a leaf later
// is walked as it comes.
TEST(WatcherTrees, LeavesAndFoldersBetweenThem) {
  Rig r;
  ASSERT_TRUE(r.w);
  const std::vector<std::string> folders = {"t", "t/leaf", "t/mid", "t/mid/deep", "t/mid/deep/deeper", "t/mid/other"};
  for (const auto& f : folders) r.dir(f);
  for (const auto& f : {"t/a.txt", "t/leaf/b.txt", "t/mid/c.txt", "t/mid/deep/deeper/d.txt"}) r.tmp.WriteFile(f, "x");
  std::filesystem::create_directory_symlink(r.tmp.Join("t/mid"), r.tmp.Join("t/leaf/link"));
  TreeWatch::Plan plan;
  plan.Folders.push_back({r.tmp.Join("t"), true, false, ""});
  const uint64_t set = r.w->Add(plan);
  for (const auto& f : folders) EXPECT_GE(r.w->WatchOf(set, r.tmp.Join(f)), 0) << f;
  EXPECT_EQ(r.w->KernelWatches(), folders.size()) << "a link to a folder is not entered";

  std::filesystem::create_directories(r.tmp.Join("t/leaf/new"));
  ASSERT_TRUE(eventually([&] { return r.w->WatchOf(set, r.tmp.Join("t/leaf/new")) >= 0; }));
  const uint64_t before = *r.w->Changes(set);
  r.tmp.WriteFile("t/leaf/new/e.txt", "y");
  ASSERT_TRUE(eventually([&] { return r.w->Changes(set) > before; }));
}

// A late tree is not walked by Add but by PlaceLate, and the set counts nothing until
// then: anything there changed since LateSince is one notice, and afterwards the set
// counts as any other.
TEST(WatcherTrees, LateTreesCountWhatChangedBeforeTheirWatchesStood) {
  Rig r;
  ASSERT_TRUE(r.w);
  const auto now = std::chrono::system_clock::now();
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point since;
    uint64_t counted;
  };
  for (const Case& c : {Case{"changed since", now - std::chrono::minutes(1), 1},
                        Case{"nothing since", now + std::chrono::minutes(1), 0}}) {
    TreeWatch::Plan plan = r.plan();
    plan.Folders[0].Late = true;
    plan.LateSince = c.since;
    const uint64_t set = r.w->Add(plan);
    EXPECT_EQ(r.w->KernelWatches(), 1u) << c.name << ": only the git folder stands";
    EXPECT_TRUE(r.w->Whole(set)) << c.name;
    EXPECT_FALSE(r.w->Changes(set)) << c.name << ": not looked at yet";
    r.w->PlaceLate(set);
    EXPECT_EQ(r.w->KernelWatches(), 4u) << c.name;
    EXPECT_EQ(r.w->Changes(set), c.counted) << c.name;
    r.tmp.WriteFile("root/a/b/late.txt", c.name);
    ASSERT_TRUE(eventually([&] { return r.w->Changes(set) > c.counted; })) << c.name;
    r.w->Remove(set);
  }
}

// Past the limit a set counts nothing (its reader must look for itself) and holds no
// watch another set needs; a folder two sets share is watched once, and lost notices
// count for every set.
TEST(WatcherTrees, LimitsSharedFoldersAndLostNotices) {
  Rig r(4);
  ASSERT_TRUE(r.w);
  TreeWatch::Plan wide;
  wide.Folders.push_back({r.tmp.Join("wide"), true, false, ""});
  for (int i = 0; i < 6; ++i) r.dir("wide/d" + std::to_string(i));
  const uint64_t tooMany = r.w->Add(wide);
  EXPECT_FALSE(r.w->Changes(tooMany));
  EXPECT_LE(r.w->KernelWatches(), 4u);
  r.w->Remove(tooMany);
  EXPECT_EQ(r.w->KernelWatches(), 0u);

  r.dir("outer/inner");
  TreeWatch::Plan outer, inner;
  outer.Folders.push_back({r.tmp.Join("outer"), true, false, ""});
  inner.Folders.push_back({r.tmp.Join("outer/inner"), true, true, ""});
  const uint64_t a = r.w->Add(outer), b = r.w->Add(inner);
  EXPECT_EQ(r.w->KernelWatches(), 2u);
  const int shared = r.w->WatchOf(a, r.tmp.Join("outer/inner"));
  EXPECT_EQ(shared, r.w->WatchOf(b, r.tmp.Join("outer/inner")));
  r.w->Inject(shared, IN_MODIFY, "f.txt");
  EXPECT_EQ(r.w->Changes(a), 1u);
  EXPECT_EQ(r.w->Changes(b), 1u);
  EXPECT_EQ(r.loud, 1);
  r.w->Remove(b);
  EXPECT_EQ(r.w->KernelWatches(), 2u);
  r.w->Inject(-1, IN_Q_OVERFLOW, "");
  EXPECT_EQ(r.w->Changes(a), 2u);
  r.w->Close();
  EXPECT_FALSE(r.w->Changes(a));
}

}  // namespace
}  // namespace zuv::watcher
