/*
 * Maps the protocol records to JSON. Each BindFields overload ties key names to the members of one
 * record, and that single table serves reading, writing and the test for a zero value. Records
 * that arrive in more than one JSON shape also have a JSONCodec, which looks at the kind of the
 * value first and then falls back to the table. At the end, a workspace edit in either of its two
 * forms is flattened into a list of text edits per file.
 */
#include "lsp/protocol.h"

#include "lsp/wire.h"

namespace zuv::lsp {

using jsonrpc::json::Kind;
using wire::Omit;
// A key added with this is left out of the written JSON when its value is empty, zero or absent. A
// key added without it is written whatever its value, which matters where the protocol requires
// the key.
constexpr Omit kOmit = Omit::kOmitEmpty;

// The table refers to the members of v and does not copy them, since decoding fills the record
// through it; v must outlive f. A key that has no Add here is neither read nor written.
void BindFields(wire::Fields& f, Position& v) { f.Add("line", v.Line).Add("character", v.Character); }
void BindFields(wire::Fields& f, Range& v) { f.Add("start", v.Start).Add("end", v.End); }
void BindFields(wire::Fields& f, Location& v) { f.Add("uri", v.URI).Add("range", v.Range); }
void BindFields(wire::Fields& f, TextEdit& v) { f.Add("range", v.Range).Add("newText", v.NewText); }
void BindFields(wire::Fields& f, TextDocumentIdentifier& v) { f.Add("uri", v.URI); }
void BindFields(wire::Fields& f, VersionedTextDocumentIdentifier& v) {
  f.Add("uri", v.URI).Add("version", v.Version);
}
void BindFields(wire::Fields& f, TextDocumentItem& v) {
  f.Add("uri", v.URI).Add("languageId", v.LanguageID).Add("version", v.Version).Add("text", v.Text);
}
void BindFields(wire::Fields& f, Command& v) {
  f.Add("title", v.Title).Add("command", v.CommandID).Add("arguments", v.Arguments, kOmit);
}
// With no range key, the LSP takes the text as the whole new content of the document, so each
// change event replaces everything.
void BindFields(wire::Fields& f, TextDocumentContentChangeEvent& v) { f.Add("text", v.Text); }
void BindFields(wire::Fields& f, DidOpenTextDocumentParams& v) { f.Add("textDocument", v.TextDocument); }
void BindFields(wire::Fields& f, DidChangeTextDocumentParams& v) {
  f.Add("textDocument", v.TextDocument).Add("contentChanges", v.ContentChanges);
}
// Because empty text is left out, saving an empty document looks the same as a save sent without
// text.
void BindFields(wire::Fields& f, DidSaveTextDocumentParams& v) {
  f.Add("textDocument", v.TextDocument).Add("text", v.Text, kOmit);
}
void BindFields(wire::Fields& f, DidCloseTextDocumentParams& v) { f.Add("textDocument", v.TextDocument); }
void BindFields(wire::Fields& f, DocumentSymbolParams& v) { f.Add("textDocument", v.TextDocument); }
void BindFields(wire::Fields& f, DocumentDiagnosticParams& v) {
  f.Add("textDocument", v.TextDocument).Add("identifier", v.Identifier, kOmit);
}
void BindFields(wire::Fields& f, TextDocumentPositionParams& v) {
  f.Add("textDocument", v.TextDocument).Add("position", v.Position);
}
void BindFields(wire::Fields& f, SignatureHelpParams& v) {
  f.Add("textDocument", v.TextDocument).Add("position", v.Position);
}
void BindFields(wire::Fields& f, CompletionContext& v) {
  f.Add("triggerKind", v.TriggerKind).Add("triggerCharacter", v.TriggerCharacter, kOmit);
}
void BindFields(wire::Fields& f, CompletionParams& v) {
  f.Add("textDocument", v.TextDocument).Add("position", v.Position).Add("context", v.Context, kOmit);
}
// Written even when false: the protocol requires this key, so it must not get kOmit.
void BindFields(wire::Fields& f, ReferenceContext& v) { f.Add("includeDeclaration", v.IncludeDeclaration); }
void BindFields(wire::Fields& f, ReferenceParams& v) {
  f.Add("textDocument", v.TextDocument).Add("position", v.Position).Add("context", v.Context);
}
void BindFields(wire::Fields& f, RenameParams& v) {
  f.Add("textDocument", v.TextDocument).Add("position", v.Position).Add("newName", v.NewName);
}
// Used in both directions: read from the server and written back inside CodeActionContext. The
// code stays raw JSON, so a number goes back as a number and a string as a string.
void BindFields(wire::Fields& f, Diagnostic& v) {
  f.Add("range", v.Range)
      .Add("severity", v.Severity)
      .Add("source", v.Source)
      .Add("message", v.Message)
      .Add("code", v.Code, kOmit);
}
// The diagnostics key is required by the protocol, so an empty list is still written, while the
// other two keys disappear when unset.
void BindFields(wire::Fields& f, CodeActionContext& v) {
  f.Add("diagnostics", v.Diagnostics).Add("only", v.Only, kOmit).Add("triggerKind", v.TriggerKind, kOmit);
}
void BindFields(wire::Fields& f, CodeActionParams& v) {
  f.Add("textDocument", v.TextDocument).Add("range", v.Range).Add("context", v.Context);
}
void BindFields(wire::Fields& f, FormattingOptions& v) {
  f.Add("tabSize", v.TabSize).Add("insertSpaces", v.InsertSpaces);
}
void BindFields(wire::Fields& f, DocumentFormattingParams& v) {
  f.Add("textDocument", v.TextDocument).Add("options", v.Options);
}
void BindFields(wire::Fields& f, DocumentRangeFormattingParams& v) {
  f.Add("textDocument", v.TextDocument).Add("range", v.Range).Add("options", v.Options);
}
void BindFields(wire::Fields& f, ExecuteCommandParams& v) {
  f.Add("command", v.Command).Add("arguments", v.Arguments, kOmit);
}

void BindFields(wire::Fields& f, CompletionItemResolveSupport& v) { f.Add("properties", v.Properties); }
void BindFields(wire::Fields& f, CompletionItemClientCapabilities& v) {
  f.Add("snippetSupport", v.SnippetSupport).Add("resolveSupport", v.ResolveSupport, kOmit);
}
void BindFields(wire::Fields& f, CompletionClientCapabilities& v) {
  f.Add("completionItem", v.CompletionItem, kOmit);
}
// A false flag is left out, which a server reads the same way as an explicit false: not supported.
void BindFields(wire::Fields& f, PublishDiagnosticsClientCapabilities& v) {
  f.Add("relatedInformation", v.RelatedInformation, kOmit);
}
void BindFields(wire::Fields& f, DocumentSymbolClientCapabilities& v) {
  f.Add("hierarchicalDocumentSymbolSupport", v.HierarchicalDocumentSymbolSupport, kOmit);
}
void BindFields(wire::Fields& f, CodeActionKindCapabilities& v) { f.Add("valueSet", v.ValueSet); }
void BindFields(wire::Fields& f, CodeActionLiteralSupport& v) { f.Add("codeActionKind", v.CodeActionKind); }
void BindFields(wire::Fields& f, CodeActionClientCapabilities& v) {
  f.Add("codeActionLiteralSupport", v.CodeActionLiteralSupport, kOmit);
}
// Unlike the flags above, both keys are written even when false.
void BindFields(wire::Fields& f, DiagnosticClientCapabilities& v) {
  f.Add("dynamicRegistration", v.DynamicRegistration).Add("relatedDocumentSupport", v.RelatedDocumentSupport);
}
// Each section is optional, so a feature the client does not fill in is missing from the JSON
// altogether.
void BindFields(wire::Fields& f, TextDocumentClientCapabilities& v) {
  f.Add("completion", v.Completion, kOmit)
      .Add("publishDiagnostics", v.PublishDiagnostics, kOmit)
      .Add("documentSymbol", v.DocumentSymbol, kOmit)
      .Add("codeAction", v.CodeAction, kOmit)
      .Add("diagnostic", v.Diagnostic, kOmit);
}
void BindFields(wire::Fields& f, ExecuteCommandClientCapabilities& v) {
  f.Add("dynamicRegistration", v.DynamicRegistration, kOmit);
}
void BindFields(wire::Fields& f, DiagnosticWorkspaceClientCapabilities& v) {
  f.Add("refreshSupport", v.RefreshSupport);
}
void BindFields(wire::Fields& f, WorkspaceClientCapabilities& v) {
  f.Add("applyEdit", v.ApplyEdit, kOmit)
      .Add("executeCommand", v.ExecuteCommand, kOmit)
      .Add("diagnostics", v.Diagnostics, kOmit);
}
void BindFields(wire::Fields& f, ClientCapabilities& v) {
  f.Add("textDocument", v.TextDocument, kOmit).Add("workspace", v.Workspace, kOmit);
}
void BindFields(wire::Fields& f, InitializeParams& v) {
  f.Add("processId", v.ProcessID).Add("rootUri", v.RootURI).Add("capabilities", v.Capabilities);
}

void BindFields(wire::Fields& f, CompletionOptions& v) { f.Add("triggerCharacters", v.TriggerCharacters, kOmit); }
void BindFields(wire::Fields& f, SignatureHelpOptions& v) {
  f.Add("triggerCharacters", v.TriggerCharacters, kOmit).Add("retriggerCharacters", v.RetriggerCharacters, kOmit);
}
// The object form, used for all writing. The integer form is handled in JSONCodec below and never
// reaches this table.
void BindFields(wire::Fields& f, TextDocumentSyncOptions& v) { f.Add("openClose", v.OpenClose).Add("change", v.Change); }
void BindFields(wire::Fields& f, DiagnosticOptions& v) {
  f.Add("identifier", v.Identifier, kOmit)
      .Add("interFileDependencies", v.InterFileDependencies)
      .Add("workspaceDiagnostics", v.WorkspaceDiagnostics);
}
// For the optional members, absent means the server does not offer the feature. The two formatting
// members need no optional, since a missing key leaves them at false.
void BindFields(wire::Fields& f, ServerCapabilities& v) {
  f.Add("completionProvider", v.CompletionProvider, kOmit)
      .Add("signatureHelpProvider", v.SignatureHelpProvider, kOmit)
      .Add("textDocumentSync", v.TextDocumentSync, kOmit)
      .Add("documentFormattingProvider", v.DocumentFormattingProvider, kOmit)
      .Add("documentRangeFormattingProvider", v.DocumentRangeFormattingProvider, kOmit)
      .Add("diagnosticProvider", v.DiagnosticProvider, kOmit);
}
void BindFields(wire::Fields& f, InitializeResult& v) { f.Add("capabilities", v.Capabilities); }

void BindFields(wire::Fields& f, PublishDiagnosticsParams& v) {
  f.Add("uri", v.URI).Add("diagnostics", v.Diagnostics);
}
// In the LSP an "unchanged" report carries no items, so check Kind before taking empty Items to
// mean that the file has no diagnostics.
void BindFields(wire::Fields& f, DocumentDiagnosticReport& v) { f.Add("kind", v.Kind).Add("items", v.Items); }
// There is no key that names the kind of edit; the reader tells by which ranges are set. They are
// optional because a range of all zeros is a real position, the start of the file.
void BindFields(wire::Fields& f, CompletionTextEdit& v) {
  f.Add("range", v.Range, kOmit).Add("insert", v.Insert, kOmit).Add("replace", v.Replace, kOmit).Add("newText", v.NewText);
}
// Only the label is always written. If an item goes back to the server, the members it never set
// stay out instead of appearing as kind 0 or an empty string, and data goes back as raw JSON.
void BindFields(wire::Fields& f, CompletionItem& v) {
  f.Add("label", v.Label)
      .Add("kind", v.Kind, kOmit)
      .Add("detail", v.Detail, kOmit)
      .Add("insertText", v.InsertText, kOmit)
      .Add("insertTextFormat", v.InsertTextFormat, kOmit)
      .Add("filterText", v.FilterText, kOmit)
      .Add("sortText", v.SortText, kOmit)
      .Add("textEdit", v.TextEdit, kOmit)
      .Add("additionalTextEdits", v.AdditionalTextEdits, kOmit)
      .Add("data", v.Data, kOmit);
}
void BindFields(wire::Fields& f, CompletionList& v) { f.Add("isIncomplete", v.IsIncomplete).Add("items", v.Items); }
void BindFields(wire::Fields& f, MarkupContent& v) { f.Add("kind", v.Kind).Add("value", v.Value); }
void BindFields(wire::Fields& f, ParameterInformation& v) { f.Add("label", v.Label); }
void BindFields(wire::Fields& f, SignatureInformation& v) {
  f.Add("label", v.Label).Add("documentation", v.Documentation, kOmit).Add("parameters", v.Parameters, kOmit);
}
// Indexes the server leaves out stay 0 in a fresh record, which selects the first signature and
// its first parameter.
void BindFields(wire::Fields& f, SignatureHelp& v) {
  f.Add("signatures", v.Signatures).Add("activeSignature", v.ActiveSignature).Add("activeParameter", v.ActiveParameter);
}
void BindFields(wire::Fields& f, HoverResult& v) { f.Add("contents", v.Contents).Add("range", v.Range, kOmit); }
// Recursive: the children are records of this same type and use this table again at each level.
void BindFields(wire::Fields& f, DocumentSymbol& v) {
  f.Add("name", v.Name)
      .Add("detail", v.Detail, kOmit)
      .Add("kind", v.Kind)
      .Add("range", v.Range)
      .Add("selectionRange", v.SelectionRange)
      .Add("children", v.Children, kOmit);
}
void BindFields(wire::Fields& f, SymbolInformation& v) {
  f.Add("name", v.Name).Add("kind", v.Kind).Add("location", v.Location).Add("containerName", v.ContainerName);
}
void BindFields(wire::Fields& f, CodeAction& v) {
  f.Add("title", v.Title)
      .Add("kind", v.Kind, kOmit)
      .Add("edit", v.Edit, kOmit)
      .Add("command", v.Command, kOmit)
      .Add("data", v.Data, kOmit)
      .Add("diagnostics", v.Diagnostics, kOmit);
}
// A text document edit has no kind key. File operations such as create or rename do have one, and
// TextEdits relies on that to refuse them.
void BindFields(wire::Fields& f, DocumentChange& v) {
  f.Add("kind", v.Kind, kOmit).Add("textDocument", v.TextDocument).Add("edits", v.Edits);
}
void BindFields(wire::Fields& f, WorkspaceEdit& v) {
  f.Add("changes", v.Changes, kOmit).Add("documentChanges", v.DocumentChanges, kOmit);
}
void BindFields(wire::Fields& f, ApplyWorkspaceEditParams& v) { f.Add("label", v.Label).Add("edit", v.Edit); }
// applied is written even when false, since false is itself the answer; the reason appears only
// when there is one.
void BindFields(wire::Fields& f, ApplyWorkspaceEditResult& v) {
  f.Add("applied", v.Applied).Add("failureReason", v.FailureReason, kOmit);
}
void BindFields(wire::Fields& f, ConfigurationItem& v) { f.Add("scopeUri", v.ScopeURI).Add("section", v.Section); }
void BindFields(wire::Fields& f, ConfigurationParams& v) { f.Add("items", v.Items); }

// ---- Records with more than one JSON form ----

namespace {

// Goes straight to the field table without the record's JSONCodec. The codecs below call it once
// they have settled that the value has the plain object form.
template <class T>
base::Error DecodeFields(T& obj, wire::View v) {
  wire::Fields f;
  BindFields(f, obj);
  return wire::DecodeRecord(f, v);
}

// The cast is needed because BindFields takes a mutable reference so that one table can serve both
// directions. It is sound only as long as encoding just reads through the table.
template <class T>
void EncodeFields(const T& obj, wire::Writer& w) {
  wire::Fields f;
  BindFields(f, const_cast<T&>(obj));
  wire::EncodeRecord(f, w);
}

// Gives the codecs their zero test from the same table, with the same read-only condition on the
// cast as in EncodeFields.
template <class T>
bool FieldsZero(const T& obj) {
  wire::Fields f;
  BindFields(f, const_cast<T&>(obj));
  return wire::RecordIsZero(f);
}

}  // namespace

// The codec's three functions read, write and test for zero. It is a static local, so the returned
// pointer stays valid and every call gives the same one.
const wire::Codec* BoolOrObject::JSONCodec() {
  static const wire::Codec c{
      [](void* o, wire::View v) -> base::Error {
        auto& b = *static_cast<BoolOrObject*>(o);
        // Null leaves the value as it was, which in a fresh record is false: the capability is not
        // offered.
        if (v.IsNull()) return {};
        // Only a literal false gives false. An options object counts as true even when empty, so
        // {} reads as true, and its contents are dropped; writing gives back a plain true.
        if (v.kind() == Kind::kTrue || v.kind() == Kind::kFalse)
          b.Value = v.kind() == Kind::kTrue;
        else
          b.Value = true;
        return {};
      },
      [](const void* o, wire::Writer& w) { w.Bool(static_cast<const BoolOrObject*>(o)->Value); },
      [](const void* o) { return !static_cast<const BoolOrObject*>(o)->Value; },
  };
  return &c;
}

// Accepts both protocol forms and always writes the object. The number 2 becomes OpenClose true
// and Change 2; {"openClose":true,"change":1} goes through the table; a string is a type error.
const wire::Codec* TextDocumentSyncOptions::JSONCodec() {
  static const wire::Codec c{
      [](void* o, wire::View v) -> base::Error {
        auto& s = *static_cast<TextDocumentSyncOptions*>(o);
        if (v.IsNull()) return {};
        // A bare number says nothing about open and close messages, so they are switched on here
        // for any number, including 0.
        if (auto n = v.Int()) {
          s.OpenClose = true;
          s.Change = *n;
          return {};
        }
        if (v.kind() != Kind::kObject) return wire::TypeError(v, "text document sync options");
        return DecodeFields(s, v);
      },
      [](const void* o, wire::Writer& w) { EncodeFields(*static_cast<const TextDocumentSyncOptions*>(o), w); },
      [](const void* o) { return FieldsZero(*static_cast<const TextDocumentSyncOptions*>(o)); },
  };
  return &c;
}

// Brings both forms to one, so readers only deal with Kind and Value: the string "hi" becomes Kind
// "plaintext" and Value "hi". Null leaves the record as it was, and an array is a type error.
const wire::Codec* MarkupContent::JSONCodec() {
  static const wire::Codec c{
      [](void* o, wire::View v) -> base::Error {
        auto& m = *static_cast<MarkupContent*>(o);
        if (v.IsNull()) return {};
        if (v.kind() == Kind::kString) {
          m.Kind = "plaintext";
          m.Value = v.Str();
          return {};
        }
        if (v.kind() != Kind::kObject) return wire::TypeError(v, "markup content");
        return DecodeFields(m, v);
      },
      [](const void* o, wire::Writer& w) { EncodeFields(*static_cast<const MarkupContent*>(o), w); },
      [](const void* o) { return FieldsZero(*static_cast<const MarkupContent*>(o)); },
  };
  return &c;
}

// Both element types have a title and a command key. They differ in the type of command: a string
// in a bare command, a nested object in a code action. So {"title":"Fix","command":"x.fix"}
// becomes an action titled "Fix" whose Command has CommandID "x.fix".
const wire::Codec* CodeAction::JSONCodec() {
  static const wire::Codec c{
      [](void* o, wire::View v) -> base::Error {
        auto& a = *static_cast<CodeAction*>(o);
        // The key is looked up only in an object. Anything else gives an absent view, skips the
        // bare-command branch and is left to DecodeFields.
        wire::View cmd = v.present() && v.kind() == Kind::kObject ? v.Get("command") : wire::View();
        if (cmd.present() && cmd.kind() == Kind::kString) {
          lsp::Command bare;
          // Decoding into a separate record means that a failure returns before the action has
          // been touched.
          if (auto err = wire::Decode(v, bare)) return err;
          // Clears whatever the target held, so that no edit, kind or data from earlier stays next
          // to the command.
          a = CodeAction{};
          // The title has to be copied before the next line moves the command away; the moved
          // command keeps its own title as well.
          a.Title = bare.Title;
          a.Command = std::move(bare);
          return {};
        }
        return DecodeFields(a, v);
      },
      [](const void* o, wire::Writer& w) { EncodeFields(*static_cast<const CodeAction*>(o), w); },
      [](const void* o) { return FieldsZero(*static_cast<const CodeAction*>(o)); },
  };
  return &c;
}

// ---- Workspace edits ----

const base::Error& ErrFileOperations() {
  static const base::Error e = base::Error::New("workspace edit includes file operations");
  return e;
}

// Flattens without merging: two document changes for the same URI give two entries in their
// original order. The document version is not carried over, so a caller that needs it must read
// DocumentChanges itself.
base::Result<std::vector<FileEdits>> WorkspaceEdit::TextEdits() const {
  std::vector<FileEdits> out;
  if (DocumentChanges) {
    for (const auto& dc : *DocumentChanges) {
      // One file operation fails the whole edit. Text edits gathered before it are dropped, so a
      // caller never gets half of an edit.
      if (!dc.Kind.empty()) return ErrFileOperations();
      // An entry without edits is skipped, so each FileEdits returned has at least one. The kind
      // is checked first, because a file operation has no edits and would otherwise be passed over
      // in silence.
      if (dc.Edits.empty()) continue;
      out.push_back({dc.TextDocument.URI, dc.Edits});
    }
    // Returns here even when the list is empty, so Changes is not used as a fallback.
    return out;
  }
  for (const auto& [uri, edits] : Changes)  // a map: ascending byte order
    if (!edits.empty()) out.push_back({uri, edits});
  return out;
}

}  // namespace zuv::lsp
