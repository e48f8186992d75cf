/*
 * Runs the real highlighter through the pane's interface and through the diff overlay. The first
 * test takes a shell script from factory to spans. The second builds an overlay over two versions
 * of a C file, whose sides get their highlighters as lines are asked for, and then looks inside
 * them to compare caches. Time limit, step scheduler and document factory outlive a single test,
 * so they are put back afterwards.
 */
#include "ui/syntax/syntax.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/buffer/buffer.h"
#include "highlight/shared_doc.h"
#include "ui/pane/diff_overlay.h"

namespace zuv::ui {
namespace {

using namespace std::chrono_literals;

class SyntaxAdapterTest : public ::testing::Test {
 protected:
  // A generous limit, so that the expected styles do not depend on the speed of the machine.
  void SetUp() override { highlight::SetTimeLimit(std::chrono::hours(1)); }
  void TearDown() override {
    highlight::SetTimeLimit(0ns);
    highlight::SetStepScheduler(nullptr);
  }
};

// The style of the first span covering the whole range; -1 when none does, also when the range
// straddles two spans.
term::Style StyleAt(const std::vector<SyntaxSpan>& spans, int64_t start, int64_t end) {
  for (const auto& s : spans)
    if (s.Start <= start && end <= s.End) return s.Style;
  return -1;
}

TEST_F(SyntaxAdapterTest, ThePaneContractReachesTheHighlighter) {
  buffer::Buffer b;
  b.SetLines(buffer::LineList{"#!/bin/sh", "echo \"hi\""});
  EXPECT_FALSE(NewSyntaxHighlighter("notes.unknown-extension"));
  std::shared_ptr<PaneHighlighter> h = NewSyntaxHighlighterForLines("run", b.Lines());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->LanguageID(), "shellscript");
  EXPECT_FALSE(h->Language().empty());
  h->SyncBuffer(b);
  // Columns 6 to 8 are the hi between the quotes; column 0, asked for below, lies in echo, outside
  // the string.
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 1), 6, 8), 25);
  EXPECT_EQ(h->StringAt(b, 1, 6), std::make_pair(true, true));
  EXPECT_EQ(h->StringAt(b, 1, 0), std::make_pair(false, true));
  EXPECT_EQ(StyleAt(h->HighlightLine("# note"), 0, 6), 24);
  h->Close();
  ASSERT_TRUE(NewSyntaxHighlighterForLanguage("c"));

  InstallSyntaxHighlighting();
  auto made = NewHighlighterForLines("run", b.Lines());
  SetHighlighterFactory(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->LanguageID(), "shellscript");
}

TEST_F(SyntaxAdapterTest, DiffSidesShareTokensAndFallBackOnStaleText) {
  DiffOverlay o;
  o.Syntax = std::make_shared<diffSyntax>();
  o.Syntax->New = NewDiffSide;
  auto anchor = NewSyntaxHighlighter("main.c");
  o.Syntax->oldSide.path = "main.c";
  o.Syntax->oldSide.lines = buffer::LineList{"/* a", "b */ int x;"};
  o.Syntax->newSide.path = "main.c";
  o.Syntax->newSide.lines = buffer::LineList{"int a;", "b */ int x;"};
  o.Syntax->newSide.anchor = anchor;
  o.Nums = {1, 2};
  o.NewSide = {true, true};
  auto [spans, ok] = o.syntaxAt(0, "int a;");
  ASSERT_TRUE(ok);
  EXPECT_EQ(StyleAt(spans, 0, 3), 45);
  // The text passed in no longer equals the side's line, so its spans would not fit and the second
  // value is false.
  EXPECT_FALSE(o.syntaxAt(0, "int a; // edited").second);
  // The same text on the two sides, each in its own file's state.
  EXPECT_EQ(StyleAt(o.syntaxAt(1, "b */ int x;").first, 5, 8), 45);
  auto [old, okOld] = o.deletedSyntax(2, "b */ int x;");
  ASSERT_TRUE(okOld);
  EXPECT_EQ(StyleAt(old, 0, 4), 24);

  auto& oldHl = dynamic_cast<SyntaxHighlighter&>(*o.Syntax->oldSide.hl).get();
  auto& newHl = dynamic_cast<SyntaxHighlighter&>(*o.Syntax->newSide.hl).get();
  EXPECT_EQ(dynamic_cast<highlight::sharedDoc&>(oldHl.document()).cache(),
            dynamic_cast<highlight::sharedDoc&>(newHl.document()).cache());
  // The new side was made first (no peer yet): it took the anchor's single-line cache,
  // and the old side took the new side's.
  EXPECT_EQ(&anchor->get().singleLinesForTesting(), &newHl.singleLinesForTesting());
  EXPECT_EQ(&oldHl.singleLinesForTesting(), &newHl.singleLinesForTesting());

  // No line is computed synchronously on a side: with a scheduler set, a line far
  // from the known states is deferred.
  highlight::SetStepScheduler([] {});
  o.Syntax->oldSide.lines = buffer::LineList(std::vector<buffer::Line>(300, buffer::Line("int y;")));
  o.Syntax->oldSide.hl->HighlightLineAt(o.Syntax->oldSide.lines, 299);
  EXPECT_TRUE(oldHl.stepping());
  // Runs the deferred work to its end before teardown removes the scheduler.
  while (highlight::Step(4ms)) {
  }
}

}  // namespace
}  // namespace zuv::ui
