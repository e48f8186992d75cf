/*
 * Checks the conversions between UTF-16 positions and rune columns, and where the lines for them
 * come from. Most of the texts hold an emoji, which is two UTF-16 units but one rune, so a column
 * passed through unconverted gives a wrong number. The free functions are called directly, while
 * the line and column lookups go through a service whose host has tabs set by hand.
 */
#include <gtest/gtest.h>

#include "app/lspsync/fake_host_testing.h"
#include "base/tempdir.h"

namespace zuv::app {
namespace {

using namespace testing;

// The code is raw JSON, so a string code needs its quotes inside the argument.
lsp::Diagnostic Diag(int64_t line, int64_t sc, int64_t ec, int64_t severity, std::string code) {
  lsp::Diagnostic d;
  d.Range = {{line, sc}, {line, ec}};
  d.Severity = severity;
  d.Message = "msg";
  d.Source = "lint";
  d.Code = jsonrpc::RawMessage(std::move(code));
  return d;
}

TEST(Convert, DiagnosticsKeepOrderFieldsAndMapColumns) {
  std::vector<std::string> lines = {"\xF0\x9F\x98\x80" "abc", "plain"};  // an emoji above U+FFFF first
  // The four differ in their code: a number, a string with an escape, nothing, and null. The third
  // also ends inside the emoji, and the last lies on a line that does not exist.
  auto out = LspToUIDiagnostics(
      {Diag(0, 4, 5, 1, "42"), Diag(1, 0, 2, 2, R"("E\u0031")"), Diag(0, 0, 2, 0, ""), Diag(7, 3, 9, 4, "null")},
      lines);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].StartCol, 3);  // UTF-16 4 = emoji (2) + "ab"
  EXPECT_EQ(out[0].EndCol, 4);
  EXPECT_EQ(out[0].Severity, ui::DiagnosticSeverity::Error);
  EXPECT_EQ(out[0].Code, "42");
  EXPECT_EQ(out[0].Source, "lint");
  EXPECT_EQ(out[0].Message, "msg");
  EXPECT_EQ(out[0].Style, 0u);
  EXPECT_EQ(out[1].Code, "E1");
  EXPECT_EQ(out[1].Severity, ui::DiagnosticSeverity::Warning);
  EXPECT_EQ(out[2].Code, "");
  EXPECT_EQ(static_cast<int>(out[2].Severity), 0);  // none sent
  EXPECT_EQ(out[2].EndCol, 1);                      // the middle of the emoji rounds down
  EXPECT_EQ(out[3].StartLine, 7);                   // beyond the lines: line kept, columns 0
  EXPECT_EQ(out[3].StartCol, 0);
  EXPECT_EQ(out[3].EndCol, 0);
  EXPECT_EQ(out[3].Code, "");
}

TEST(Convert, LinesFromTabsOrDisk) {
  base::TempDir dir("zuvlines");
  std::string closed = dir.WriteFile("c.txt", "x\r\ny\n");
  // A lone carriage return does not end a line.
  std::string lone = dir.WriteFile("r.txt", "a\rb");
  Rig rig(Servers({}), false);
  rig.host.tabs = {{dir.Join("open.txt"), "", {"unsaved"}}};
  // The disk holds other text than the tab, so the result tells which of them was read.
  dir.WriteFile("open.txt", "on disk\n");
  EXPECT_EQ(rig.svc->lspLines(dir.Join("open.txt")), std::vector<std::string>{"unsaved"});
  EXPECT_EQ(rig.svc->lspLines(closed), (std::vector<std::string>{"x", "y", ""}));
  EXPECT_EQ(rig.svc->lspLines(lone), std::vector<std::string>{"a\rb"});
  EXPECT_TRUE(rig.svc->lspLines(dir.Join("missing")).empty());

  // Rune columns to protocol columns: a, emoji, b.
  rig.host.tabs.push_back({dir.Join("e.txt"), "", {"a\xF0\x9F\x98\x80" "b"}});
  // The letter is one unit and the emoji two, so rune column 2 is unit 3.
  EXPECT_EQ(rig.svc->lspColumn(dir.Join("e.txt"), 0, 2), 3);
  // A column past the end stops at the line's length, 1 + 2 + 1 units.
  EXPECT_EQ(rig.svc->lspColumn(dir.Join("e.txt"), 0, 9), 4);
  EXPECT_EQ(rig.svc->lspColumn(dir.Join("e.txt"), 0, -1), 0);
  EXPECT_EQ(rig.svc->lspColumn(dir.Join("e.txt"), 5, 2), 0);
  // No tab has this file, so its second line is read from disk.
  EXPECT_EQ(rig.svc->lspColumn(closed, 1, 1), 1);
  EXPECT_EQ(rig.svc->lspColumn(closed, 9, 1), 0);
}

TEST(Convert, EditsAreCopiedAndSymbolsRewrittenToTheLeaves) {
  std::vector<std::string> lines = {"\xF0\x9F\x98\x80" "xy"};
  std::vector<lsp::TextEdit> edits = {{{{0, 2}, {0, 4}}, "z"}};
  auto out = runeTextEdits(lines, edits);
  // Units 2 to 4 cover "xy", which is runes 1 to 3 after the emoji.
  EXPECT_EQ(out[0].Range, (lsp::Range{{0, 1}, {0, 3}}));
  EXPECT_EQ(edits[0].Range.End.Character, 4);  // the input is left alone
  EXPECT_TRUE(runeTextEdits(lines, {}).empty());

  // Three levels of nesting show that the walk goes beyond the direct children.
  lsp::DocumentSymbol leaf;
  leaf.Range = leaf.SelectionRange = {{0, 3}, {0, 4}};
  lsp::DocumentSymbol mid;
  mid.Range = {{0, 2}, {0, 4}};
  // Differs from the full range, so mixing up the two would show.
  mid.SelectionRange = {{0, 0}, {0, 2}};
  mid.Children = {leaf};
  lsp::DocumentSymbol top;
  top.Range = top.SelectionRange = {{0, 0}, {0, 4}};
  top.Children = {mid};
  std::vector<lsp::DocumentSymbol> syms = {top};
  runeSymbols(lines, syms);
  EXPECT_EQ(syms[0].Range, (lsp::Range{{0, 0}, {0, 3}}));
  EXPECT_EQ(syms[0].Children[0].Range, (lsp::Range{{0, 1}, {0, 3}}));
  EXPECT_EQ(syms[0].Children[0].SelectionRange, (lsp::Range{{0, 0}, {0, 1}}));
  EXPECT_EQ(syms[0].Children[0].Children[0].Range, (lsp::Range{{0, 2}, {0, 3}}));
  EXPECT_EQ(syms[0].Children[0].Children[0].SelectionRange, (lsp::Range{{0, 2}, {0, 3}}));
}

}  // namespace
}  // namespace zuv::app
