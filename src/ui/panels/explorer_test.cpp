/*
 * Checks the explorer panel against real folders built in a temporary directory, with listings
 * done in place. A test makes files, creates a panel, acts on it by path or through tree keys, and
 * compares the visible rows as indented text, the selected path or the watched folders. Changes
 * made on disk show after Reload or another call that lists again. The Explorer fixture supplies
 * the directories and helpers, and ExplorerChain adds a run of single folders that the panel joins
 * into one row.
 */
#include "ui/panels/explorer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/tempdir.h"
#include "git/fake_git_test.h"
#include "git/test_repo.h"
#include "icons/icons.h"
#include "widgets/labels.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using V = std::vector<std::string>;
using widgets::TreeNodePtr;

// The visible rows: two spaces per level, "+" a closed folder, "-" an open one.
V rows(const NavigationPanel& p) {
  V out;
  for (const TreeNodePtr& n : p.Tree->FlatList()) {
    // A row that cannot open gets two blanks in place of a mark, so labels of one depth line up: a
    // file at depth 1 has four spaces before its name.
    std::string mark = !n->Expandable ? "  " : n->Expanded ? "- " : "+ ";
    out.push_back(std::string(static_cast<size_t>(n->depth) * 2, ' ') + mark + n->Label);
  }
  return out;
}

std::string selectedID(const NavigationPanel& p) {
  auto s = p.Tree->Selected();
  return s ? s->ID : "";
}

// Walks the nodes themselves instead of the visible rows, so it also finds loaded rows inside
// closed folders. The result is null for a path that has no node.
TreeNodePtr rowOf(const NavigationPanel& p, const std::string& id) {
  std::vector<TreeNodePtr> stack(p.Tree->Config.Items.begin(), p.Tree->Config.Items.end());
  while (!stack.empty()) {
    TreeNodePtr n = stack.back();
    stack.pop_back();
    if (n->ID == id) return n;
    stack.insert(stack.end(), n->Children.begin(), n->Children.end());
  }
  return nullptr;
}

class Explorer : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so home already exists when git is isolated.
  Explorer() { git::testing::IsolateGit(home.path()); }
  // Makes one level only, so a test must create "p" before "p/src".
  std::string mk(const std::string& rel) {
    std::string p = dir.Join(rel);
    ::mkdir(p.c_str(), 0755);
    return p;
  }
  std::string file(const std::string& rel) { return dir.WriteFile(rel, ""); }
  std::shared_ptr<NavigationPanel> panel(V roots, config::ExplorerSettings s = {}, std::string icons = "") {
    // The last argument of NewNavigationPanel is left out, so the panel lists its roots before it
    // is returned and rows can be compared at once.
    return NewNavigationPanel(s, std::move(icons), std::move(roots));
  }

  base::TempDir home{"zuv-home"};
  base::TempDir dir{"zuv-explorer"};
};

TEST_F(Explorer, OneRootOpensTwoStartClosedAndOpenRootsStayOpen) {
  std::string a = mk("a"), b = mk("b");
  file("a/x.txt");
  file("b/y.txt");
  auto one = panel({a});
  EXPECT_EQ(rows(*one), (V{"- a", "    x.txt"}));
  auto two = panel({a, b});
  EXPECT_EQ(rows(*two), (V{"+ a", "+ b"}));
  // b is opened by hand, which is the state SetRoots must carry over while a and the new c stay
  // closed.
  two->ActivatePath(b);
  std::string c = mk("c");
  two->SetRoots({a, b, c});
  EXPECT_EQ(rows(*two), (V{"+ a", "- b", "    y.txt", "+ c"}));
  two->SetRoots({a});  // a single root opens
  EXPECT_EQ(rows(*two), (V{"- a", "    x.txt"}));
}

TEST_F(Explorer, ReloadKeepsOpenFoldersAndTheSelectedPath) {
  std::string root = mk("p");
  mk("p/src");
  mk("p/src/deep");
  file("p/src/deep/f.c");
  file("p/z.txt");
  auto p = panel({root});
  ASSERT_TRUE(p->RevealPath(dir.Join("p/src/deep/f.c")));
  file("p/src/a.h");  // sorts above the selection: the index moves, the path does not
  file("p/src/deep/e.c");
  p->Reload();
  // Before the reload src held nothing but deep, and the two shared a row. The new a.h ends that:
  // deep gets a row of its own and stays open.
  EXPECT_EQ(rows(*p), (V{"- p", "  - src", "    - deep", "        e.c", "        f.c", "      a.h", "    z.txt"}));
  EXPECT_EQ(selectedID(*p), dir.Join("p/src/deep/f.c"));
  // The key "r" reloads too.
  file("p/new.txt");
  p->Tree->SetFocused(true);
  p->Tree->HandleEvent(tui::KeyEvent{tui::KeyRune, "r", 0});
  EXPECT_NE(rowOf(*p, dir.Join("p/new.txt")), nullptr);
  EXPECT_EQ(selectedID(*p), dir.Join("p/src/deep/f.c"));
}

TEST_F(Explorer, ReloadAfterTheSelectedRowVanishedClampsIntoTheList) {
  std::string root = mk("p");
  file("p/a.txt");
  file("p/b.txt");
  auto p = panel({root});
  ASSERT_TRUE(p->RevealPath(dir.Join("p/b.txt")));
  ::unlink(dir.Join("p/b.txt").c_str());
  ::unlink(dir.Join("p/a.txt").c_str());
  // The selection was on the third row and only the root's row is left, so it has to move up to
  // index 0.
  p->Reload();
  EXPECT_EQ(rows(*p), (V{"- p"}));
  EXPECT_EQ(selectedID(*p), root);
}

TEST_F(Explorer, RevealOpensExactlyTheAncestors) {
  std::string root = mk("p");
  mk("p/a");
  mk("p/a/b");
  mk("p/other");
  file("p/a/b/f.txt");
  file("p/other/o.txt");
  // With two roots both start closed, so the reveal must open p itself as well as the folders
  // below it.
  auto p = panel({root, mk("q")});
  EXPECT_TRUE(p->RevealPath(dir.Join("p/a/b/f.txt")));
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b", "      f.txt", "  + other", "+ q"}));
  EXPECT_EQ(selectedID(*p), dir.Join("p/a/b/f.txt"));
  // None of these can be revealed: the root itself, a path outside the roots, a missing file, and
  // "pp", whose path begins with the root's text but does not lie inside it.
  for (const std::string& path : {root, dir.Join("elsewhere/f.txt"), dir.Join("p/missing.txt"), dir.Join("pp")})
    EXPECT_FALSE(p->RevealPath(path)) << path;
}

TEST_F(Explorer, ActivatingAFolderFlipsItAndAFileOpens) {
  std::string root = mk("p");
  mk("p/d");
  file("p/d/in.txt");
  file("p/f.txt");
  auto p = panel({root});
  V opened;
  p->OnOpenFile = [&](const std::string& path) { opened.push_back(path); };
  std::string d = dir.Join("p/d");
  ASSERT_TRUE(p->ActivatePath(d));
  EXPECT_EQ(rows(*p), (V{"- p", "  - d", "      in.txt", "    f.txt"}));
  // The second activation closes the folder again and leaves it selected.
  ASSERT_TRUE(p->ActivatePath(d));
  EXPECT_EQ(rows(*p), (V{"- p", "  + d", "    f.txt"}));
  EXPECT_EQ(selectedID(*p), d);
  EXPECT_TRUE(p->ActivatePath(dir.Join("p/f.txt")));
  EXPECT_EQ(opened, V{dir.Join("p/f.txt")});
  EXPECT_EQ(selectedID(*p), dir.Join("p/f.txt"));
  // The row is loaded, but its folder is closed; activation works on paths that are shown.
  EXPECT_FALSE(p->ActivatePath(dir.Join("p/d/in.txt")));  // not shown
}

TEST_F(Explorer, ExpandAllStopsAtGitFoldersAndLinks) {
  std::string root = mk("p");
  mk("p/.git");
  file("p/.git/HEAD");
  mk("p/a");
  mk("p/a/b");
  file("p/a/b/f.txt");
  // Following this link while expanding would lead back to p and from there to the link again,
  // without end.
  ASSERT_EQ(::symlink(root.c_str(), dir.Join("p/a/up").c_str()), 0);  // a loop back to the root
  ASSERT_EQ(::symlink(dir.Join("p/a/b").c_str(), dir.Join("p/link").c_str()), 0);
  auto p = panel({root});
  p->ExpandAll();
  // Links and .git appear as closed folders. Because "up" is a second entry in a, a and b are not
  // joined into one row.
  EXPECT_EQ(rows(*p), (V{"- p", "  + .git", "  - a", "    - b", "        f.txt", "    + up", "  + link"}));
  // The root closes too, leaving a single row.
  p->CollapseAll();
  EXPECT_EQ(rows(*p), (V{"+ p"}));
}

TEST_F(Explorer, WatchedDirsAreTheRootsAndOpenFoldersInTreeOrder) {
  std::string a = mk("a"), b = mk("b");
  mk("a/x");
  mk("a/x/y");
  mk("a/z");
  mk("b/w");
  auto p = panel({a, b});
  ASSERT_TRUE(p->RevealPath(dir.Join("a/x/y")));
  // The reveal opened only the folders above y, so y itself still has to be opened before it is
  // watched.
  ASSERT_TRUE(p->ActivatePath(dir.Join("a/x/y")));
  ASSERT_TRUE(p->ActivatePath(dir.Join("a/z")));
  // b is closed but is a root, so it is watched; its folder w is neither a root nor open and is
  // left out.
  EXPECT_EQ(p->WatchedDirs(), (V{a, dir.Join("a/x"), dir.Join("a/x/y"), dir.Join("a/z"), b}));
  // The same root given twice is watched once, and the folders open below it stay open.
  p->SetRoots({a, a});
  EXPECT_EQ(p->WatchedDirs(), (V{a, dir.Join("a/x"), dir.Join("a/x/y"), dir.Join("a/z")}));
  p->SetRoots({});
  EXPECT_TRUE(p->WatchedDirs().empty());
}

TEST_F(Explorer, EmptyStateRows) {
  auto p = panel({});
  EXPECT_EQ(rows(*p), (V{"  No folder open", "  Open Folder…", "  Clone Repository…"}));
  const auto& flat = p->Tree->FlatList();
  EXPECT_TRUE(flat[0]->Muted);
  EXPECT_FALSE(flat[1]->Muted);
  V actions, opened;
  p->OnAction = [&](const std::string& id) { actions.push_back(id); };
  p->OnOpenFile = [&](const std::string& path) { opened.push_back(path); };
  int menus = 0;
  p->OnRightClick = [&](const TreeNodePtr&, int64_t, int64_t) { ++menus; };
  p->Tree->SetFocused(true);
  // Each row gets Enter and then Shift+Enter. Of the six keys only Enter on the second and third
  // rows has an effect, which gives the two actions expected below.
  for (int i = 0; i < 3; ++i) {
    p->Tree->SetSelectedIndex(i);
    p->Tree->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", 0});
    p->Tree->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", tui::ModShift});
  }
  EXPECT_EQ(actions, (V{"workspace.openFolder", "workspace.clone"}));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(menus, 0);
}

TEST_F(Explorer, MenusGoToTheRootOrTheRow) {
  std::string root = mk("p");
  file("p/f.txt");
  auto p = panel({root});
  std::string rootMenu, rowMenu;
  p->OnRootMenu = [&](const TreeNodePtr& n, int64_t, int64_t) { rootMenu = n->ID; };
  p->OnRightClick = [&](const TreeNodePtr& n, int64_t, int64_t) { rowMenu = n->ID; };
  p->Tree->SetFocused(true);
  for (int i = 0; i < 2; ++i) {
    p->Tree->SetSelectedIndex(i);
    // Shift+Enter asks for a row's menu from the keyboard. The root's row reports to OnRootMenu
    // and the file's row to OnRightClick.
    p->Tree->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", tui::ModShift});
  }
  EXPECT_EQ(rootMenu, root);
  EXPECT_EQ(rowMenu, dir.Join("p/f.txt"));
}

TEST_F(Explorer, GitColoursFollowTheSettings) {
  std::string root = mk("p");
  mk("p/d");
  file("p/d/staged.txt");
  std::string f = dir.Join("p/d/staged.txt");
  std::map<std::string, term::Style> styles{{f, term::StyleWarningStaged}, {dir.Join("p/d"), term::StyleConflict}};
  struct Case {
    bool colors, dim;
    term::Style want;
  };
  // Staged entries keep their own style only with both settings on; with dimming off they take the
  // plain warning style, and with colours off no style at all.
  for (Case c : {Case{true, true, term::StyleWarningStaged}, Case{true, false, term::StyleWarning},
                 Case{false, true, 0}}) {
    config::ExplorerSettings s;
    s.GitStatusColors = c.colors;
    s.DimStagedGitColors = c.dim;
    auto p = panel({root}, s);
    ASSERT_TRUE(p->ActivatePath(dir.Join("p/d")));
    ASSERT_TRUE(p->ActivatePath(dir.Join("p/d")));  // closed again: its rows stay loaded
    // The file's folder is closed at this point, so the styles must reach loaded rows that are not
    // visible.
    p->ApplyGitStatus(styles);
    EXPECT_EQ(rowOf(*p, f)->LabelStyle, c.want) << c.colors << c.dim;
    // The dimming setting leaves the conflict style alone; only switching colours off removes it.
    EXPECT_EQ(rowOf(*p, dir.Join("p/d"))->LabelStyle, c.colors ? term::StyleConflict : 0);
    // Rows read again take their colour as they load.
    ASSERT_TRUE(p->RevealPath(f));
    EXPECT_EQ(rowOf(*p, f)->LabelStyle, c.want);
  }
}

TEST_F(Explorer, NerdFontIconsOnFileRowsOnly) {
  std::string root = mk("p");
  mk("p/d");
  file("p/main.c");
  file("p/.hidden.c");
  auto p = panel({root}, {}, std::string(icons::kNerdFont));
  // A hidden file gets the same icon as a visible one of its type, but drawn muted like its label.
  TreeNodePtr c = rowOf(*p, dir.Join("p/main.c")), hidden = rowOf(*p, dir.Join("p/.hidden.c"));
  EXPECT_FALSE(c->Icon.empty());
  EXPECT_NE(c->IconStyle, widgets::StyleMuted);
  EXPECT_EQ(hidden->Icon, c->Icon);
  EXPECT_TRUE(hidden->Muted);
  EXPECT_EQ(hidden->IconStyle, widgets::StyleMuted);
  EXPECT_TRUE(rowOf(*p, dir.Join("p/d"))->Icon.empty());
  // Without an icon mode file rows carry no icon.
  auto plain = panel({root});
  EXPECT_TRUE(rowOf(*plain, dir.Join("p/main.c"))->Icon.empty());
}

// The root holds its ".git": git is asked only which entries it ignores.
TEST_F(Explorer, ReloadAsksGitOnceForTheIgnoredEntries) {
  git::testing::Repo repo;
  for (const char* f : {"d1/e/f.txt", "d2/g.txt", "d3/h/i/j.txt", "k.txt"}) repo.Write(f, "");
  auto p = panel({repo.root});
  p->ExpandAll();
  const V before = rows(*p);
  // The root, .git, d1/e, f.txt, d2, g.txt, d3/h/i, j.txt, k.txt.
  ASSERT_EQ(before.size(), 9u);
  // Installed after the first listing and ExpandAll, so only the git runs of the reload are
  // counted.
  git::testing::FakeBin bin;
  // The script appends its arguments as one line to "runs" and then hands over to the real git, so
  // the answers stay real and the number of lines is the number of runs.
  bin.Install("git", "echo \"$*\" >> \"$D/runs\"; exec /usr/bin/git \"$@\"");
  p->Reload();
  EXPECT_EQ(rows(*p), before);
  std::string runs = bin.Read("runs");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
  EXPECT_NE(runs.find(" check-ignore "), std::string::npos) << runs;
}

// Folder chains.

TEST_F(Explorer, ChainsOfSingleFoldersJoinIntoOneRow) {
  struct Case {
    const char* name;
    V dirs, files, links;  // links: "name=target", relative to the fixture
    bool showHidden;
    V want;  // after expanding p/a
  };
  // A folder joins its parent's row when it is the only entry shown there and is not a link. So l
  // keeps its own row, and .x separates a from b only in the case that shows hidden files.
  const Case cases[] = {
      {"chain", {"a", "a/b", "a/b/c"}, {"a/b/c/x.txt", "a/b/c/y.txt"}, {}, true,
       {"- p", "  - a/b/c", "      x.txt", "      y.txt"}},
      {"two entries", {"a", "a/b", "a/b/c"}, {"a/b/c/x.txt", "a/b/n.txt"}, {}, true,
       {"- p", "  - a/b", "    + c", "      n.txt"}},
      {"empty folder", {"a", "a/b"}, {}, {}, true, {"- p", "  - a/b"}},
      {"folder link", {"a", "t", "t/u"}, {"t/u/f.txt"}, {"a/l=t"}, true, {"- p", "  - a", "    + l", "  + t"}},
      {"hidden hidden", {"a", "a/b"}, {"a/.x", "a/b/f.txt"}, {}, false, {"- p", "  - a/b", "      f.txt"}},
      {"hidden shown", {"a", "a/b"}, {"a/.x", "a/b/f.txt"}, {}, true, {"- p", "  - a", "    + b", "      .x"}},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps one case's files out of the next one's listing.
    base::TempDir d{"zuv-chain"};
    std::string root = d.Join("p");
    ::mkdir(root.c_str(), 0755);
    // The cases name parents before their children, because mkdir makes one level at a time.
    for (const std::string& f : c.dirs) ::mkdir(d.Join("p/" + f).c_str(), 0755);
    for (const std::string& f : c.files) d.WriteFile("p/" + f, "");
    for (const std::string& l : c.links) {
      // "a/l=t" becomes the link p/a/l pointing at p/t.
      size_t eq = l.find('=');
      ASSERT_EQ(::symlink(d.Join("p/" + l.substr(eq + 1)).c_str(), d.Join("p/" + l.substr(0, eq)).c_str()), 0);
    }
    config::ExplorerSettings s;
    s.ShowHidden = c.showHidden;
    auto p = panel({root}, s);
    // A root whose only entry is a folder keeps that folder as its own row.
    V top = rows(*p);
    // Stops here when the folder's row is missing, before top[1] is read.
    ASSERT_GE(top.size(), 2u) << c.name;
    EXPECT_EQ(top[1], "  + a") << c.name;
    ASSERT_TRUE(p->ActivatePath(d.Join("p/a"))) << c.name;
    EXPECT_EQ(rows(*p), c.want) << c.name;
  }
}

// p/a/b/c holding two files, with p/a expanded into the row "a/b/c".
class ExplorerChain : public Explorer {
 protected:
  ExplorerChain() {
    root = mk("p");
    mk("p/a");
    mk("p/a/b");
    mk("p/a/b/c");
    file("p/a/b/c/x.txt");
    file("p/a/b/c/y.txt");
    file("p/z.txt");
  }
  std::shared_ptr<NavigationPanel> opened(config::ExplorerSettings s = {}) {
    auto p = panel({root}, s);
    // EXPECT is used because ASSERT needs a function that returns nothing, and this one returns
    // the panel.
    EXPECT_TRUE(p->ActivatePath(dir.Join("p/a")));
    EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      x.txt", "      y.txt", "    z.txt"}));
    return p;
  }
  std::string root;
};

TEST_F(ExplorerChain, RightClickOnAMiddleNameIsThatFoldersMenu) {
  auto p = opened();
  widgets::VirtualSurface s{40, 6};
  p->Tree->SetRect({0, 0, 40, 6});
  // The label's column is known only after a row has been drawn, and the clicks below are placed
  // from it.
  p->Tree->Render(s);
  // A joined row carries the path of its last folder, so it is looked up by c and not by a.
  TreeNodePtr row = rowOf(*p, dir.Join("p/a/b/c"));
  ASSERT_GE(row->LabelX(), 0);
  V got;
  p->OnRightClick = [&](const TreeNodePtr& n, int64_t, int64_t) { got.push_back(n->ID + " " + n->Label); };
  // "a/b/c" from the label's column: a at 0, "/" at 1, b at 2, c at 4.
  for (int64_t off : {0, 1, 2, 3, 4, 9}) {
    // Row 1 is the chain, just below the root. Offset 9 lies past the five characters of the
    // label. The event without a button ends the press, so the next click counts as a new one.
    p->Tree->HandleEvent(tui::MouseEvent{static_cast<int>(row->LabelX() + off), 1, tui::ButtonSecondary, 0});
    p->Tree->HandleEvent(tui::MouseEvent{static_cast<int>(row->LabelX() + off), 1, tui::ButtonNone, 0});
  }
  std::string a = dir.Join("p/a"), b = dir.Join("p/a/b"), c = dir.Join("p/a/b/c");
  // A slash belongs to the name before it: offset 1 gives a and offset 3 gives b. Middle folders
  // are reported under their bare name, while c and the space after the label give the row itself
  // with its full label.
  EXPECT_EQ(got, (V{a + " a", a + " a", b + " b", b + " b", c + " a/b/c", c + " a/b/c"}));
  // A detached row: the tree is unchanged.
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      x.txt", "      y.txt", "    z.txt"}));
}

TEST_F(ExplorerChain, OpeningAMiddleFolderSplitsTheRow) {
  auto p = opened();
  std::string b = dir.Join("p/a/b");
  // b lies in the middle of the joined row, so the row is cut after b. The upper part "a/b" closes
  // and takes c out of sight.
  ASSERT_TRUE(p->ActivatePath(b));
  EXPECT_EQ(rows(*p), (V{"- p", "  + a/b", "    z.txt"}));
  EXPECT_EQ(selectedID(*p), b);
  ASSERT_TRUE(p->ActivatePath(b));
  // c comes back open, since only the upper part had been closed.
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b", "    - c", "        x.txt", "        y.txt", "    z.txt"}));
  // The head row still stands for a and b; the tail for c alone.
  EXPECT_EQ(p->WatchedDirs(), (V{root, dir.Join("p/a"), b, dir.Join("p/a/b/c")}));
  // A reload joins the whole chain again, still open.
  p->Reload();
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      x.txt", "      y.txt", "    z.txt"}));
}

TEST_F(ExplorerChain, ReloadReformsOrBreaksTheChainKeepingItOpen) {
  auto p = opened();
  std::string c = dir.Join("p/a/b/c");
  // One joined row stands for three folders, and each of them is watched, so a new entry in a or b
  // can be noticed as well as one in c.
  EXPECT_EQ(p->WatchedDirs(), (V{root, dir.Join("p/a"), dir.Join("p/a/b"), c}));
  ASSERT_TRUE(p->RevealPath(dir.Join("p/a/b/c/y.txt")));
  file("p/a/b/c/w.txt");
  p->Reload();
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      w.txt", "      x.txt", "      y.txt", "    z.txt"}));
  EXPECT_EQ(selectedID(*p), dir.Join("p/a/b/c/y.txt"));
  // A second entry in b ends the chain there: a and b stay joined, and c moves to a row of its
  // own, still open.
  file("p/a/b/n.txt");
  p->Reload();
  EXPECT_EQ(rows(*p),
            (V{"- p", "  - a/b", "    - c", "        w.txt", "        x.txt", "        y.txt", "      n.txt", "    z.txt"}));
  EXPECT_EQ(selectedID(*p), dir.Join("p/a/b/c/y.txt"));
}

TEST_F(ExplorerChain, TurningCompactionOffShowsEveryFolderOpen) {
  auto p = opened();
  p->Settings.CompactFolders = false;
  // A changed setting has no effect on the rows until they are listed again.
  p->Reload();
  // The single open row stood for three open folders, so each of them shows as open once they are
  // apart.
  EXPECT_EQ(rows(*p), (V{"- p", "  - a", "    - b", "      - c", "          x.txt", "          y.txt", "    z.txt"}));
  p->Settings.CompactFolders = true;
  p->Reload();
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      x.txt", "      y.txt", "    z.txt"}));
}

TEST_F(ExplorerChain, SelectingAMiddleFolderAfterReloadSelectsItsRow) {
  auto p = opened();
  std::string c = dir.Join("p/a/b/c");
  p->Settings.CompactFolders = false;
  p->Reload();
  // With joining off b has a row of its own and can be selected, which the joined row does not
  // allow.
  ASSERT_TRUE(p->RevealPath(dir.Join("p/a/b")));
  p->Settings.CompactFolders = true;
  p->Reload();
  EXPECT_EQ(rows(*p), (V{"- p", "  - a/b/c", "      x.txt", "      y.txt", "    z.txt"}));
  // After the reload b is only part of the joined row, so the selection moves to that row, whose
  // ID is the path of c.
  EXPECT_EQ(selectedID(*p), c);
}

}  // namespace
}  // namespace zuv::ui
