/*
 * Feeds literal reply texts to the result parsers and checks the records or the exact error
 * message that comes back. The inputs cover alternative shapes of one answer, null, a missing
 * result and wrong types, since the parsers differ in which of these they accept. Where an answer
 * has two shapes, the expected message also fixes which of the two decode attempts gets reported.
 * The tests share only the small helper that wraps a text as a raw message.
 */
#include "lsp/results.h"

#include <gtest/gtest.h>

namespace zuv::lsp {
namespace {

// The text is taken as JSON already, not as a string to encode: a JSON string needs its own
// quotes, as in R(R"("x")"), where the outer R is this function and the inner one marks a raw
// literal.
RawMessage R(std::string s) { return RawMessage(std::move(s)); }

TEST(Results, Completion) {
  auto null_items = ParseCompletionResult(R("null"));
  ASSERT_TRUE(null_items.ok());
  EXPECT_TRUE(null_items->empty());
  auto list = ParseCompletionResult(R(R"({"isIncomplete":true,"items":[{"label":"a"},{"label":"b"}]})"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 2u);
  auto array = ParseCompletionResult(R(R"([{"label":"c"}])"));
  ASSERT_TRUE(array.ok());
  ASSERT_EQ(array->size(), 1u);
  EXPECT_EQ((*array)[0].Label, "c");
  // A string fits neither shape. The message says "as object", which is the error of the list
  // attempt; the array attempt would have said "as array".
  auto bad = ParseCompletionResult(R(R"("x")"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "parse completion result: cannot read string as object");
  // A missing result is not the same as null here: null gives no items, an empty text is an error.
  EXPECT_FALSE(ParseCompletionResult(RawMessage()).ok());
}

TEST(Results, Locations) {
  // The object fails as an array and is then read as one location, giving a list of one.
  auto one = ParseLocations("textDocument/definition", R(R"({"uri":"file:///a","range":{"start":{"line":3,"character":1},"end":{"line":3,"character":2}}})"));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].Range.Start.Line, 3);
  auto many = ParseLocations("textDocument/definition", R(R"([{"uri":"a"},{"uri":"b"}])"));
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(many->size(), 2u);
  // Null must give no locations at all, not one blank location.
  auto none = ParseLocations("textDocument/definition", R("null"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Links carry neither key: they read as empty locations.
  auto links = ParseLocations("textDocument/definition", R(R"([{"targetUri":"x"}])"));
  ASSERT_TRUE(links.ok());
  EXPECT_EQ((*links)[0].URI, "");
  // The method name passed in appears in the message, so errors from the different location
  // requests can be told apart.
  auto bad = ParseLocations("textDocument/typeDefinition", R("3"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "parse textDocument/typeDefinition result: cannot read number as array");
}

TEST(Results, DocumentSymbols) {
  auto flat = ParseDocumentSymbols(R(
      R"([{"name":"b","kind":12,"location":{"uri":"u","range":{"start":{"line":5,"character":0},"end":{"line":6,"character":1}}},"containerName":"x"},)"
      R"({"name":"a","kind":13,"location":{"uri":"u","range":{"start":{"line":1,"character":4},"end":{"line":1,"character":9}}}},)"
      R"({"name":"c","kind":13,"location":{"uri":"u","range":{"start":{"line":1,"character":4},"end":{"line":2,"character":0}}}}])"));
  ASSERT_TRUE(flat.ok()) << flat.error().message();
  ASSERT_EQ(flat->size(), 3u);
  EXPECT_EQ((*flat)[0].Name, "a");
  EXPECT_EQ((*flat)[1].Name, "c");  // stable for equal starts
  EXPECT_EQ((*flat)[2].Name, "b");
  EXPECT_EQ((*flat)[2].SelectionRange, (*flat)[2].Range);
  EXPECT_EQ((*flat)[2].Range.End, (Position{6, 1}));

  auto tree = ParseDocumentSymbols(
      R(R"([{"name":"z","kind":5,"range":{"start":{"line":9,"character":0},"end":{"line":9,"character":0}},"children":[{"name":"m","kind":6,"children":[{"name":"deep"}]}]},{"name":"a","kind":12}])"));
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ((*tree)[0].Name, "z");  // the server's order
  EXPECT_EQ((*tree)[0].Children[0].Children[0].Name, "deep");

  // Here an empty text counts as no symbols, unlike in the completion parser.
  for (const char* nothing : {"", "null", "[]"}) {
    auto n = ParseDocumentSymbols(R(nothing));
    ASSERT_TRUE(n.ok()) << nothing;
    EXPECT_TRUE(n->empty());
  }
  auto bad = ParseDocumentSymbols(R("[1]"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "parse documentSymbol result: cannot read number as object");
}

TEST(Results, DiagnosticReport) {
  auto full = ParseDiagnosticReport(R(R"({"kind":"full","items":[{"message":"m"}]})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->first.size(), 1u);
  EXPECT_TRUE(full->second);
  auto same = ParseDiagnosticReport(R(R"({"kind":"unchanged","resultId":"1"})"));
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->second);
  // Null decodes into a report with an empty kind, so it is the kind check that fails, and the
  // message lacks the "parse diagnostic result" prefix.
  auto null_report = ParseDiagnosticReport(R("null"));
  ASSERT_FALSE(null_report.ok());
  EXPECT_EQ(null_report.error().message(), "unknown diagnostic report kind \"\"");
  // The \n in the raw literal is a JSON escape that decodes to a real newline. Quoting turns it
  // back into a backslash and an n, which keeps the message on one line.
  auto odd = ParseDiagnosticReport(R(R"({"kind":"partial\n"})"));
  EXPECT_EQ(odd.error().message(), "unknown diagnostic report kind \"partial\\n\"");
  EXPECT_EQ(ParseDiagnosticReport(R("[]")).error().message(), "parse diagnostic result: cannot read array as object");
}

TEST(Results, OthersTreatNullAsNothing) {
  auto hover = ParseHover(R("null"));
  ASSERT_TRUE(hover.ok());
  EXPECT_FALSE(*hover);
  auto hover_array = ParseHover(R(R"({"contents":["a"]})"));
  ASSERT_FALSE(hover_array.ok());
  // rfind with position 0 only tests how the message starts, leaving the decoder's own wording
  // open.
  EXPECT_EQ(hover_array.error().message().rfind("parse hover result: ", 0), 0u);
  auto actions = ParseCodeActions(RawMessage());
  ASSERT_TRUE(actions.ok());
  EXPECT_TRUE(actions->empty());
  auto edits = ParseTextEdits("rangeFormatting", R(R"({})"));
  ASSERT_FALSE(edits.ok());
  EXPECT_EQ(edits.error().message(), "parse rangeFormatting result: cannot read object as array");
  // An edit that names a file but changes nothing is still an answer, so the optional is set.
  auto rename = ParseRename(R(R"({"changes":{"file:///a":[]}})"));
  ASSERT_TRUE(rename.ok());
  ASSERT_TRUE(*rename);
  // A null resolve result succeeds with a blank item, so callers cannot count on a label being
  // there.
  auto resolved = ParseResolveResult(R("null"));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->Label, "");
  auto init = ParseInitializeResult(R(R"({"capabilities":{"completionProvider":{"triggerCharacters":["."]}}})"));
  ASSERT_TRUE(init.ok());
  ASSERT_TRUE(init->Capabilities.CompletionProvider);
  EXPECT_EQ(init->Capabilities.CompletionProvider->TriggerCharacters, std::vector<std::string>{"."});
  // An array is refused with the decoder's error, under the name of the answer.
  EXPECT_EQ(ParseInitializeResult(R("[]")).error().message(), "parse initialize result: cannot read array as object");
}

}  // namespace
}  // namespace zuv::lsp
