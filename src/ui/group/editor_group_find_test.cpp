/*
 * Exercises searching and replacing in an editor group. SetFindSearch starts a session from
 * matches found up front, FindNext and FindPrev step through it, and ReplaceMatch, ReplaceAll and
 * replaceMatches rewrite hits. The session remembers which buffer its matches belong to and
 * searches again when the tab or the text has changed. The tests look at the highlight in the
 * shared pane as well as at the session state in find, since the two can differ.
 */
#include <gtest/gtest.h>

#include "core/undo/commands.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

// Searches the active document directly, apart from the group's session. A search that fails gives
// an empty list, so callers cannot tell it from one without hits.
std::vector<FindMatch> matchesOf(EditorGroupWidget& g, const std::string& query, SearchOptions o = {}) {
  auto r = FindInLines(g.ActiveBuffer()->Lines(), query, o);
  return r ? *r : std::vector<FindMatch>{};
}

std::pair<int, int> cursorOf(const EditorGroupWidget& g) { return {g.Editor->Cursor->Line, g.Editor->Cursor->Col}; }

std::vector<std::string> linesOf(EditorGroupWidget& g) { return g.ActiveBuffer()->Lines().Strings(); }

// Match number i sits on line i at column i, so index and cursor check each other. Going forward
// from 4 must land on 0, and going back from 0 on 4 at (4, 4).
TEST(EditorGroupFindTest, SteppingWrapsAroundAtBothEnds) {
  auto g = NewGroup();
  AddTab(*g, "a.txt", "a\n a\n  a\n   a\n    a");
  g->SetFindSearch("a", matchesOf(*g, "a"), {});
  EXPECT_EQ(g->Editor->SearchMatches.size(), 5u);
  EXPECT_EQ(g->Editor->SearchActive, 0) << "the first match is highlighted";
  EXPECT_EQ(g->find.activeMatch, -1) << "but none is current yet";
  EXPECT_EQ(g->Editor->searchByLine.IndicesOn(g->Editor->SearchMatches, 2), (std::vector<int64_t>{2}));

  g->SetSearchActive(4);
  EXPECT_EQ(g->find.activeMatch, 4);
  g->FindNext();
  EXPECT_EQ(g->Editor->SearchActive, 0);
  EXPECT_EQ(cursorOf(*g), (std::pair{0, 0}));
  g->FindPrev();
  EXPECT_EQ(g->Editor->SearchActive, 4);
  EXPECT_EQ(g->find.activeMatch, 4);
  EXPECT_EQ(cursorOf(*g), (std::pair{4, 4}));
}

TEST(EditorGroupFindTest, SteppingFollowsTheActiveDocument) {
  auto g = NewGroup();
  AddTab(*g, "a.txt", "x");
  AddTab(*g, "b.txt", "x\nxx\nx");
  g->SwitchTab(0);
  g->SetFindSearch("x", matchesOf(*g, "x"), {});
  g->SwitchTab(1);
  // The matches handed over were those of a.txt, a single one. Stepping in b.txt must search
  // again, finding one, two and one hits on its three lines, and start at index 0.
  g->FindNext();
  EXPECT_EQ(g->Editor->SearchMatches.size(), 4u);
  EXPECT_EQ(g->Editor->SearchActive, 0);
  EXPECT_EQ(g->find.matchesBuffer, g->tabs[1].Buf->Id());

  g->SwitchTab(0);
  g->FindPrev();
  EXPECT_EQ(g->Editor->SearchMatches.size(), 1u);
  EXPECT_EQ(g->Editor->SearchActive, 0);

  // Set while a content tab is active: the next text tab searches for itself.
  g->OpenPluginTab("panel", "Panel", std::make_shared<BaseWidget>());
  g->SetFindSearch("xx", {}, {});
  EXPECT_EQ(g->find.matchesBuffer, 0u);
  g->SwitchTab(1);
  g->FindNext();
  EXPECT_EQ(g->Editor->SearchMatches, (std::vector<FindMatch>{{1, 0, 2}}));
  EXPECT_EQ(cursorOf(*g), (std::pair{1, 0}));
}

TEST(EditorGroupFindTest, AnEditRecomputesKeepingTheIndex) {
  auto g = NewGroup();
  AddTab(*g, "a.txt", "x x x");
  g->SetFindSearch("x", matchesOf(*g, "x"), {});
  g->SetSearchActive(1);
  // The edit gives "x x x x" with hits at columns 0, 2, 4 and 6. Index 1 is kept although it now
  // names the x that used to be first, so the step leads to index 2 at column 4.
  g->Editor->ExecCommand(std::make_unique<undo::InsertStringCommand>(0, 0, "x "));
  g->FindNext();
  EXPECT_EQ(g->Editor->SearchMatches.size(), 4u);
  EXPECT_EQ(g->Editor->SearchActive, 2) << "stepped on from the kept index 1";
  EXPECT_EQ(cursorOf(*g), (std::pair{0, 4}));

  // An expression that no longer compiles keeps the matches in place.
  g->SetFindSearch("x(", g->Editor->SearchMatches, {false, true});
  g->Editor->ExecCommand(std::make_unique<undo::InsertStringCommand>(0, 0, "y"));
  g->FindNext();
  EXPECT_EQ(g->Editor->SearchMatches.size(), 4u);
  EXPECT_EQ(g->Editor->SearchActive, 1);
}

TEST(EditorGroupFindTest, NoMatchLeavesEverythingAlone) {
  auto g = NewGroup();
  AddTab(*g, "a.txt", "abc");
  // Column 2 is neither the start of the line nor the place of the "b" highlighted below, so an
  // unwanted step would show.
  g->Editor->Cursor->Col = 2;
  g->SetFindSearch("zzz", {}, {});
  g->FindNext();
  g->FindPrev();
  EXPECT_EQ(cursorOf(*g), (std::pair{0, 2}));
  EXPECT_EQ(g->find.activeMatch, -1);

  // Highlighting without a session never steps.
  g->SetSearch("b", {}, matchesOf(*g, "b"));
  EXPECT_EQ(g->Editor->SearchMatches.size(), 1u);
  g->FindNext();
  EXPECT_EQ(cursorOf(*g), (std::pair{0, 2}));
  g->ClearSearch();
  EXPECT_TRUE(g->Editor->SearchMatches.empty());
  EXPECT_TRUE(g->Editor->searchByLine.empty());
  EXPECT_EQ(g->Editor->SearchQuery, "");
}

TEST(EditorGroupFindTest, SteppingOpensFoldsHidingTheMatch) {
  auto g = NewGroup();
  auto& t = AddTab(*g, "a.txt", "a\n  b\n    c\n    target\n");
  t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  t.Folds->Collapse(2);
  t.Folds->Collapse(0);
  g->SetFindSearch("target", matchesOf(*g, "target"), {});
  g->FindNext();
  EXPECT_FALSE(t.Folds->ContainingFold(3));
  EXPECT_EQ(cursorOf(*g), (std::pair{3, 4}));
}

TEST(EditorGroupFindTest, ReplacingIsOneUndoStep) {
  struct Case {
    const char* name;
    std::string text, query, replacement;
    bool all;
    std::vector<std::string> want;
    // Right after the first replacement, even when all matches are replaced: "ab ab ab" with "xyz"
    // leaves the cursor at column 3, not at the end of the line.
    std::pair<int, int> cursor;
  };
  // In the last case 0xDF opens a two-byte UTF-8 sequence and 0x92 continues one. Deleting the "a"
  // before inserting "X" would join them into one character, with the insertion point at byte 1
  // inside it.
  const std::vector<Case> cases{
      {"all on one line", "ab ab ab", "ab", "xyz", true, {"xyz xyz xyz"}, {0, 3}},
      {"one, deleted", "foo bar", "bar", "", false, {"foo "}, {0, 4}},
      {"one, line break", "a-b", "-", "x\ny", false, {"ax", "yb"}, {1, 1}},
      {"all, line breaks", "a-b-c", "-", "\n", true, {"a", "b", "c"}, {1, 0}},
      {"one, between stray bytes the removal would join",
       "\xDF"
       "a\x92",
       "a",
       "X",
       false,
       {"\xDF"
        "X\x92"},
       {0, 2}},
  };
  for (const auto& c : cases) {
    auto g = NewGroup();
    AddTab(*g, "a.txt", c.text);
    const auto matches = matchesOf(*g, c.query);
    if (c.all) g->ReplaceAll(c.query, c.replacement, {});
    else g->ReplaceMatch(matches.front(), c.replacement);
    EXPECT_EQ(linesOf(*g), c.want) << c.name;
    EXPECT_EQ(cursorOf(*g), c.cursor) << c.name;
    // A single Undo has to bring back the whole text. The one-element list below is enough because
    // no case's text contains a line break.
    g->Undo();
    EXPECT_EQ(linesOf(*g), (std::vector<std::string>{c.text})) << c.name;
  }
}

// Replacing all in one pass gives the text replacing the matches one by one gives:
// plain and regular-expression hits, empty ones, several on a line, hits next to stray
// bytes and wide characters, replacements with line breaks.
TEST(EditorGroupFindTest, ReplaceAllAgreesWithReplacingEachMatch) {
  struct Case {
    std::string text, query, replacement;
    SearchOptions opts;
  };
  // Replacing "a" by "aa" shows that replacement text is not searched again. The patterns "x*" and
  // "^" match empty stretches here, so text is inserted and none removed.
  const std::vector<Case> cases{
      {"a x a\nnone\nxa\n\na", "a", "aa", {}},
      {"foo FOO fOo\nbar\nFoo", "Foo", "q", {}},
      {"foo FOO\nfoo", "foo", "", {true, false}},
      {"ab\n\nb", "x*", "-", {false, true}},
      {"one\n\nthree", "^", "> ", {false, true}},
      {"\xDF" "a\x92 a\n\xe4\xb8\xad" "a\xf0\x9f\x98\x80" "a", "a", "\xc3\xa9", {}},
      {"a-b-c\nd\ne-f", "-", "\n", {}},
      {"x1y22\n333", "[0-9]+", "<\n>", {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " in " + c.text);
    auto all = NewGroup(), each = NewGroup();
    AddTab(*all, "a.txt", c.text);
    AddTab(*each, "a.txt", c.text);
    all->ReplaceAll(c.query, c.replacement, c.opts);
    // The hits refer to the text before any replacement: in "a x a" the second is at column 4,
    // though it would stand at 5 once the first became "aa".
    each->replaceMatches(matchesOf(*each, c.query, c.opts), c.replacement);
    EXPECT_EQ(linesOf(*all), linesOf(*each));
    EXPECT_EQ(cursorOf(*all), cursorOf(*each));
    auto kept = all->HitsAfterReplaceAll(c.query, c.opts);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->vec(), matchesOf(*all, c.query, c.opts)) << "the hits left are those a search finds";
    all->Undo();
    EXPECT_EQ(linesOf(*all), buffer::SplitLines(c.text).Strings());
  }
}

// One edit of the lines from the first hit's to the last one's, the lines between
// keeping their handles; undo returns to the first hit, redo to after its replacement.
TEST(EditorGroupFindTest, ReplaceAllIsOneEditOfTheLinesWithHits) {
  auto g = NewGroup();
  auto& t = AddTab(*g, "a.txt", "top\nxa a\nnone\nab\nend");
  const buffer::Line between = t.Buf->Lines()[2], after = t.Buf->Lines()[4];
  const uint64_t v = t.Buf->Version();
  g->ReplaceAll("a", "bb", {});
  EXPECT_EQ(linesOf(*g), (std::vector<std::string>{"top", "xbb bb", "none", "bbb", "end"}));
  EXPECT_TRUE(t.Buf->Lines()[2].Same(between));
  EXPECT_TRUE(t.Buf->Lines()[4].Same(after));
  std::vector<buffer::Change> changes;
  EXPECT_TRUE(t.Buf->ChangesSince(v, [&](const buffer::Change& c) { changes.push_back(c); }));
  EXPECT_EQ(changes, (std::vector<buffer::Change>{{1, 3, 3}}));
  EXPECT_EQ(cursorOf(*g), (std::pair{1, 3}));
  // An empty list differs from no list: it says that no hits are left for this query, while no
  // list says that nothing is known for the query, options or text.
  EXPECT_EQ(g->HitsAfterReplaceAll("a", {}), std::optional<HitList>(HitList{}));
  EXPECT_FALSE(g->HitsAfterReplaceAll("b", {})) << "another query";
  EXPECT_FALSE(g->HitsAfterReplaceAll("a", {true, false})) << "other options";
  g->Undo();
  EXPECT_EQ(cursorOf(*g), (std::pair{1, 1}));
  EXPECT_FALSE(g->HitsAfterReplaceAll("a", {})) << "the text changed since";
  g->Redo();
  EXPECT_EQ(linesOf(*g)[1], "xbb bb");
  EXPECT_EQ(cursorOf(*g), (std::pair{1, 3}));
}

TEST(EditorGroupFindTest, ReplaceSkipsWhatItCannotChange) {
  auto g = NewGroup();
  auto& t = AddTab(*g, "a.txt", "abc");
  g->ReplaceMatch({5, 0, 1}, "x");  // no such line
  g->ReplaceAll("(", "x", {false, true});
  EXPECT_EQ(linesOf(*g), (std::vector<std::string>{"abc"}));

  t.ReadOnly = true;
  // ReadOnly was set on the tab directly, so the group syncs before the replacements are tried.
  g->syncTabs();
  g->ReplaceMatch({0, 0, 1}, "x");
  g->ReplaceAll("b", "x", {});
  EXPECT_EQ(linesOf(*g), (std::vector<std::string>{"abc"}));
  EXPECT_FALSE(t.Buf->Dirty);
}

}  // namespace
}  // namespace zuv::ui
