/*
 * Checks the pure functions behind code actions on hand-built values, with no editor or server
 * involved. Small builders make the ranges and edits, the shared action helper wraps an edit or a
 * command under a title, and the results are compared by value or by title. Those titles say what
 * each action carries, so a failed list comparison names the action that was wrongly kept or
 * dropped.
 */
#include "app/lspfeatures/code_actions.h"

#include <gtest/gtest.h>

#include "app/lspfeatures/testing_features_test.h"

namespace zuv::app {
namespace {

using testing::action;

lsp::Range R(int64_t sl, int64_t sc, int64_t el, int64_t ec) { return {{sl, sc}, {el, ec}}; }

TEST(CodeActionRanges, HalfOpenIntersection) {
  const lsp::Range diag = R(1, 4, 1, 8);
  struct Case {
    const char* what;
    lsp::Range a, b;
    bool meet;
  } cases[] = {
      {"cursor at the diagnostic's end", R(1, 8, 1, 8), diag, false},
      {"cursor on its first character", R(1, 4, 1, 4), diag, true},
      {"cursor just before it", R(1, 3, 1, 3), diag, false},
      {"selection touching only its end", R(1, 8, 1, 12), diag, false},
      {"selection ending at its start", R(0, 0, 1, 4), diag, false},
      {"selection overlapping by one character", R(1, 7, 1, 12), diag, true},
      {"selection over lines", R(0, 9, 2, 0), diag, true},
      {"empty diagnostic inside a selection", R(1, 0, 1, 9), R(1, 5, 1, 5), true},
      {"empty diagnostic at a selection's end", R(1, 0, 1, 5), R(1, 5, 1, 5), false},
      {"empty diagnostic under a bare cursor", R(1, 5, 1, 5), R(1, 5, 1, 5), false},
      {"character beats line", R(2, 0, 2, 1), R(1, 9, 3, 0), true},
  };
  // Intersection must not depend on argument order, so each pair is asked both ways.
  for (const auto& c : cases) {
    EXPECT_EQ(lspRangesIntersect(c.a, c.b), c.meet) << c.what;
    EXPECT_EQ(lspRangesIntersect(c.b, c.a), c.meet) << c.what << " (swapped)";
  }
}

lsp::WorkspaceEdit edits() {
  lsp::WorkspaceEdit e;
  e.Changes["file:///w/a.c"] = {{{{0, 0}, {0, 1}}, "x"}};
  return e;
}

// Fills only DocumentChanges and leaves Changes empty, which is how the tests below tell this edit
// from the one edits() builds.
lsp::WorkspaceEdit deletesAFile() {
  lsp::WorkspaceEdit e;
  lsp::DocumentChange d;
  d.Kind = "delete";
  e.DocumentChanges = std::vector<lsp::DocumentChange>{d};
  return e;
}

std::vector<std::string> titles(const std::vector<lsp::CodeAction>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.Title);
  return out;
}

// An edit that is present but empty counts for nothing, so the last action is listed for its
// command alone.
TEST(CodeActionLists, OnlyActionsThatDoSomethingAreListed) {
  const std::vector<lsp::CodeAction> answer = {
      action("empty edit", lsp::WorkspaceEdit{}),
      action("nothing", std::nullopt),
      action("unnamed command", std::nullopt, ""),
      action("deletes a file", deletesAFile()),
      action("edits", edits()),
      action("command", std::nullopt, "clangd.applyTweak"),
      action("empty edit and command", lsp::WorkspaceEdit{}, "x"),
  };
  EXPECT_EQ(titles(applicableCodeActions(answer)),
            (std::vector<std::string>{"deletes a file", "edits", "command", "empty edit and command"}));
}

TEST(CodeActionLists, ASourceActionTakesTheFirstEditThatTouchesAFile) {
  // The file operation stands before the real edit on purpose: taking the first edit that isn't
  // empty would pick the wrong one.
  auto picked = pickCodeActionEdit({action("empty", lsp::WorkspaceEdit{}), action("file op", deletesAFile()),
                                    action("real", edits())});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Changes.size(), 1u);
  picked = pickCodeActionEdit({action("empty", lsp::WorkspaceEdit{}), action("file op", deletesAFile())});
  ASSERT_TRUE(picked) << "a refused edit is still chosen, so applying it can say why";
  EXPECT_TRUE(picked->DocumentChanges);
  // A command is no substitute for an edit here, although the list above keeps such an action.
  EXPECT_FALSE(pickCodeActionEdit({action("empty", lsp::WorkspaceEdit{}), action("command", std::nullopt, "c")}));
}

TEST(CodeActionLists, DiagnosticCodesKeepTheirJsonKind) {
  EXPECT_EQ(lspDiagnosticCode("").data, "");
  EXPECT_EQ(lspDiagnosticCode("42").data, "42");
  EXPECT_EQ(lspDiagnosticCode("-3").data, "-3");
  EXPECT_EQ(lspDiagnosticCode("unused-var").data, "\"unused-var\"");
  // A leading digit isn't enough: the whole text must be a number to go out unquoted.
  EXPECT_EQ(lspDiagnosticCode("4x").data, "\"4x\"");
}

}  // namespace
}  // namespace zuv::app
