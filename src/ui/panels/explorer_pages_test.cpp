// The explorer listing folders in the background: the loading row, pages merged in
// listing order, and listings made stale by a reload, new roots or a vanished folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/tempdir.h"
#include "git/test_repo.h"
#include "ui/panels/explorer.h"
#include "workspace/dirloader.h"

// A namespace of its own: the unity build joins this file with explorer_test.cpp.
namespace zuv::ui::explorer_pages {
namespace {

using V = std::vector<std::string>;
using widgets::TreeNodePtr;

V rows(const NavigationPanel& p) {
  V out;
  for (const TreeNodePtr& n : p.Tree->FlatList()) {
    std::string mark = !n->Expandable ? "  " : n->Expanded ? "- " : "+ ";
    out.push_back(std::string(static_cast<size_t>(n->depth) * 2, ' ') + mark + n->Label);
  }
  return out;
}

std::string selectedID(const NavigationPanel& p) {
  auto s = p.Tree->Selected();
  return s ? s->ID : "";
}

// Holds every listing asked for until the test hands it over: the folder is read only
// then, and cut into pages delivered in the order the test names.
struct HeldLister {
  struct job {
    std::string path;
    config::ExplorerSettings settings;
    std::function<void(DirPage)> deliver;
  };
  std::vector<job> jobs;

  DirLister Fn() {
    return [this](const std::string& path, const config::ExplorerSettings& s, std::function<void(DirPage)> deliver) {
      jobs.push_back({path, s, std::move(deliver)});
    };
  }
  // The listing of job i cut into pages of `size` entries; each page's entries are
  // reversed, so a page arrives out of order inside as well.
  std::vector<DirPage> Pages(size_t i, size_t size) const {
    auto all = workspace::LoadDirEntries(jobs[i].path, jobs[i].settings);
    std::vector<DirPage> pages;
    for (size_t at = 0; at == 0 || at < all.size(); at += size) {
      DirPage p;
      p.Entries.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + size)));
      std::reverse(p.Entries.begin(), p.Entries.end());
      pages.push_back(std::move(p));
    }
    return pages;
  }
  // Delivers job i in pages, in the order given by `order` (indexes into the pages); the
  // last delivered carries Last.
  void Deliver(size_t i, size_t size, const std::vector<size_t>& order = {}) {
    auto pages = Pages(i, size);
    std::vector<size_t> o = order;
    if (o.empty())
      for (size_t k = 0; k < pages.size(); ++k) o.push_back(k);
    for (size_t k = 0; k < o.size(); ++k) {
      DirPage p = pages[o[k]];
      p.Last = k + 1 == o.size();
      jobs[i].deliver(std::move(p));
    }
  }
};

class ExplorerPages : public ::testing::Test {
 protected:
  ExplorerPages() { git::testing::IsolateGit(home.path()); }
  std::string mk(const std::string& rel) {
    std::string p = dir.Join(rel);
    ::mkdir(p.c_str(), 0755);
    return p;
  }
  std::string file(const std::string& rel) { return dir.WriteFile(rel, ""); }
  // The rows a panel listing in place shows for the same roots: what the pages must
  // add up to.
  V inPlace(const V& roots) { return rows(*NewNavigationPanel({}, "", roots)); }

  base::TempDir home{"zuv-home"};
  base::TempDir dir{"zuv-explorer-pages"};
  HeldLister lister;
};

TEST_F(ExplorerPages, FirstRowsShowLoadingAndPagesMergeInListingOrder) {
  std::string root = mk("p");
  for (const char* name : {"Zed", "b10", "b2", "a", ".h"}) file(std::string("p/") + name);
  for (const char* name : {"dir2", "Dir1", "m"}) mk(std::string("p/") + name);
  const V want = inPlace({root});

  auto p = NewNavigationPanel({}, "", {root}, true);
  // Nothing is listed before the lister is there: the first frame has the folder
  // marked as loading.
  EXPECT_EQ(rows(*p), (V{"- p", "    Loading…"}));
  p->ListInBackground(lister.Fn());
  ASSERT_EQ(lister.jobs.size(), 1u);
  EXPECT_TRUE(p->Loading(root));

  // Pages of three, the middle one first, then the last, then the first.
  auto pages = lister.Pages(0, 3);
  ASSERT_EQ(pages.size(), 3u);
  lister.jobs[0].deliver(pages[1]);
  EXPECT_EQ(rows(*p).back(), "    Loading…");
  EXPECT_EQ(rows(*p).size(), 2u + 3u);
  p->Tree->SetSelectedIndex(2);
  const std::string selected = selectedID(*p);
  lister.jobs[0].deliver(pages[2]);
  lister.jobs[0].deliver(pages[0]);
  EXPECT_EQ(selectedID(*p), selected) << "rows merged above the selection move its index, not its path";
  EXPECT_EQ(rows(*p).back(), "    Loading…");
  pages[0].Entries.clear();
  pages[0].Last = true;
  lister.jobs[0].deliver(pages[0]);
  EXPECT_EQ(rows(*p), want);
  EXPECT_FALSE(p->Loading(root));
}

// Pages in listing order only add rows at the end of the folder: the rows they leave
// are taken as they are, and what shows is what flattening the whole tree shows, also
// with a root after the one listing and a folder of its own open above the new rows.
TEST_F(ExplorerPages, PagesInListingOrderShowWhatTheWholeTreeShows) {
  std::string root = mk("p"), after = mk("q");
  mk("p/a");
  file("p/a/inner.txt");
  for (int i = 0; i < 9; ++i) file("p/f" + std::to_string(i) + ".txt");
  file("q/x.txt");
  auto p = NewNavigationPanel({}, "", {root, after}, true);
  p->ListInBackground(lister.Fn());
  // Two roots start closed: both opened by hand, the second listed at once.
  for (int64_t row : {0, 2}) {
    p->Tree->SetSelectedIndex(row);
    p->Tree->HandleEvent(tui::KeyEvent{tui::KeyRight, "", 0});
  }
  ASSERT_EQ(lister.jobs.size(), 2u);
  lister.Deliver(1, 10);
  auto pages = lister.Pages(0, 3);
  ASSERT_EQ(pages.size(), 4u);
  for (size_t k = 0; k < pages.size(); ++k) {
    // Pages of the real lister come in listing order.
    std::reverse(pages[k].Entries.begin(), pages[k].Entries.end());
    pages[k].Last = k + 1 == pages.size();
    lister.jobs[0].deliver(pages[k]);
    const V shown = rows(*p);
    p->Tree->SetItems(p->Tree->Config.Items);
    EXPECT_EQ(shown, rows(*p)) << "after page " << k;
    if (k == 0) {
      // A folder opened while the listing comes in: the next pages go below its rows.
      ASSERT_EQ(rows(*p)[1], "  + a");
      p->Tree->SetSelectedIndex(1);
      p->Tree->HandleEvent(tui::KeyEvent{tui::KeyRight, "", 0});
      ASSERT_EQ(lister.jobs.size(), 3u);
      lister.Deliver(2, 10);
      ASSERT_EQ(rows(*p)[2], "      inner.txt");
    }
  }
  EXPECT_EQ(rows(*p).back(), "    x.txt");
}

TEST_F(ExplorerPages, AFolderOpenedByHandListsInTheBackgroundAndCompacts) {
  std::string root = mk("p");
  mk("p/a");
  mk("p/a/b");
  mk("p/a/b/c");
  file("p/a/b/c/f.txt");
  file("p/a/g.txt");
  file("p/top.txt");
  auto p = NewNavigationPanel({}, "", {root});
  p->ListInBackground(lister.Fn());
  EXPECT_TRUE(lister.jobs.empty()) << "a root listed in place is not listed again";
  p->Tree->SetFocused(true);
  p->Tree->SetSelectedIndex(1);
  p->Tree->HandleEvent(tui::KeyEvent{tui::KeyRight, "", 0});
  EXPECT_EQ(rows(*p), (V{"- p", "  - a", "      Loading…", "    top.txt"}));
  ASSERT_EQ(lister.jobs.size(), 1u);
  lister.Deliver(0, 1, {1, 0});
  EXPECT_EQ(rows(*p), (V{"- p", "  - a", "    + b", "      g.txt", "    top.txt"}));
  // b holds only c: once listed, the two join into one row.
  p->Tree->SetSelectedIndex(2);
  p->Tree->HandleEvent(tui::KeyEvent{tui::KeyRight, "", 0});
  ASSERT_EQ(lister.jobs.size(), 2u);
  lister.Deliver(1, 1);
  EXPECT_EQ(rows(*p), (V{"- p", "  - a", "    - b/c", "        f.txt", "      g.txt", "    top.txt"}));
}

TEST_F(ExplorerPages, ReloadWhileLoadingDropsTheStaleListing) {
  std::string root = mk("p");
  file("p/old.txt");
  auto p = NewNavigationPanel({}, "", {root}, true);
  p->ListInBackground(lister.Fn());
  ASSERT_EQ(lister.jobs.size(), 1u);
  auto stale = lister.Pages(0, 10);
  ::unlink(dir.Join("p/old.txt").c_str());
  file("p/new.txt");
  p->Reload();
  ASSERT_EQ(lister.jobs.size(), 2u);
  stale.back().Last = true;
  lister.jobs[0].deliver(stale.back());
  EXPECT_EQ(rows(*p), (V{"- p", "    Loading…"})) << "the first listing is stale";
  lister.Deliver(1, 10);
  EXPECT_EQ(rows(*p), (V{"- p", "    new.txt"}));
}

TEST_F(ExplorerPages, RevealDuringAReloadListsInPlaceAndKeepsFoldersOpen) {
  std::string root = mk("p");
  mk("p/open");
  file("p/open/in.txt");
  file("p/keep.txt");
  auto p = NewNavigationPanel({}, "", {root});
  ASSERT_TRUE(p->ActivatePath(dir.Join("p/open")));
  p->ListInBackground(lister.Fn());
  // A file made and revealed at once, as "New File" does, while the reload is on its way.
  file("p/new.txt");
  p->Reload();
  ASSERT_EQ(lister.jobs.size(), 1u);
  ASSERT_TRUE(p->RevealPath(dir.Join("p/new.txt")));
  const V want{"- p", "  - open", "      in.txt", "    keep.txt", "    new.txt"};
  EXPECT_EQ(rows(*p), want);
  EXPECT_EQ(selectedID(*p), dir.Join("p/new.txt"));
  lister.Deliver(0, 10);  // overtaken: nothing changes
  EXPECT_EQ(rows(*p), want);
  EXPECT_EQ(selectedID(*p), dir.Join("p/new.txt"));
}

TEST_F(ExplorerPages, NewRootsKeepOpenFoldersAndDropARemovedRootsListing) {
  std::string a = mk("a"), b = mk("b");
  mk("a/sub");
  file("a/sub/in.txt");
  file("a/x.txt");
  file("b/y.txt");
  auto p = NewNavigationPanel({}, "", {a});
  ASSERT_TRUE(p->ActivatePath(dir.Join("a/sub")));
  p->ListInBackground(lister.Fn());

  // A second folder: a stays open, showing its rows while it is read again, and sub
  // opens again once a's rows are in.
  p->SetRoots({a, b});
  ASSERT_EQ(lister.jobs.size(), 1u);
  EXPECT_EQ(rows(*p), (V{"- a", "  - sub", "      in.txt", "    x.txt", "+ b"}));
  file("a/sub/more.txt");
  lister.Deliver(0, 1);
  EXPECT_EQ(rows(*p), (V{"- a", "  - sub", "      in.txt", "      more.txt", "    x.txt", "+ b"}));

  // b opened, then a removed while b's listing and a new one of a are on their way.
  ASSERT_TRUE(p->ActivatePath(b));  // in place: activation lists at once
  p->Reload();
  ASSERT_EQ(lister.jobs.size(), 3u);
  p->SetRoots({b});
  ASSERT_EQ(lister.jobs.size(), 4u);
  lister.Deliver(1, 5);  // a's, for a root that is gone
  lister.Deliver(2, 5);  // b's, made stale by SetRoots
  EXPECT_EQ(rows(*p), (V{"- b", "    y.txt"})) << "b keeps its rows while listed again";
  lister.Deliver(3, 5);
  EXPECT_EQ(rows(*p), (V{"- b", "    y.txt"}));
  EXPECT_FALSE(p->Loading(a));
  EXPECT_FALSE(p->Loading(b));
}

TEST_F(ExplorerPages, AFolderGoneBeforeItsListingShowsNoRows) {
  std::string root = mk("p");
  file("p/f.txt");
  auto p = NewNavigationPanel({}, "", {root}, true);
  p->ListInBackground(lister.Fn());
  ::unlink(dir.Join("p/f.txt").c_str());
  ::rmdir(root.c_str());
  lister.Deliver(0, 10);
  EXPECT_EQ(rows(*p), (V{"- p"}));
}

TEST_F(ExplorerPages, OperationsThatNeedRowsNowListInPlace) {
  std::string root = mk("p");
  mk("p/d");
  file("p/d/f.txt");
  auto p = NewNavigationPanel({}, "", {root}, true);
  p->ListInBackground(lister.Fn());
  ASSERT_TRUE(p->RevealPath(dir.Join("p/d/f.txt")));
  EXPECT_EQ(rows(*p), (V{"- p", "  - d", "      f.txt"}));
  EXPECT_FALSE(p->Loading(root)) << "listed in place, the background listing is stale";
  lister.Deliver(0, 10);
  EXPECT_EQ(rows(*p), (V{"- p", "  - d", "      f.txt"}));
  // The loading row opens nothing and has no menu.
  V opened;
  int menus = 0;
  p->OnOpenFile = [&](const std::string& path) { opened.push_back(path); };
  p->OnRightClick = [&](const TreeNodePtr&, int64_t, int64_t) { ++menus; };
  auto q = NewNavigationPanel({}, "", {root}, true);
  q->OnOpenFile = p->OnOpenFile;
  q->OnRightClick = p->OnRightClick;
  q->Tree->SetFocused(true);
  q->Tree->SetSelectedIndex(1);
  q->Tree->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", 0});
  q->Tree->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", tui::ModShift});
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(menus, 0);
}

}  // namespace
}  // namespace zuv::ui::explorer_pages
