/*
 * Checks the folder colouring in two ways: against expected styles for a few hand-made groups, and
 * against a second route through the code that walks up once per change. The groups are built in
 * memory and passed straight in, and the returned map is read by absolute path. The last test pins
 * the numeric ranks by which both routes decide which of two styles is the stronger.
 */
#include "app/sourcecontrol/explorer_colors.h"

#include <gtest/gtest.h>

#include "ui/commitview/badges.h"
#include "ui/commitview/decoration.h"

namespace zuv::app {
namespace {

scm::Change change(const std::string& path, const scm::ChangeKind& kind, bool staged = false) {
  return scm::Change{path, "", kind, staged ? scm::kStaged : scm::kWorkingTree, ""};
}

// Expected styles come from the same ChangeStyle call the colouring uses, so the tests pin which
// change wins and not which colour it has.
term::Style styleOf(const scm::ChangeKind& kind, bool staged) {
  return ui::ChangeStyle(change("x", kind, staged), staged);
}

// In the conflict row the ranks are 6 for the modification, 7 for the staged conflict and 4 for
// the deletion, so d must take 7, although that change lies one folder deeper.
TEST(ExplorerColors, TheFolderTakesTheStrongestChangeBelowIt) {
  struct {
    const char* name;
    std::vector<scm::Change> changes;
    term::Style folder;
  } cases[] = {
      {"staged and unstaged modification",
       {change("d/a", scm::kModified, true), change("d/b", scm::kModified)},
       styleOf(scm::kModified, false)},
      {"renamed and deleted", {change("d/a", scm::kRenamed), change("d/b", scm::kDeleted)}, styleOf(scm::kDeleted, false)},
      {"untracked like added", {change("d/a", scm::kUntracked)}, styleOf(scm::kAdded, false)},
      {"conflict over everything",
       {change("d/a", scm::kModified), change("d/e/b", scm::kConflicted, true), change("d/c", scm::kDeleted)},
       styleOf(scm::kConflicted, true)},
      {"staged addition", {change("d/a", scm::kAdded, true)}, styleOf(scm::kAdded, true)},
  };
  for (const auto& c : cases) {
    auto styles = explorerGitStyles({changesGroup{nullptr, "/r", "r", c.changes}});
    // Indexing adds a zero style for a missing path, so a folder that was left out fails the
    // comparison instead of stopping the test.
    EXPECT_EQ(styles["/r/d"], c.folder) << c.name;
    EXPECT_EQ(styles["/r"], c.folder) << c.name;  // the root takes the strongest too
    // The walk must end at the repository root; count is used because indexing would itself create
    // the entry.
    EXPECT_EQ(styles.count("/"), 0u) << c.name;
    for (const auto& ch : c.changes)
      EXPECT_EQ(styles["/r/" + ch.Path], ui::ChangeStyle(ch, ch.Group == scm::kStaged)) << c.name;
  }
}

// A style of zero leaves no entry for the file, nor for d or the root above it.
TEST(ExplorerColors, ATypeChangeStaysUncoloured) {
  auto styles = explorerGitStyles({changesGroup{nullptr, "/r", "r", {change("d/t", scm::kTypeChanged)}}});
  EXPECT_TRUE(styles.empty());
}

TEST(ExplorerColors, GroupsColourTheirOwnTrees) {
  auto styles = explorerGitStyles({changesGroup{nullptr, "/w/a", "a", {change("x", scm::kAdded)}},
                                   changesGroup{nullptr, "/w/b", "b", {change("y", scm::kDeleted)}}});
  // The four are two roots and one file in each; their common parent /w belongs to neither group
  // and gets nothing. The size is read before any indexing could add keys.
  EXPECT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles["/w/a"], styleOf(scm::kAdded, false));
  EXPECT_EQ(styles["/w/b"], styleOf(scm::kDeleted, false));
}

// The walk that stops at folders already as strong equals one walk per change up to
// its root, whatever order the changes come in and whatever form their paths take.
TEST(ExplorerColors, EqualsAWalkPerChange) {
  // The order matters to the early stop. Going forward, folder a gets rank 1 from the staged
  // addition, 6 from the modification and 7 from the staged conflict, while the deletion with rank
  // 4 stops at a/b. The path a/b/c/x comes twice, so a file's own entry must be raised too.
  const std::vector<scm::Change> deep = {
      change("a/b/c/x", scm::kAdded, true), change("a/b/c/y", scm::kModified), change("a/b/z", scm::kDeleted),
      change("a/q", scm::kConflicted, true), change("a/b/c/x", scm::kModified), change("top", scm::kUntracked),
      change("a/b/t", scm::kTypeChanged), change("e/f/g", scm::kModified, true), change("e/h", scm::kModified)};
  // A relative root and unclean paths take the per-change fallback, the others the folder table.
  // The unclean case also holds the plain a/b, so both routes write to one map. In the nested case
  // the outer deletion must raise the folders that the inner addition coloured first.
  struct {
    const char* name;
    std::vector<changesGroup> groups;
  } cases[] = {
      {"one repository", {changesGroup{nullptr, "/r", "r", deep}}},
      {"reversed", {changesGroup{nullptr, "/r", "r", std::vector<scm::Change>(deep.rbegin(), deep.rend())}}},
      {"root of the file system", {changesGroup{nullptr, "/", "/", deep}}},
      {"root not clean", {changesGroup{nullptr, "/w/./r/", "r", deep}}},
      {"relative root", {changesGroup{nullptr, "r", "r", deep}}},
      {"paths not clean",
       {changesGroup{nullptr, "/r", "r",
                     {change("sub/", scm::kUntracked), change("a//b", scm::kModified), change("./c", scm::kDeleted),
                      change("d/../e", scm::kAdded), change("a/b", scm::kConflicted), change("x/./y", scm::kModified)}}}},
      {"a repository inside another, the inner first",
       {changesGroup{nullptr, "/w/sub", "sub", {change("k/l", scm::kAdded)}},
        changesGroup{nullptr, "/w", "w", {change("sub/k/m", scm::kDeleted), change("n", scm::kAdded, true)}}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, term::Style> want;
    for (const auto& g : c.groups)
      for (const auto& ch : g.Changes) addExplorerGitStyle(want, g.Dir, ch);
    EXPECT_EQ(explorerGitStyles(c.groups), want) << c.name;
  }
}

TEST(GitDecorationRank, RowsFromWeakToStrongStagedBelowUnstaged) {
  const scm::ChangeKind kinds[] = {scm::kAdded, scm::kDeleted, scm::kModified, scm::kConflicted};
  for (int row = 0; row < 4; ++row) {
    // The kind outweighs staging: modified is row 2 and gets 6, or 5 when staged, still above an
    // unstaged deletion with 4.
    EXPECT_EQ(ui::GitDecorationRank(styleOf(kinds[row], false)), 2 * row + 2) << kinds[row];
    EXPECT_EQ(ui::GitDecorationRank(styleOf(kinds[row], true)), 2 * row + 1) << kinds[row];
  }
  // Zero is left for styles that are no git decoration, so every ranked git style beats them.
  EXPECT_EQ(ui::GitDecorationRank(0), 0);
  EXPECT_EQ(ui::GitDecorationRank(term::StyleSelection), 0);
}

}  // namespace
}  // namespace zuv::app
