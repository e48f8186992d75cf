// The Language Server Protocol records the client writes and reads, in protocol units
// (0-based lines, UTF-16 columns). A record carries exactly these fields; every other
// key a server sends is ignored. Encode and decode them with lsp/wire.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "jsonrpc/json.h"

namespace zuv::lsp {

namespace wire {
class Fields;
struct Codec;
}  // namespace wire

using jsonrpc::RawMessage;

// ---- Basic records ----

struct Position {
  int64_t Line = 0;
  int64_t Character = 0;  // UTF-16 code units from the line start
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position Start, End;  // end exclusive
  friend bool operator==(const Range&, const Range&) = default;
};

struct Location {
  std::string URI;
  lsp::Range Range;
};

struct TextEdit {
  lsp::Range Range;
  std::string NewText;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

struct TextDocumentIdentifier {
  std::string URI;
};

struct VersionedTextDocumentIdentifier {
  std::string URI;
  int64_t Version = 0;
};

struct TextDocumentItem {
  std::string URI;
  std::string LanguageID;
  int64_t Version = 0;
  std::string Text;
};

struct Command {
  std::string Title;
  std::string CommandID;  // the "command" key
  std::vector<RawMessage> Arguments;  // left out when empty
};

// ---- Parameters the client writes ----

struct TextDocumentContentChangeEvent {
  std::string Text;
};

struct DidOpenTextDocumentParams {
  TextDocumentItem TextDocument;
};

struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier TextDocument;
  std::vector<TextDocumentContentChangeEvent> ContentChanges;
};

struct DidSaveTextDocumentParams {
  TextDocumentIdentifier TextDocument;
  std::string Text;  // left out when empty
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier TextDocument;
};

struct DocumentSymbolParams {
  TextDocumentIdentifier TextDocument;
};

struct DocumentDiagnosticParams {
  TextDocumentIdentifier TextDocument;
  std::string Identifier;  // left out when empty
};

struct TextDocumentPositionParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
};

struct SignatureHelpParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
};

struct CompletionContext {
  int64_t TriggerKind = 0;
  std::string TriggerCharacter;  // left out when empty
};

struct CompletionParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
  std::optional<CompletionContext> Context;  // left out when absent
};

struct ReferenceContext {
  bool IncludeDeclaration = false;
};

struct ReferenceParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
  ReferenceContext Context;
};

struct RenameParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
  std::string NewName;
};

struct Diagnostic {
  lsp::Range Range;
  int64_t Severity = 0;
  std::string Source;
  std::string Message;
  RawMessage Code;  // a number or a string; left out when not sent
};

struct CodeActionContext {
  std::vector<Diagnostic> Diagnostics;  // always written
  std::vector<std::string> Only;        // left out when empty
  int64_t TriggerKind = 0;              // left out when 0
};

struct CodeActionParams {
  TextDocumentIdentifier TextDocument;
  lsp::Range Range;
  CodeActionContext Context;
};

struct FormattingOptions {
  int64_t TabSize = 0;
  bool InsertSpaces = false;
};

struct DocumentFormattingParams {
  TextDocumentIdentifier TextDocument;
  FormattingOptions Options;
};

struct DocumentRangeFormattingParams {
  TextDocumentIdentifier TextDocument;
  lsp::Range Range;
  FormattingOptions Options;
};

struct ExecuteCommandParams {
  std::string Command;
  std::vector<RawMessage> Arguments;  // left out when empty
};

// ---- Client capabilities ----

struct CompletionItemResolveSupport {
  std::vector<std::string> Properties;
};

struct CompletionItemClientCapabilities {
  bool SnippetSupport = false;
  std::optional<CompletionItemResolveSupport> ResolveSupport;
};

struct CompletionClientCapabilities {
  std::optional<CompletionItemClientCapabilities> CompletionItem;
};

struct PublishDiagnosticsClientCapabilities {
  bool RelatedInformation = false;
};

struct DocumentSymbolClientCapabilities {
  bool HierarchicalDocumentSymbolSupport = false;
};

struct CodeActionKindCapabilities {
  std::vector<std::string> ValueSet;
};

struct CodeActionLiteralSupport {
  CodeActionKindCapabilities CodeActionKind;
};

struct CodeActionClientCapabilities {
  std::optional<lsp::CodeActionLiteralSupport> CodeActionLiteralSupport;
};

struct DiagnosticClientCapabilities {
  bool DynamicRegistration = false;
  bool RelatedDocumentSupport = false;
};

struct TextDocumentClientCapabilities {
  std::optional<CompletionClientCapabilities> Completion;
  std::optional<PublishDiagnosticsClientCapabilities> PublishDiagnostics;
  std::optional<DocumentSymbolClientCapabilities> DocumentSymbol;
  std::optional<CodeActionClientCapabilities> CodeAction;
  std::optional<DiagnosticClientCapabilities> Diagnostic;
};

struct ExecuteCommandClientCapabilities {
  bool DynamicRegistration = false;
};

struct DiagnosticWorkspaceClientCapabilities {
  bool RefreshSupport = false;
};

struct WorkspaceClientCapabilities {
  bool ApplyEdit = false;
  std::optional<ExecuteCommandClientCapabilities> ExecuteCommand;
  std::optional<DiagnosticWorkspaceClientCapabilities> Diagnostics;
};

struct ClientCapabilities {
  std::optional<TextDocumentClientCapabilities> TextDocument;
  std::optional<WorkspaceClientCapabilities> Workspace;
};

struct InitializeParams {
  int64_t ProcessID = 0;
  std::string RootURI;
  ClientCapabilities Capabilities;
};

// ---- Server capabilities ----

struct CompletionOptions {
  std::vector<std::string> TriggerCharacters;
};

struct SignatureHelpOptions {
  std::vector<std::string> TriggerCharacters;
  std::vector<std::string> RetriggerCharacters;
};

// Read from an integer (the sync kind: openClose true) or an object.
struct TextDocumentSyncOptions {
  bool OpenClose = false;
  int64_t Change = 0;
  static const wire::Codec* JSONCodec();
};

// A capability given as true/false or as an options object (which counts as true).
struct BoolOrObject {
  bool Value = false;
  static const wire::Codec* JSONCodec();
};

struct DiagnosticOptions {
  std::string Identifier;
  bool InterFileDependencies = false;
  bool WorkspaceDiagnostics = false;
};

struct ServerCapabilities {
  std::optional<lsp::CompletionOptions> CompletionProvider;
  std::optional<SignatureHelpOptions> SignatureHelpProvider;
  std::optional<TextDocumentSyncOptions> TextDocumentSync;
  BoolOrObject DocumentFormattingProvider;
  BoolOrObject DocumentRangeFormattingProvider;
  std::optional<DiagnosticOptions> DiagnosticProvider;
};

struct InitializeResult {
  ServerCapabilities Capabilities;
};

// ---- Answers and server messages ----

struct PublishDiagnosticsParams {
  std::string URI;
  std::vector<Diagnostic> Diagnostics;
};

struct DocumentDiagnosticReport {
  std::string Kind;  // "full" or "unchanged"
  std::vector<Diagnostic> Items;
};

// A plain edit fills Range; an insert-and-replace edit fills Insert and Replace.
struct CompletionTextEdit {
  std::optional<lsp::Range> Range;
  std::optional<lsp::Range> Insert;
  std::optional<lsp::Range> Replace;
  std::string NewText;
};

struct CompletionItem {
  std::string Label;
  int64_t Kind = 0;
  std::string Detail;
  std::string InsertText;
  int64_t InsertTextFormat = 0;  // 2: snippet
  std::string FilterText;
  std::string SortText;
  std::optional<CompletionTextEdit> TextEdit;
  std::vector<lsp::TextEdit> AdditionalTextEdits;
  RawMessage Data;
};

struct CompletionList {
  bool IsIncomplete = false;
  std::vector<CompletionItem> Items;
};

// Read from a string (plain text) or an object with kind and value.
struct MarkupContent {
  std::string Kind;
  std::string Value;
  static const wire::Codec* JSONCodec();
};

struct ParameterInformation {
  RawMessage Label;  // a string, or two offsets into the signature label
};

struct SignatureInformation {
  std::string Label;
  std::optional<MarkupContent> Documentation;
  std::vector<ParameterInformation> Parameters;
};

struct SignatureHelp {
  std::vector<SignatureInformation> Signatures;
  int64_t ActiveSignature = 0;
  int64_t ActiveParameter = 0;
};

struct HoverResult {
  MarkupContent Contents;
  std::optional<lsp::Range> Range;
};

struct DocumentSymbol {
  std::string Name;
  std::string Detail;  // left out when empty
  int64_t Kind = 0;
  lsp::Range Range;
  lsp::Range SelectionRange;
  std::vector<DocumentSymbol> Children;  // left out when empty
};

struct SymbolInformation {
  std::string Name;
  int64_t Kind = 0;
  lsp::Location Location;
  std::string ContainerName;
};

// The edits of one file after flattening a workspace edit.
struct FileEdits {
  std::string URI;
  std::vector<TextEdit> Edits;
};

struct DocumentChange {
  std::string Kind;  // empty for a text document edit
  VersionedTextDocumentIdentifier TextDocument;
  std::vector<TextEdit> Edits;
};

struct WorkspaceEdit {
  std::map<std::string, std::vector<TextEdit>> Changes;
  // Present (even empty) means it alone is used.
  std::optional<std::vector<DocumentChange>> DocumentChanges;

  // The text edits per file: documentChanges in order when present (a file operation
  // fails with ErrFileOperations), else changes sorted by URI. Protocol positions.
  base::Result<std::vector<FileEdits>> TextEdits() const;
};

// "workspace edit includes file operations".
const base::Error& ErrFileOperations();

// An element of a code-action answer: a code action, or a bare command (which becomes
// an action with only its title and command).
struct CodeAction {
  std::string Title;
  std::string Kind;
  std::optional<WorkspaceEdit> Edit;
  std::optional<lsp::Command> Command;
  RawMessage Data;
  std::vector<Diagnostic> Diagnostics;
  static const wire::Codec* JSONCodec();
};

struct ApplyWorkspaceEditParams {
  std::string Label;
  WorkspaceEdit Edit;
};

struct ApplyWorkspaceEditResult {
  bool Applied = false;
  std::string FailureReason;  // left out when empty
};

struct ConfigurationItem {
  std::string ScopeURI;
  std::string Section;
};

struct ConfigurationParams {
  std::vector<ConfigurationItem> Items;
};

// Field tables (protocol.cpp).
#define ZUV_LSP_BIND(T) void BindFields(wire::Fields& f, T& v);
ZUV_LSP_BIND(Position)
ZUV_LSP_BIND(Range)
ZUV_LSP_BIND(Location)
ZUV_LSP_BIND(TextEdit)
ZUV_LSP_BIND(TextDocumentIdentifier)
ZUV_LSP_BIND(VersionedTextDocumentIdentifier)
ZUV_LSP_BIND(TextDocumentItem)
ZUV_LSP_BIND(Command)
ZUV_LSP_BIND(TextDocumentContentChangeEvent)
ZUV_LSP_BIND(DidOpenTextDocumentParams)
ZUV_LSP_BIND(DidChangeTextDocumentParams)
ZUV_LSP_BIND(DidSaveTextDocumentParams)
ZUV_LSP_BIND(DidCloseTextDocumentParams)
ZUV_LSP_BIND(DocumentSymbolParams)
ZUV_LSP_BIND(DocumentDiagnosticParams)
ZUV_LSP_BIND(TextDocumentPositionParams)
ZUV_LSP_BIND(SignatureHelpParams)
ZUV_LSP_BIND(CompletionContext)
ZUV_LSP_BIND(CompletionParams)
ZUV_LSP_BIND(ReferenceContext)
ZUV_LSP_BIND(ReferenceParams)
ZUV_LSP_BIND(RenameParams)
ZUV_LSP_BIND(Diagnostic)
ZUV_LSP_BIND(CodeActionContext)
ZUV_LSP_BIND(CodeActionParams)
ZUV_LSP_BIND(FormattingOptions)
ZUV_LSP_BIND(DocumentFormattingParams)
ZUV_LSP_BIND(DocumentRangeFormattingParams)
ZUV_LSP_BIND(ExecuteCommandParams)
ZUV_LSP_BIND(CompletionItemResolveSupport)
ZUV_LSP_BIND(CompletionItemClientCapabilities)
ZUV_LSP_BIND(CompletionClientCapabilities)
ZUV_LSP_BIND(PublishDiagnosticsClientCapabilities)
ZUV_LSP_BIND(DocumentSymbolClientCapabilities)
ZUV_LSP_BIND(CodeActionKindCapabilities)
ZUV_LSP_BIND(CodeActionLiteralSupport)
ZUV_LSP_BIND(CodeActionClientCapabilities)
ZUV_LSP_BIND(DiagnosticClientCapabilities)
ZUV_LSP_BIND(TextDocumentClientCapabilities)
ZUV_LSP_BIND(ExecuteCommandClientCapabilities)
ZUV_LSP_BIND(DiagnosticWorkspaceClientCapabilities)
ZUV_LSP_BIND(WorkspaceClientCapabilities)
ZUV_LSP_BIND(ClientCapabilities)
ZUV_LSP_BIND(InitializeParams)
ZUV_LSP_BIND(CompletionOptions)
ZUV_LSP_BIND(SignatureHelpOptions)
ZUV_LSP_BIND(DiagnosticOptions)
ZUV_LSP_BIND(ServerCapabilities)
ZUV_LSP_BIND(InitializeResult)
ZUV_LSP_BIND(PublishDiagnosticsParams)
ZUV_LSP_BIND(DocumentDiagnosticReport)
ZUV_LSP_BIND(CompletionTextEdit)
ZUV_LSP_BIND(CompletionItem)
ZUV_LSP_BIND(CompletionList)
ZUV_LSP_BIND(ParameterInformation)
ZUV_LSP_BIND(SignatureInformation)
ZUV_LSP_BIND(SignatureHelp)
ZUV_LSP_BIND(HoverResult)
ZUV_LSP_BIND(DocumentSymbol)
ZUV_LSP_BIND(SymbolInformation)
ZUV_LSP_BIND(DocumentChange)
ZUV_LSP_BIND(WorkspaceEdit)
ZUV_LSP_BIND(ApplyWorkspaceEditParams)
ZUV_LSP_BIND(ApplyWorkspaceEditResult)
ZUV_LSP_BIND(ConfigurationItem)
ZUV_LSP_BIND(ConfigurationParams)
ZUV_LSP_BIND(MarkupContent)
ZUV_LSP_BIND(TextDocumentSyncOptions)
ZUV_LSP_BIND(CodeAction)
#undef ZUV_LSP_BIND

}  // namespace zuv::lsp
