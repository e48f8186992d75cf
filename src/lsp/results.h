// Readers of the answers whose shape varies: each takes the raw `result` of a reply
// (empty when the reply carried none) and gives the records or the wrapped decoder
// error the client reports.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "lsp/protocol.h"

namespace zuv::lsp {

// "initialize": "parse initialize result: …".
base::Result<InitializeResult> ParseInitializeResult(const RawMessage& result);

// A completion list object (its items), else a bare array of items; null gives none.
// Failure: "parse completion result: …" with the first decoder error.
base::Result<std::vector<CompletionItem>> ParseCompletionResult(const RawMessage& result);

// "completionItem/resolve": one item (null gives an empty one).
base::Result<CompletionItem> ParseResolveResult(const RawMessage& result);

// An array of locations, else one location made into a list; null gives none.
// Failure: "parse <method> result: …" with the first decoder error.
base::Result<std::vector<Location>> ParseLocations(std::string_view method, const RawMessage& result);

// Hierarchical symbols unchanged, or flat ones sorted by start (stably) and turned into
// childless symbols. Absent or null gives none. Failure: "parse documentSymbol result: …".
base::Result<std::vector<DocumentSymbol>> ParseDocumentSymbols(const RawMessage& result);

// A pulled diagnostic report: "full" gives its items and replace true, "unchanged"
// nothing and replace false. Failures: "parse diagnostic result: …", "unknown
// diagnostic report kind %q".
base::Result<std::pair<std::vector<Diagnostic>, bool>> ParseDiagnosticReport(const RawMessage& result);

// Diagnostic texts are cut to these (at a character boundary, marked with "…"): a
// message of megabytes would be held, drawn and sent back with every code action. A
// longer code, raw JSON that cannot be cut, is dropped.
inline constexpr size_t kMaxDiagnosticMessage = 8192;
inline constexpr size_t kMaxDiagnosticField = 256;
void CutDiagnosticTexts(std::vector<Diagnostic>& diags);

// The other answers: absent or null gives the empty record; else one decode, failing
// with "parse <name> result: …".
base::Result<std::vector<CodeAction>> ParseCodeActions(const RawMessage& result);
base::Result<std::optional<HoverResult>> ParseHover(const RawMessage& result);
base::Result<std::optional<SignatureHelp>> ParseSignatureHelp(const RawMessage& result);
base::Result<std::optional<WorkspaceEdit>> ParseRename(const RawMessage& result);
base::Result<std::vector<Location>> ParseReferences(const RawMessage& result);
// name: "formatting" or "rangeFormatting".
base::Result<std::vector<TextEdit>> ParseTextEdits(std::string_view name, const RawMessage& result);

}  // namespace zuv::lsp
