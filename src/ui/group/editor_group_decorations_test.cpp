/*
 * Checks how decorations and diagnostics from several sources are stored by path, merged and shown
 * in the tab and the pane. Small builders make the inputs, and the results are read from the tab's
 * fields, the pane's overlay and the diagnostics index. The first test covers the overlay builder
 * alone; the others go through a group and also follow edits, clearing, late opening and path
 * changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

// Sets only the line and the message, which is all these tests look at.
Diagnostic diag(int64_t line, const std::string& msg) {
  Diagnostic d;
  d.StartLine = d.EndLine = line;
  d.Message = msg;
  return d;
}

// Reduces diagnostics to their messages, in order, so lists can be compared directly.
std::vector<std::string> messages(const std::vector<Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.Message);
  return out;
}

// This helper and the two below produce the three forms decorationOverlay tells apart: no text
// flag and no note gives a background, the flag gives a span, a note text gives a note.
Decoration bg(int64_t from, int64_t to, term::Style s) { return Decoration{from, 0, to, 0, false, "", s}; }
Decoration span(int64_t l1, int64_t c1, int64_t l2, int64_t c2, term::Style s) {
  return Decoration{l1, c1, l2, c2, true, "", s};
}
Decoration note(int64_t line, const std::string& text, term::Style s) { return Decoration{line, 0, line, 0, false, text, s}; }

TEST(DecorationOverlay, BuildTable) {
  buffer::Buffer b;
  // Three lines, so valid line numbers are 0 to 2.
  b.SetText("zero\n\t  one\ntwo");
  const auto& lines = b.Lines();
  constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
  // Outside the document, or upside down: skipped; an end past it is cut.
  auto o = decorationOverlay({bg(3, 3, 1), bg(2, 1, 1), bg(-1, 0, 1), bg(1, 9, 4), bg(2, 2, 5)}, lines, 4);
  EXPECT_TRUE(o->annotate);
  EXPECT_EQ(o->LineBg, (std::map<int64_t, term::Style>{{1, 4}, {2, 5}}));
  o = decorationOverlay({span(0, 2, 2, 1, 6), span(1, 3, 1, 3, 7), span(1, 1, 9, 0, 8)}, lines, 4);
  EXPECT_EQ(o->Spans[0], (std::vector<ColSpan>{{2, kEnd, 6}}));
  EXPECT_EQ(o->Spans[1], (std::vector<ColSpan>{{0, kEnd, 6}, {1, kEnd, 8}}));
  EXPECT_EQ(o->Spans[2], (std::vector<ColSpan>{{0, 1, 6}, {0, kEnd, 8}}));
  // A tab and two spaces: 6 columns at tab size 4, and at 0 as if it were 4.
  for (int64_t tab : {4, 0}) {
    o = decorationOverlay({note(1, "hi", 9)}, lines, tab);
    ASSERT_EQ(o->NoteTexts[1].size(), 1u);
    EXPECT_EQ(o->NoteTexts[1][0].Indent, 6);
    EXPECT_EQ(o->NoteTexts[1][0].MaxWidth, 80);
    // A note must not colour its line as well.
    EXPECT_TRUE(o->LineBg.empty());
  }
}

TEST(DecorationSources, LaterSourceWinsTheBackgroundWhileBothSpansAndNotesShow) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt", "l0\nl1\nl2");
  // b publishes before a, so the results below show that the order of names decides and not the
  // order of publication.
  g->SetDecorations("plugin:b", "/w/a.txt", {bg(1, 1, 20), span(1, 0, 1, 1, 21), note(1, "from b", 22)});
  g->SetDecorations("plugin:a", "/w/a.txt", {bg(1, 1, 10), span(1, 1, 1, 2, 11), note(1, "from a", 12)});
  auto o = g->Editor->DiffOverlay;
  ASSERT_TRUE(o);
  EXPECT_EQ(o, g->tabs[0].Annotations);
  EXPECT_EQ(o->LineBg[1], 20);
  // Spans from a come first, as its name sorts first; neither replaces the other.
  EXPECT_EQ(o->Spans[1], (std::vector<ColSpan>{{1, 2, 11}, {0, 1, 21}}));
  ASSERT_EQ(o->NoteTexts[1].size(), 2u);
  EXPECT_EQ(o->NoteTexts[1][0].Text, "from a");
  EXPECT_EQ(o->parts.size(), 2u);
  // An empty list removes only that source.
  g->SetDecorations("plugin:b", "/w/a.txt", {});
  o = g->Editor->DiffOverlay;
  ASSERT_TRUE(o);
  EXPECT_EQ(o->LineBg[1], 10);
  EXPECT_EQ(o->NoteTexts[1].size(), 1u);
  // With no source left the merge gives null, and both the tab and the pane lose their overlay.
  g->ClearDecorationsSource("plugin:a");
  EXPECT_FALSE(g->Editor->DiffOverlay);
  EXPECT_FALSE(g->tabs[0].Annotations);
}

TEST(DecorationSources, DecorationsFollowEditsAndStaleSourcesAreDropped) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt", "l0\nl1\nl2\nl3");
  g->SetDecorations("plugin:a", "/w/a.txt", {bg(2, 2, 7)});
  g->SetDecorations("plugin:b", "/w/a.txt", {bg(0, 0, 8)});
  auto buf = g->tabs[0].Buf;
  for (int i = 0; i < 3; ++i) buf->InsertLine(0, "new");
  g->Editor->syncDiffOverlay();
  EXPECT_EQ(g->Editor->DiffOverlay->LineBg, (std::map<int64_t, term::Style>{{3, 8}, {5, 7}}));
  // A new publication of one source keeps the other where the edits put it.
  g->SetDecorations("plugin:b", "/w/a.txt", {bg(1, 1, 9)});
  EXPECT_EQ(g->tabs[0].Annotations->LineBg, (std::map<int64_t, term::Style>{{1, 9}, {5, 7}}));

  // A tab in the background that moves more than 64 changes on: the next publication
  // shows only what was just published.
  AddTab(*g, "/w/other.txt", "o");
  for (int i = 0; i < 70; ++i) buf->SetLine(0, "x" + std::to_string(i));
  g->SetDecorations("plugin:b", "/w/a.txt", {bg(0, 0, 3)});
  EXPECT_EQ(g->tabs[0].Annotations->LineBg, (std::map<int64_t, term::Style>{{0, 3}}));
  // The entry is erased from its source, not just hidden, so it stays away until plugin:a
  // publishes again.
  EXPECT_EQ(g->decoSources["plugin:a"].count("/w/a.txt"), 0u);
}

TEST(DecorationSources, AFileOpenedLaterShowsDecorationsAndDiagnostics) {
  base::TempDir dir;
  const std::string path = dir.Join("late.txt");
  std::ofstream(path) << "one\ntwo\n";
  auto g = NewGroup();
  std::vector<std::string> changes;
  g->OnDiagnosticsChanged = [&] { changes.push_back("changed"); };
  // No tab has this path yet; both publications wait in the source maps until OpenFile applies
  // them.
  g->SetDecorations("plugin:p", path, {bg(1, 1, 4)});
  g->SetDiagnosticsSource("lsp:x", path, {diag(0, "bad")});
  ASSERT_FALSE(g->OpenFile(path));
  EXPECT_EQ(g->Editor->DiffOverlay->LineBg, (std::map<int64_t, term::Style>{{1, 4}}));
  EXPECT_EQ(messages(g->Editor->Diagnostics), (std::vector<std::string>{"bad"}));
  EXPECT_EQ(g->Editor->diagByLine.count(0), 1u);
  // One call for the diagnostics publication; neither the decorations nor opening the file adds
  // another.
  EXPECT_EQ(changes.size(), 1u);
}

TEST(DiagnosticSources, MergeReplaceAndClear) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt", "a\nb");
  AddTab(*g, "/w/b.txt", "c");
  AddTab(*g, "/w/a.txt", "a\nb");  // a second tab of the same path
  int calls = 0;
  g->OnDiagnosticsChanged = [&] { ++calls; };
  g->SetDiagnosticsSource("lsp:one", "/w/a.txt", {diag(0, "x"), diag(1, "y")});
  g->SetDiagnosticsSource("plugin:two", "/w/a.txt", {diag(1, "y")});
  auto merged = messages(g->tabs[0].Diagnostics);
  // Sorted so the check does not depend on the order in which the sources are merged.
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<std::string>{"x", "y", "y"}));  // nothing is deduplicated
  EXPECT_TRUE(g->tabs[2].Diagnostics.empty());  // only the first tab of the path
  EXPECT_EQ(messages(g->DiagnosticsForSource("lsp:one", "/w/a.txt")), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(g->DiagnosticsByPath()["/w/a.txt"].size(), 3u);
  EXPECT_EQ(calls, 2);

  // An empty list takes back only what lsp:one said, leaving the other source's y, and still
  // counts as a change.
  g->SetDiagnosticsSource("lsp:one", "/w/a.txt", {});
  EXPECT_EQ(messages(g->tabs[0].Diagnostics), (std::vector<std::string>{"y"}));
  g->ClearDiagnosticsSource("never-published");
  // Clearing an unknown source returns before the callback, so the count stays at the 3 reached by
  // the empty publication.
  EXPECT_EQ(calls, 3);
  g->ClearDiagnosticsSource("plugin:two");
  EXPECT_TRUE(g->tabs[0].Diagnostics.empty());
  EXPECT_EQ(calls, 4);
}

TEST(DiagnosticSources, ActiveTabHandsThemToThePane) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.txt", "a\nb\nc");
  g->SetDiagnosticsSource("lsp:one", "/w/a.txt", {diag(2, "z")});
  EXPECT_EQ(messages(g->Editor->Diagnostics), (std::vector<std::string>{"z"}));
  // The index by line has to follow the list; an updated list alone would leave this lookup empty.
  EXPECT_EQ(g->Editor->diagByLine.count(2), 1u);
}

// The entry moves with its directory even though no tab is open: /w/dir/a.txt becomes
// /w/moved/a.txt.
TEST(DecorationSources, MovingAPathMovesItsDecorations) {
  auto g = NewGroup();
  g->SetDecorations("plugin:p", "/w/dir/a.txt", {bg(0, 0, 1)});
  g->movePathState("/w/dir", "/w/moved");
  EXPECT_EQ(g->decoSources["plugin:p"].count("/w/moved/a.txt"), 1u);
  EXPECT_EQ(g->decoSources["plugin:p"].count("/w/dir/a.txt"), 0u);
}

TEST(DiagnosticSources, ARenamedTabShowsTheDiagnosticsOfItsNewPath) {
  auto g = NewGroup();
  AddTab(*g, "/w/dir/a.txt", "a\nb");
  g->SetDiagnosticsSource("lsp:one", "/w/dir/a.txt", {diag(0, "old")});
  // The new path already has diagnostics before any tab carries it, so the rename has to fetch
  // them.
  g->SetDiagnosticsSource("lsp:one", "/w/moved/a.txt", {diag(1, "new")});
  ASSERT_TRUE(g->RenamePath("/w/dir", "/w/moved"));
  EXPECT_EQ(messages(g->tabs[0].Diagnostics), (std::vector<std::string>{"new"}));
  EXPECT_EQ(messages(g->Editor->Diagnostics), (std::vector<std::string>{"new"}));
  EXPECT_EQ(g->Editor->diagByLine.count(0), 0u);
  EXPECT_EQ(g->Editor->diagByLine.count(1), 1u);
}

}  // namespace
}  // namespace zuv::ui
