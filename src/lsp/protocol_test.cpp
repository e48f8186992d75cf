/*
 * Pins both directions of the protocol records: what they look like as JSON and what comes out of
 * JSON that a server may send. One test marshals filled records and compares the exact text, so
 * key order and left-out members count; the others unmarshal literal JSON and check fields.
 * Unmarshal returns an error that is true on failure, so EXPECT_FALSE around it means the decode
 * worked. The last test goes a step further and calls TextEdits on decoded edits to check which
 * files come out and in what order.
 */
#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include "lsp/wire.h"

namespace zuv::lsp {
namespace {

TextDocumentIdentifier Doc(std::string uri) { return {std::move(uri)}; }

TEST(Protocol, WrittenRecords) {
  DidChangeTextDocumentParams change;
  change.TextDocument = {"file:///a.go", 3};
  change.ContentChanges = {{"all\ntext"}};

  CompletionParams completion;
  completion.TextDocument = Doc("file:///a.go");
  completion.Position = {1, 2};

  // Copied before Context is set, so the two wanted texts differ only by `context`: unset, it is
  // left out entirely. The empty string inside the set one writes no member either.
  CompletionParams triggered = completion;
  triggered.Context = CompletionContext{1, ""};

  CodeActionParams action;
  action.TextDocument = Doc("u");
  action.Range = {{0, 1}, {0, 2}};

  // The plain action shows that `diagnostics` is written as [] even when empty, while `only` and
  // `triggerKind` disappear at their defaults. This copy fills them in.
  CodeActionParams action_only = action;
  action_only.Context.Only = {"quickfix"};
  action_only.Context.TriggerKind = 1;
  Diagnostic d;
  d.Range = {{1, 0}, {1, 3}};
  d.Severity = 1;
  d.Message = "bad";
  // Code holds raw JSON, so a string code must bring its own quotes. Source is never set here, yet
  // it is still written as "source":"".
  d.Code = RawMessage("\"E1\"");
  action_only.Context.Diagnostics = {d};

  DocumentFormattingParams format;
  format.TextDocument = Doc("u");

  DidSaveTextDocumentParams save;
  save.TextDocument = Doc("u");

  ExecuteCommandParams exec;
  exec.Command = "go.fix";

  // Position and the context stay unset and are written as zeros and false, not left out.
  ReferenceParams refs;
  refs.TextDocument = Doc("u");

  ApplyWorkspaceEditResult refused{false, "workspace edits are not supported"};

  struct Case {
    RawMessage got;
    std::string want;
  };
  // In the raw literals \n is a backslash and an n, which is how the newline in the text must
  // appear once escaped. The last case uses ordinary literals because it needs real bytes: 0xFF is
  // not valid UTF-8, and the output must carry EF BF BD, the encoding of U+FFFD, in its place.
  Case cases[] = {
      {wire::Marshal(change),
       R"({"textDocument":{"uri":"file:///a.go","version":3},"contentChanges":[{"text":"all\ntext"}]})"},
      {wire::Marshal(completion), R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1,"character":2}})"},
      {wire::Marshal(triggered),
       R"({"textDocument":{"uri":"file:///a.go"},"position":{"line":1,"character":2},"context":{"triggerKind":1}})"},
      {wire::Marshal(action),
       R"({"textDocument":{"uri":"u"},"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"context":{"diagnostics":[]}})"},
      {wire::Marshal(action_only),
       R"({"textDocument":{"uri":"u"},"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"context":{"diagnostics":[{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":3}},"severity":1,"source":"","message":"bad","code":"E1"}],"only":["quickfix"],"triggerKind":1}})"},
      {wire::Marshal(format), R"({"textDocument":{"uri":"u"},"options":{"tabSize":0,"insertSpaces":false}})"},
      {wire::Marshal(save), R"({"textDocument":{"uri":"u"}})"},
      {wire::Marshal(exec), R"({"command":"go.fix"})"},
      {wire::Marshal(refs), R"({"textDocument":{"uri":"u"},"position":{"line":0,"character":0},"context":{"includeDeclaration":false}})"},
      {wire::Marshal(refused), R"({"applied":false,"failureReason":"workspace edits are not supported"})"},
      {wire::Marshal(DidOpenTextDocumentParams{{"u", "go", 1, "bad \xff"}}),
       "{\"textDocument\":{\"uri\":\"u\",\"languageId\":\"go\",\"version\":1,\"text\":\"bad \xEF\xBF\xBD\"}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.data, c.want);
}

// Members the record holds come back unchanged, while `unknown` and `command` are dropped. `data`
// must keep its very text, since only the server that made it knows its meaning: b stays before a,
// and 1.50 does not become 1.5.
TEST(Protocol, CompletionItemGoesBackForResolveAsItCame) {
  const std::string in =
      R"({"label":"Println","unknown":{"x":1},"kind":3,"detail":"func","insertTextFormat":2,)"
      R"("textEdit":{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},"newText":"Println"},)"
      R"("data":{"b":1,"a":[1.50]},"command":{"title":"t","command":"c"}})";
  CompletionItem item;
  ASSERT_FALSE(wire::Unmarshal(in, item));
  EXPECT_EQ(wire::Marshal(item).data,
            R"({"label":"Println","kind":3,"detail":"func","insertTextFormat":2,)"
            R"("textEdit":{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},"newText":"Println"},)"
            R"("data":{"b":1,"a":[1.50]}})");
  // Members that never arrived must not go back as zeros or empty strings.
  CompletionItem bare;
  ASSERT_FALSE(wire::Unmarshal(R"({"label":"x"})", bare));
  EXPECT_EQ(wire::Marshal(bare).data, R"({"label":"x"})");
}

TEST(Protocol, MultiFormReaders) {
  // Uses EXPECT because the ASSERT macros return from a void function and this lambda returns a
  // record. On a failed decode the input is printed and the test goes on.
  auto caps = [](std::string_view json) {
    ServerCapabilities c;
    EXPECT_FALSE(wire::Unmarshal(json, c)) << json;
    return c;
  };
  // An options object, even an empty one, means the feature is offered. False and a missing key
  // both read as not offered.
  EXPECT_TRUE(caps(R"({"documentFormattingProvider":{}})").DocumentFormattingProvider.Value);
  EXPECT_FALSE(caps(R"({"documentFormattingProvider":false})").DocumentFormattingProvider.Value);
  EXPECT_FALSE(caps(R"({})").DocumentFormattingProvider.Value);
  EXPECT_TRUE(caps(R"({"documentRangeFormattingProvider":true})").DocumentRangeFormattingProvider.Value);

  // A bare number stands for the whole record: 2 becomes Change 2 with OpenClose true. The object
  // form below gives its own values, so its false survives.
  auto sync = caps(R"({"textDocumentSync":2})").TextDocumentSync;
  ASSERT_TRUE(sync);
  EXPECT_TRUE(sync->OpenClose);
  EXPECT_EQ(sync->Change, 2);
  auto obj = caps(R"({"textDocumentSync":{"openClose":false,"change":1,"save":{}}})").TextDocumentSync;
  ASSERT_TRUE(obj);
  EXPECT_FALSE(obj->OpenClose);
  EXPECT_EQ(obj->Change, 1);
  // Accepting two forms must not hide bad input: a string fits neither, and a wrong type inside
  // the object form is an error too.
  ServerCapabilities bad;
  EXPECT_TRUE(wire::Unmarshal(R"({"textDocumentSync":"full"})", bad));
  EXPECT_TRUE(wire::Unmarshal(R"({"textDocumentSync":{"change":"x"}})", bad));

  // One array mixes both element forms. In the first, `command` is a string with `arguments`
  // beside it, and both end up inside Command; in the second, `command` is an object of its own.
  std::vector<CodeAction> actions;
  ASSERT_FALSE(wire::Unmarshal(
      R"([{"title":"Fix","command":"fix.it","arguments":[1]},{"title":"Org","kind":"source","command":{"title":"o","command":"org"},"edit":{"changes":{}}}])",
      actions));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].Title, "Fix");
  ASSERT_TRUE(actions[0].Command);
  EXPECT_EQ(actions[0].Command->CommandID, "fix.it");
  EXPECT_EQ(actions[0].Command->Arguments, std::vector<RawMessage>{RawMessage("1")});
  EXPECT_TRUE(actions[0].Kind.empty());
  EXPECT_FALSE(actions[0].Edit);
  EXPECT_EQ(actions[1].Kind, "source");
  EXPECT_EQ(actions[1].Command->CommandID, "org");
  EXPECT_TRUE(actions[1].Edit);

  // A bare string is labelled plaintext. The language and value pair keeps its text but leaves
  // Kind empty, and an array of contents is refused.
  HoverResult h;
  ASSERT_FALSE(wire::Unmarshal(R"({"contents":"plain"})", h));
  EXPECT_EQ(h.Contents.Kind, "plaintext");
  EXPECT_EQ(h.Contents.Value, "plain");
  HoverResult marked;
  ASSERT_FALSE(wire::Unmarshal(R"({"contents":{"language":"go","value":"x"}})", marked));
  EXPECT_EQ(marked.Contents.Kind, "");
  EXPECT_EQ(marked.Contents.Value, "x");
  EXPECT_TRUE(wire::Unmarshal(R"({"contents":["a","b"]})", h));
}

TEST(Protocol, WrongTypesFailAndNullsAreEmpty) {
  // Starts at 5 rather than 0 so that a skipped member can be told from a zeroed one: null leaves
  // Line at 5, while Character becomes 1. The unknown key is ignored.
  Position p{5, 5};
  EXPECT_FALSE(wire::Unmarshal(R"({"line":null,"character":1,"other":"x"})", p));
  EXPECT_EQ(p.Line, 5);
  EXPECT_EQ(p.Character, 1);
  EXPECT_TRUE(wire::Unmarshal(R"({"line":1.5})", p));
  EXPECT_TRUE(wire::Unmarshal(R"({"line":"1"})", p));
  EXPECT_TRUE(wire::Unmarshal(R"([1])", p));
  // A numeric code is kept as its raw text, so numbers and strings share one field. The missing
  // severity stays 0.
  Diagnostic d;
  ASSERT_FALSE(wire::Unmarshal(R"({"message":"m","code":42})", d));
  EXPECT_EQ(d.Code.data, "42");
  EXPECT_EQ(d.Severity, 0);
}

TEST(Protocol, WorkspaceEditTextEdits) {
  auto edits = [](std::string_view json) {
    WorkspaceEdit e;
    EXPECT_FALSE(wire::Unmarshal(json, e)) << json;
    return e.TextEdits();
  };
  // `documentChanges` wins as soon as it is present, even empty, so the edit under `changes` is
  // not used.
  auto none = edits(R"({"changes":{"file:///a":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"x"}]},"documentChanges":[]})");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // One file operation fails the whole call, although the entry before it is a plain text edit;
  // applying only part of a rename would leave the workspace half changed.
  auto ops = edits(R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":1},"edits":[]},{"kind":"rename","oldUri":"a","newUri":"b"}]})");
  ASSERT_FALSE(ops.ok());
  EXPECT_TRUE(ops.error().Is(ErrFileOperations()));
  EXPECT_EQ(ops.error().message(), "workspace edit includes file operations");

  auto sorted = edits(
      R"({"changes":{"file:///z":[{"newText":"1"}],"file:///B":[{"newText":"2"},{"newText":"3"}],"file:///a":[],"file:///b":[{"newText":"4"}]}})");
  ASSERT_TRUE(sorted.ok());
  std::vector<std::string> uris;
  for (const auto& f : *sorted) uris.push_back(f.URI);
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///B", "file:///b", "file:///z"}));
  EXPECT_EQ((*sorted)[0].Edits.size(), 2u);
  EXPECT_EQ((*sorted)[0].Edits[1].NewText, "3");

  // `documentChanges` keeps the server's order instead, z before a. A null version and a missing
  // one are both accepted.
  auto ordered = edits(
      R"({"documentChanges":[{"textDocument":{"uri":"file:///z","version":null},"edits":[{"newText":"1"}]},{"textDocument":{"uri":"file:///a"},"edits":[{"newText":"2"}]}]})");
  ASSERT_TRUE(ordered.ok());
  ASSERT_EQ(ordered->size(), 2u);
  EXPECT_EQ((*ordered)[0].URI, "file:///z");

  // An edit with neither member is a success with no files, not an error.
  WorkspaceEdit empty;
  ASSERT_TRUE(empty.TextEdits().ok());
  EXPECT_TRUE(empty.TextEdits()->empty());
}

}  // namespace
}  // namespace zuv::lsp
