// The whole changes tree, row by row with what each row stands for, for a table of change
// sets: whatever way the rows are built, these are the rows to show.
#include <gtest/gtest.h>

#include <functional>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/changes_testing_test.h"
#include "git/status.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using widgets::TreeNodePtr;

using TreeStagingRepo = testing::RootOnlyStagingRepo;

// Takes the optional parts last, so most entries need only path, kind and group. A non-empty
// detail replaces the letter of the kind in the expected rows: the conflicted entry with "UU"
// shows icon=UU, while a modified one without detail shows icon=M.
scm::Change treeChange(const std::string& path, const scm::ChangeKind& kind, const scm::ChangeGroup& group,
               const std::string& detail = "", const std::string& old = "") {
  // The braces fill the fields by position, and the old path comes second here though it is the
  // last parameter. Both are strings, so swapping them would still compile.
  return scm::Change{path, old, kind, group, detail};
}

// Every kind, both sides, another group, a path on both sides and chains to compact.
std::vector<scm::Change> everyKind() {
  // Four entries are staged and eight are not, which gives the "Staged (4)" and "Changes (8)"
  // labels; the entry in group "other" counts among the eight and shows under "Changes", with its
  // group kept in the row id. The order is deliberately unsorted: the list view must keep it on
  // each side, and the tree view must sort it. The path a/b/c/x.txt comes twice, so the two rows
  // can be told apart only by the side in their ids.
  return {treeChange("b.txt", scm::kModified, scm::kWorkingTree),
          treeChange("a/b/c/x.txt", scm::kAdded, scm::kStaged),
          treeChange("a/b/c/y.txt", scm::kDeleted, scm::kWorkingTree),
          treeChange("a/z.txt", scm::kUntracked, scm::kWorkingTree),
          treeChange("a/b/c/x.txt", scm::kModified, scm::kWorkingTree),
          treeChange("m/n.txt", scm::kConflicted, scm::kWorkingTree, "UU"),
          treeChange("r2.txt", scm::kRenamed, scm::kStaged, "", "r1.txt"),
          treeChange("t.txt", scm::kTypeChanged, scm::kWorkingTree),
          treeChange("o.txt", scm::kModified, "other"),
          treeChange("q/odd.txt", scm::kUnknown, scm::kWorkingTree, "X?"),
          treeChange("a/b/d.txt", scm::kCopied, scm::kStaged),
          treeChange("a/b/a.txt", scm::kModified, scm::kStaged)};
}

// Row ids join their parts with a NUL character. The expected texts are C strings, which would end
// at the first NUL, so the separator is printed as a bar. An empty last part leaves a trailing
// bar, as in working|section|staged|/r|.
std::string printableID(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\0') c = '|';
  return out;
}

// One line per row with what the panel says it stands for, children indented under
// their row, then the selection and how many ids the panel knows (a stale one would show).
std::string dumpTree(const ChangesPanel& p) {
  std::string out;
  // Counted during the walk, so the last line of the dump can set the rows really shown against
  // the number the panel says it knows.
  size_t files = 0, rows = 0;
  // A lambda cannot name itself through auto, so the recursion goes through a std::function
  // captured by reference. It is called only within this function, while the captured locals are
  // alive.
  std::function<void(const std::vector<TreeNodePtr>&, int)> walk = [&](const std::vector<TreeNodePtr>& list,
                                                                         int depth) {
    for (const auto& n : list) {
      ++rows;
      // Flags and icons are printed only when set, so a missing word in an expected text is a
      // check too: a collapsed row reads "expandable" without "expanded". For a type icon only its
      // presence is printed, not its value.
      out += std::string(2 * depth, ' ') + printableID(n->ID) + " \"" + n->Label + "\" icon=" + n->Icon +
             " style=" + std::to_string(n->IconStyle) + (n->LabelIcon.empty() ? "" : " typeicon") +
             (n->Muted ? " muted" : "") + (n->Expandable ? " expandable" : "") + (n->Expanded ? " expanded" : "");
      for (const auto& a : n->Actions) out += " [" + a.Command + "]";
      // Asks the panel through the id alone, as a caller holding only an id would. This checks
      // that each id leads back to the right side, folder, path and group index, and not just that
      // the row looks right. A row the panel cannot resolve would lack the node part and fail the
      // comparison.
      if (auto ref = p.workNode(n->ID)) {
        const auto& r = *ref;
        // Section and root rows have an empty path, which leaves two spaces in a row in the
        // expected text. The number after g is the index of the group; pull requests count
        // separately from repositories, so both can show g0.
        out += " node{" + r.Kind + " " + r.Dir + " " + r.Path + (r.Staged ? " staged" : "") + " g" +
               std::to_string(r.Group) + (r.PR ? " pr" : "") + "}";
      }
      // Only file rows resolve to a file; sections, folders and roots print no file part. The
      // first case therefore has 14 rows but 12 files, the other two being its sections.
      if (auto file = p.workFile(n->ID)) {
        ++files;
        const auto& f = *file;
        out += " file{" + f.Kind + " " + f.Dir + " " + f.Status.Path + " " + f.Status.Kind + " " + f.Status.Group +
               (f.Staged ? " staged" : "") + "}";
      }
      out += "\n";
      // Goes into the children whether or not the row is expanded, so rows under a collapsed
      // folder are still in the dump and in the count.
      walk(n->Children, depth + 1);
    }
  };
  walk(p.rows(), 0);
  auto sel = p.Tree->Selected();
  // Prints a dash when nothing is selected, so an empty selection gives a readable difference
  // instead of a null dereference.
  out += "selected " + (sel ? printableID(sel->ID) : std::string("-")) + "\n";
  // If the panel kept ids from an earlier build, known would be larger than rows. The cases that
  // scan twice depend on this to notice leftovers.
  out += "rows " + std::to_string(rows) + " known " + std::to_string(p.workRowCount()) + " files " +
         std::to_string(files) + "\n";
  return out;
}

// Searches depth first, a row before its children, and gives nullptr when no row has the id. The
// pointer returned is the panel's own node, not a copy, so a test can change the state of the row
// through it. The collapse case dereferences the result at once, so the ids used there must exist
// in the tree just built.
TreeNodePtr treeRowByID(const std::vector<TreeNodePtr>& rows, const std::string& id) {
  for (const auto& n : rows) {
    if (n->ID == id) return n;
    if (auto found = treeRowByID(n->Children, id)) return found;
  }
  return nullptr;
}

// Builds the raw id with its real separators, for look-ups and selection; the printable form with
// bars would match no row.
std::string treeID(std::initializer_list<std::string_view> parts) { return testing::rowID(parts); }

// One case: build brings a fresh panel into the state to check, and want is the full dump expected
// afterwards. Each want starts with a line break, because the raw string opens on the line before
// its first row.
struct treeCase {
  const char* name;
  std::function<void(ChangesPanel&)> build;
  const char* want;
};

TEST(ChangesTree, RowsForATableOfChangeSets) {
  // Shared by the cases and captured by reference in their build functions, so it has to live
  // until the loop below has run them.
  const auto staging = std::make_shared<TreeStagingRepo>();
  // Stands for a repository that cannot stage: its file and folder rows are expected without stage
  // or unstage actions, and its "Changes" section keeps only discardAll.
  const auto readOnly = std::make_shared<testing::RootOnlyRepo>("/s");
  // With a single repository that has changes, the sections stand at the top level without a root
  // row; with several groups each one gets a root row. The first case leaves the file view at its
  // default, which is the flat list with full paths as labels.
  const std::vector<treeCase> cases = {
      {"list view of every kind",
       [&](ChangesPanel& p) { p.applyWorkingTree({{staging, "/r", "r", everyKind()}}); },
       R"tree(
working|section|staged|/r| "Staged (4)" icon= style=0 muted expandable expanded [unstageAll] node{section /r  staged g0}
  working|file|staged|/r|a/b/c/x.txt "a/b/c/x.txt" icon=A style=60 [unstage] node{file /r a/b/c/x.txt staged g0} file{file /r a/b/c/x.txt added staged staged}
  working|file|staged|/r|r2.txt "r2.txt" icon=R style=60 [unstage] node{file /r r2.txt staged g0} file{file /r r2.txt renamed staged staged}
  working|file|staged|/r|a/b/d.txt "a/b/d.txt" icon=C style=60 [unstage] node{file /r a/b/d.txt staged g0} file{file /r a/b/d.txt copied staged staged}
  working|file|staged|/r|a/b/a.txt "a/b/a.txt" icon=M style=62 [unstage] node{file /r a/b/a.txt staged g0} file{file /r a/b/a.txt modified staged staged}
working|section|unstaged|/r| "Changes (8)" icon= style=0 muted expandable expanded [discardAll] [stageAll] node{section /r  g0}
  working|file|unstaged|/r|b.txt "b.txt" icon=M style=62 [stage] node{file /r b.txt g0} file{file /r b.txt modified working-tree}
  working|file|unstaged|/r|a/b/c/y.txt "a/b/c/y.txt" icon=D style=61 [stage] node{file /r a/b/c/y.txt g0} file{file /r a/b/c/y.txt deleted working-tree}
  working|file|unstaged|/r|a/z.txt "a/z.txt" icon=U style=60 [stage] node{file /r a/z.txt g0} file{file /r a/z.txt untracked working-tree}
  working|file|unstaged|/r|a/b/c/x.txt "a/b/c/x.txt" icon=M style=62 [stage] node{file /r a/b/c/x.txt g0} file{file /r a/b/c/x.txt modified working-tree}
  working|file|unstaged|/r|m/n.txt "m/n.txt" icon=UU style=63 [stage] node{file /r m/n.txt g0} file{file /r m/n.txt conflicted working-tree}
  working|file|unstaged|/r|t.txt "t.txt" icon=T style=0 [stage] node{file /r t.txt g0} file{file /r t.txt type-changed working-tree}
  working|file|group|other|/r|o.txt "o.txt" icon=M style=62 [stage] node{file /r o.txt g0} file{file /r o.txt modified other}
  working|file|unstaged|/r|q/odd.txt "q/odd.txt" icon=X? style=0 [stage] node{file /r q/odd.txt g0} file{file /r q/odd.txt unknown working-tree}
selected working|section|staged|/r|
rows 14 known 14 files 12
)tree"},
      {"tree view of every kind",
       [&](ChangesPanel& p) {
         // In this view folders come before files and both are sorted by name. A folder whose only
         // content is one folder is merged with it. On the staged side a holds only b, so the row
         // is "a/b", with c below it beside a.txt and d.txt. On the other side a also holds z.txt,
         // so it stays alone and b/c merges beneath it.
         p.SetFileView("tree");
         p.applyWorkingTree({{staging, "/r", "r", everyKind()}});
       },
       R"tree(
working|section|staged|/r| "Staged (4)" icon= style=0 muted expandable expanded [unstageAll] node{section /r  staged g0}
  working|folder|staged|/r|a/b "a/b" icon= style=0 expandable expanded [unstageFolder] node{folder /r a/b staged g0}
    working|folder|staged|/r|a/b/c "c" icon= style=0 expandable expanded [unstageFolder] node{folder /r a/b/c staged g0}
      working|file|staged|/r|a/b/c/x.txt "x.txt" icon=A style=60 [unstage] node{file /r a/b/c/x.txt staged g0} file{file /r a/b/c/x.txt added staged staged}
    working|file|staged|/r|a/b/a.txt "a.txt" icon=M style=62 [unstage] node{file /r a/b/a.txt staged g0} file{file /r a/b/a.txt modified staged staged}
    working|file|staged|/r|a/b/d.txt "d.txt" icon=C style=60 [unstage] node{file /r a/b/d.txt staged g0} file{file /r a/b/d.txt copied staged staged}
  working|file|staged|/r|r2.txt "r2.txt" icon=R style=60 [unstage] node{file /r r2.txt staged g0} file{file /r r2.txt renamed staged staged}
working|section|unstaged|/r| "Changes (8)" icon= style=0 muted expandable expanded [discardAll] [stageAll] node{section /r  g0}
  working|folder|unstaged|/r|a "a" icon= style=0 expandable expanded [stageFolder] node{folder /r a g0}
    working|folder|unstaged|/r|a/b/c "b/c" icon= style=0 expandable expanded [stageFolder] node{folder /r a/b/c g0}
      working|file|unstaged|/r|a/b/c/x.txt "x.txt" icon=M style=62 [stage] node{file /r a/b/c/x.txt g0} file{file /r a/b/c/x.txt modified working-tree}
      working|file|unstaged|/r|a/b/c/y.txt "y.txt" icon=D style=61 [stage] node{file /r a/b/c/y.txt g0} file{file /r a/b/c/y.txt deleted working-tree}
    working|file|unstaged|/r|a/z.txt "z.txt" icon=U style=60 [stage] node{file /r a/z.txt g0} file{file /r a/z.txt untracked working-tree}
  working|folder|unstaged|/r|m "m" icon= style=0 expandable expanded [stageFolder] node{folder /r m g0}
    working|file|unstaged|/r|m/n.txt "n.txt" icon=UU style=63 [stage] node{file /r m/n.txt g0} file{file /r m/n.txt conflicted working-tree}
  working|folder|unstaged|/r|q "q" icon= style=0 expandable expanded [stageFolder] node{folder /r q g0}
    working|file|unstaged|/r|q/odd.txt "odd.txt" icon=X? style=0 [stage] node{file /r q/odd.txt g0} file{file /r q/odd.txt unknown working-tree}
  working|file|unstaged|/r|b.txt "b.txt" icon=M style=62 [stage] node{file /r b.txt g0} file{file /r b.txt modified working-tree}
  working|file|group|other|/r|o.txt "o.txt" icon=M style=62 [stage] node{file /r o.txt g0} file{file /r o.txt modified other}
  working|file|unstaged|/r|t.txt "t.txt" icon=T style=0 [stage] node{file /r t.txt g0} file{file /r t.txt type-changed working-tree}
selected working|section|staged|/r|
rows 20 known 20 files 12
)tree"},
      {"several repositories, one without staging, one without changes, a pull request, file icons",
       [&](ChangesPanel& p) {
         p.SetFileView("tree");
         // Gives file rows a type icon, seen as "typeicon" in the dump; folder, section and root
         // rows stay without one.
         p.SetIcons("nerd-font");
         // Added before the scan, yet its rows are expected after all the repositories, and the
         // selection stays on its root row rather than on the first row of the tree. The letters
         // M, A and D must come back as modified, added and deleted. src holds both x.go and y, so
         // it is not merged with y.
         p.AddPRGroup("PR #7: t", "u", "o", "r", "b", "h", "",
                      {git::FileStatus{"M", "src/x.go", "", false}, git::FileStatus{"A", "src/y/z.go", "", false},
                       git::FileStatus{"D", "top.go", "", false}},
                      {});
         // The three repositories get the group indexes 0, 1 and 2 in this order. The last has
         // neither a repository object nor changes: it still gets a root row with its menu, but no
         // sections.
         p.applyWorkingTree({{staging, "/r", "r", {treeChange("k/l/m.txt", scm::kModified, scm::kStaged)}},
                             {readOnly, "/s", "s",
                              {treeChange("d/e.txt", scm::kModified, scm::kStaged), treeChange("d/f.txt", scm::kAdded, scm::kWorkingTree),
                               treeChange("g.txt", scm::kDeleted, scm::kWorkingTree)}},
                             {nullptr, "/t", "t", {}}});
       },
       R"tree(
working|root|unstaged|/r| "r" icon= style=0 expandable expanded [groupMenu] node{root /r  g0}
  working|section|staged|/r| "Staged (1)" icon= style=0 muted expandable expanded [unstageAll] node{section /r  staged g0}
    working|folder|staged|/r|k/l "k/l" icon= style=0 expandable expanded [unstageFolder] node{folder /r k/l staged g0}
      working|file|staged|/r|k/l/m.txt "m.txt" icon=M style=62 typeicon [unstage] node{file /r k/l/m.txt staged g0} file{file /r k/l/m.txt modified staged staged}
working|root|unstaged|/s| "s" icon= style=0 expandable expanded [groupMenu] node{root /s  g1}
  working|section|staged|/s| "Staged (1)" icon= style=0 muted expandable expanded node{section /s  staged g1}
    working|folder|staged|/s|d "d" icon= style=0 expandable expanded node{folder /s d staged g1}
      working|file|staged|/s|d/e.txt "e.txt" icon=M style=62 typeicon node{file /s d/e.txt staged g1} file{file /s d/e.txt modified staged staged}
  working|section|unstaged|/s| "Changes (2)" icon= style=0 muted expandable expanded [discardAll] node{section /s  g1}
    working|folder|unstaged|/s|d "d" icon= style=0 expandable expanded node{folder /s d g1}
      working|file|unstaged|/s|d/f.txt "f.txt" icon=A style=60 typeicon node{file /s d/f.txt g1} file{file /s d/f.txt added working-tree}
    working|file|unstaged|/s|g.txt "g.txt" icon=D style=61 typeicon node{file /s g.txt g1} file{file /s g.txt deleted working-tree}
working|root|unstaged|/t| "t" icon= style=0 expandable expanded [groupMenu] node{root /t  g2}
working|pr-root|unstaged|pr://PR #7: t|PR #7: t "PR #7: t" icon= style=0 expandable expanded [prGroupMenu] node{pr-root pr://PR #7: t PR #7: t g0 pr}
  working|pr-folder|unstaged|pr://PR #7: t|src "src" icon= style=0 expandable expanded node{pr-folder pr://PR #7: t src g0 pr}
    working|pr-folder|unstaged|pr://PR #7: t|src/y "y" icon= style=0 expandable expanded node{pr-folder pr://PR #7: t src/y g0 pr}
      working|pr-file|unstaged|pr://PR #7: t|src/y/z.go "z.go" icon=A style=60 typeicon node{pr-file pr://PR #7: t src/y/z.go g0 pr} file{pr-file pr://PR #7: t src/y/z.go added working-tree}
    working|pr-file|unstaged|pr://PR #7: t|src/x.go "x.go" icon=M style=62 typeicon node{pr-file pr://PR #7: t src/x.go g0 pr} file{pr-file pr://PR #7: t src/x.go modified working-tree}
  working|pr-file|unstaged|pr://PR #7: t|top.go "top.go" icon=D style=61 typeicon node{pr-file pr://PR #7: t top.go g0 pr} file{pr-file pr://PR #7: t top.go deleted working-tree}
selected working|pr-root|unstaged|pr://PR #7: t|PR #7: t
rows 19 known 19 files 7
)tree"},
      {"collapsed rows stay collapsed on both sides across a new scan",
       [&](ChangesPanel& p) {
         p.SetFileView("tree");
         p.applyWorkingTree({{staging, "/r", "r", everyKind()}});
         // Collapses a on the unstaged side only. After the next scan the staged row for a is
         // expected collapsed as well, so a folder's state follows its path and not its side.
         treeRowByID(p.rows(), treeID({"working", "folder", "unstaged", "/r", "a"}))->Expanded = false;
         // Sections differ from folders here: the staged one stays collapsed while "Changes" stays
         // expanded.
         treeRowByID(p.rows(), treeID({"working", "section", "staged", "/r", ""}))->Expanded = false;
         auto next = everyKind();
         next.push_back(treeChange("a/b/new.txt", scm::kAdded, scm::kStaged));
         // Puts a file directly into a on the staged side, which breaks up the merged "a/b" row
         // into a with b beneath it. Without it there would be no staged row for a to show the
         // shared state. The two new files and this extra folder take the count from 20 rows to
         // 23.
         next.push_back(treeChange("a/w.txt", scm::kModified, scm::kStaged));
         // The second scan builds the rows anew, so the collapsed state has to be carried over
         // from the rows changed above.
         p.applyWorkingTree({{staging, "/r", "r", next}});
       },
       R"tree(
working|section|staged|/r| "Staged (6)" icon= style=0 muted expandable [unstageAll] node{section /r  staged g0}
  working|folder|staged|/r|a "a" icon= style=0 expandable [unstageFolder] node{folder /r a staged g0}
    working|folder|staged|/r|a/b "b" icon= style=0 expandable expanded [unstageFolder] node{folder /r a/b staged g0}
      working|folder|staged|/r|a/b/c "c" icon= style=0 expandable expanded [unstageFolder] node{folder /r a/b/c staged g0}
        working|file|staged|/r|a/b/c/x.txt "x.txt" icon=A style=60 [unstage] node{file /r a/b/c/x.txt staged g0} file{file /r a/b/c/x.txt added staged staged}
      working|file|staged|/r|a/b/a.txt "a.txt" icon=M style=62 [unstage] node{file /r a/b/a.txt staged g0} file{file /r a/b/a.txt modified staged staged}
      working|file|staged|/r|a/b/d.txt "d.txt" icon=C style=60 [unstage] node{file /r a/b/d.txt staged g0} file{file /r a/b/d.txt copied staged staged}
      working|file|staged|/r|a/b/new.txt "new.txt" icon=A style=60 [unstage] node{file /r a/b/new.txt staged g0} file{file /r a/b/new.txt added staged staged}
    working|file|staged|/r|a/w.txt "w.txt" icon=M style=62 [unstage] node{file /r a/w.txt staged g0} file{file /r a/w.txt modified staged staged}
  working|file|staged|/r|r2.txt "r2.txt" icon=R style=60 [unstage] node{file /r r2.txt staged g0} file{file /r r2.txt renamed staged staged}
working|section|unstaged|/r| "Changes (8)" icon= style=0 muted expandable expanded [discardAll] [stageAll] node{section /r  g0}
  working|folder|unstaged|/r|a "a" icon= style=0 expandable [stageFolder] node{folder /r a g0}
    working|folder|unstaged|/r|a/b/c "b/c" icon= style=0 expandable expanded [stageFolder] node{folder /r a/b/c g0}
      working|file|unstaged|/r|a/b/c/x.txt "x.txt" icon=M style=62 [stage] node{file /r a/b/c/x.txt g0} file{file /r a/b/c/x.txt modified working-tree}
      working|file|unstaged|/r|a/b/c/y.txt "y.txt" icon=D style=61 [stage] node{file /r a/b/c/y.txt g0} file{file /r a/b/c/y.txt deleted working-tree}
    working|file|unstaged|/r|a/z.txt "z.txt" icon=U style=60 [stage] node{file /r a/z.txt g0} file{file /r a/z.txt untracked working-tree}
  working|folder|unstaged|/r|m "m" icon= style=0 expandable expanded [stageFolder] node{folder /r m g0}
    working|file|unstaged|/r|m/n.txt "n.txt" icon=UU style=63 [stage] node{file /r m/n.txt g0} file{file /r m/n.txt conflicted working-tree}
  working|folder|unstaged|/r|q "q" icon= style=0 expandable expanded [stageFolder] node{folder /r q g0}
    working|file|unstaged|/r|q/odd.txt "odd.txt" icon=X? style=0 [stage] node{file /r q/odd.txt g0} file{file /r q/odd.txt unknown working-tree}
  working|file|unstaged|/r|b.txt "b.txt" icon=M style=62 [stage] node{file /r b.txt g0} file{file /r b.txt modified working-tree}
  working|file|group|other|/r|o.txt "o.txt" icon=M style=62 [stage] node{file /r o.txt g0} file{file /r o.txt modified other}
  working|file|unstaged|/r|t.txt "t.txt" icon=T style=0 [stage] node{file /r t.txt g0} file{file /r t.txt type-changed working-tree}
selected working|section|staged|/r|
rows 23 known 23 files 14
)tree"},
      {"a staged file stays selected on its new side",
       [&](ChangesPanel& p) {
         p.applyWorkingTree({{staging, "/r", "r", {treeChange("a.txt", scm::kModified, scm::kWorkingTree),
                                                   treeChange("b.txt", scm::kModified, scm::kWorkingTree)}}});
         // Selects the second file rather than the first, so a selection that merely fell back to
         // the top of the tree would not pass.
         p.Tree->SelectByID(treeID({"working", "file", "unstaged", "/r", "b.txt"}));
         // The side is part of the id, so the selected id no longer exists after this scan. The
         // selection must find the same path under its staged id instead of moving to a.txt, which
         // is still on the old side.
         p.applyWorkingTree({{staging, "/r", "r", {treeChange("a.txt", scm::kModified, scm::kWorkingTree),
                                                   treeChange("b.txt", scm::kModified, scm::kStaged)}}});
       },
       R"tree(
working|section|staged|/r| "Staged (1)" icon= style=0 muted expandable expanded [unstageAll] node{section /r  staged g0}
  working|file|staged|/r|b.txt "b.txt" icon=M style=62 [unstage] node{file /r b.txt staged g0} file{file /r b.txt modified staged staged}
working|section|unstaged|/r| "Changes (1)" icon= style=0 muted expandable expanded [discardAll] [stageAll] node{section /r  g0}
  working|file|unstaged|/r|a.txt "a.txt" icon=M style=62 [stage] node{file /r a.txt g0} file{file /r a.txt modified working-tree}
selected working|file|staged|/r|b.txt
rows 4 known 4 files 2
)tree"},
  };
  for (const auto& c : cases) {
    // A new panel for each case keeps the view, icons, selection and collapsed rows of one case
    // out of the next.
    auto p = NewChangesPanelWithProvider(nullptr, {});
    c.build(*p);
    // The added line break matches the one that opens each expected text. EXPECT rather than
    // ASSERT lets the remaining cases run after a difference, and the name tells which one failed.
    EXPECT_EQ("\n" + dumpTree(*p), c.want) << c.name;
  }
}

// Rows outlive a change of the groups until the next build (a pull request dropped
// before its rebuild): a look-up then finds nothing rather than another file.
TEST(ChangesTree, ALookUpAfterTheGroupsChangedFindsNothingElse) {
  auto p = NewChangesPanelWithProvider(nullptr, {});
  p->applyWorkingTree({{std::make_shared<TreeStagingRepo>(), "/r", "r",
                        {treeChange("a.txt", scm::kModified, scm::kWorkingTree),
                         treeChange("b.txt", scm::kModified, scm::kWorkingTree)}}});
  p->AddPRGroup("pr", "u", "o", "r", "b", "h", "", {git::FileStatus{"M", "x.go", "", false}}, {});
  // Both ids are taken while their rows exist and are used unchanged below, after the data behind
  // them has gone.
  const std::string b = treeID({"working", "file", "unstaged", "/r", "b.txt"});
  const std::string x = treeID({"working", "pr-file", "unstaged", "pr://pr", "x.go"});
  // Stops the test if either row is missing, since the next line dereferences a look-up and the
  // later checks would pass for the wrong reason if the ids had never resolved.
  ASSERT_TRUE(p->workFile(b) && p->workFile(x));
  EXPECT_EQ(p->workNode(x)->Kind, "pr-file");

  // Writes to the group directly instead of through a scan, so the rows are not rebuilt. c.txt now
  // sits at index 1, where b.txt was; a look-up that trusted a remembered position would answer
  // with c.txt.
  p->groups[0].Changes = {treeChange("a.txt", scm::kModified, scm::kWorkingTree),
                          treeChange("c.txt", scm::kModified, scm::kWorkingTree)};
  EXPECT_FALSE(p->workFile(b));
  EXPECT_FALSE(p->workNode(b));
  // Now the old position lies past the end of the list, so the look-up must also cope with an
  // index that is out of range.
  p->groups[0].Changes.clear();
  EXPECT_FALSE(p->workFile(b));
  // Here the whole group is gone and not just its files, so the group index held for the row is
  // out of range too.
  p->PRGroups.clear();
  EXPECT_FALSE(p->workFile(x));
  // After the rebuild the old id must still find nothing, and the count below shows that the rows
  // of the removed files and of the pull request were forgotten.
  p->buildTree();
  EXPECT_FALSE(p->workFile(b));
  EXPECT_EQ(p->workRowCount(), 1u);  // the root row of the repository, now without changes
}

}  // namespace
}  // namespace zuv::app
