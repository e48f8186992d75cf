/*
 * Turns the raw `result` text of server replies into typed records, adding the name of the answer
 * to decoder errors through ParseError. Answers with one shape take a single decode, and those
 * that may be missing go through DecodeOr or DecodeOptional, which check for that first.
 * Completions and locations try one shape and then the other, while document symbols are parsed to
 * a tree that is inspected before a record type is chosen. Nothing is kept between calls.
 */
#include "lsp/results.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "lsp/wire.h"

namespace zuv::lsp {

namespace {

base::Error ParseError(std::string_view name, const base::Error& err) {
  return base::Error::Wrap(fmt::format("parse {} result", name), err);
}

// An empty text is not JSON and would fail in the decoder, so parsers that accept a missing answer
// must ask this first.
bool Nothing(const RawMessage& r) { return r.empty() || r.IsNull(); }

// Absent or null gives the zero value; else one decode.
template <class T>
base::Result<T> DecodeOr(std::string_view name, const RawMessage& result) {
  T out{};
  if (Nothing(result)) return out;
  if (auto err = wire::Unmarshal(result.data, out)) return ParseError(name, err);
  return out;
}

// Lets the caller tell no answer from a blank one: null gives an unset optional, a decoded record
// gives a set one even if its fields are all defaults.
template <class T>
base::Result<std::optional<T>> DecodeOptional(std::string_view name, const RawMessage& result) {
  if (Nothing(result)) return std::optional<T>();
  T out{};
  if (auto err = wire::Unmarshal(result.data, out)) return ParseError(name, err);
  return std::optional<T>(std::move(out));
}

}  // namespace

// There is no Nothing check, so a missing result fails here instead of passing for a server
// without capabilities.
base::Result<InitializeResult> ParseInitializeResult(const RawMessage& result) {
  InitializeResult out;
  if (auto err = wire::Unmarshal(result.data, out)) return ParseError("initialize", err);
  return out;
}

base::Result<std::vector<CompletionItem>> ParseCompletionResult(const RawMessage& result) {
  // A bare array fails this first decode and is read by the second, into a fresh vector. Keeping
  // the first error means that an object with a bad item reports that item, not that an object is
  // no array.
  CompletionList list;
  auto first = wire::Unmarshal(result.data, list);
  if (!first) return std::move(list.Items);
  std::vector<CompletionItem> items;
  if (!wire::Unmarshal(result.data, items)) return items;
  return ParseError("completion", first);
}

base::Result<CompletionItem> ParseResolveResult(const RawMessage& result) {
  CompletionItem item;
  if (auto err = wire::Unmarshal(result.data, item)) return ParseError("resolve", err);
  return item;
}

// The array must be tried first: null passes as an empty list there, whereas reading it as a
// single Location could yield one blank entry.
base::Result<std::vector<Location>> ParseLocations(std::string_view method, const RawMessage& result) {
  std::vector<Location> list;
  auto first = wire::Unmarshal(result.data, list);
  if (!first) return list;
  Location one;
  if (!wire::Unmarshal(result.data, one)) return std::vector<Location>{std::move(one)};
  return ParseError(method, first);
}

base::Result<std::vector<DocumentSymbol>> ParseDocumentSymbols(const RawMessage& result) {
  std::vector<DocumentSymbol> out;
  if (Nothing(result)) return out;
  // Parsed once; the loop below and the chosen Decode both walk this tree.
  auto doc = jsonrpc::json::Doc::Parse(result.data);
  if (!doc.ok()) return ParseError("documentSymbol", doc.error());
  wire::View root = (*doc)->Root();
  if (root.kind() != jsonrpc::json::Kind::kArray)
    return ParseError("documentSymbol", wire::TypeError(root, "array"));
  // Only the `location` key of each element decides the form.
  bool any = false, first_has_location = false;
  // Every element is type-checked, though only the first picks the form. Null elements are let
  // through.
  for (wire::View e : root) {
    if (!e.IsNull() && e.kind() != jsonrpc::json::Kind::kObject)
      return ParseError("documentSymbol", wire::TypeError(e, "object"));
    // A `location` that is null counts as missing, which selects the hierarchical form.
    if (!any) first_has_location = !e.Get("location").IsNull();
    any = true;
  }
  if (!any) return out;
  if (!first_has_location) {
    if (auto err = wire::Decode(root, out)) return ParseError("documentSymbol", err);
    return out;
  }
  std::vector<SymbolInformation> flat;
  if (auto err = wire::Decode(root, flat)) return ParseError("documentSymbol", err);
  // Characters matter only on equal lines. Starts 5:0, 1:4, 1:4 become 1:4, 1:4, 5:0, with the two
  // equal ones in the order they arrived.
  std::stable_sort(flat.begin(), flat.end(), [](const SymbolInformation& a, const SymbolInformation& b) {
    const auto& x = a.Location.Range.Start;
    const auto& y = b.Location.Range.Start;
    return x.Line != y.Line ? x.Line < y.Line : x.Character < y.Character;
  });
  out.reserve(flat.size());
  // A flat symbol has a single range, so it serves as both Range and SelectionRange. Its URI is
  // not carried over.
  for (auto& s : flat) {
    DocumentSymbol d;
    d.Name = std::move(s.Name);
    d.Kind = s.Kind;
    d.Range = s.Location.Range;
    d.SelectionRange = s.Location.Range;
    out.push_back(std::move(d));
  }
  return out;
}

// Sizes are in bytes and the limit itself is allowed: a message of 8192 bytes stays whole, one of
// 8193 is cut. The list is changed in place and no diagnostic is removed.
void CutDiagnosticTexts(std::vector<Diagnostic>& diags) {
  for (Diagnostic& d : diags) {
    if (d.Message.size() > kMaxDiagnosticMessage) d.Message = base::CutText(d.Message, kMaxDiagnosticMessage);
    if (d.Source.size() > kMaxDiagnosticField) d.Source = base::CutText(d.Source, kMaxDiagnosticField);
    if (d.Code.data.size() > kMaxDiagnosticField) d.Code = RawMessage();
  }
}

base::Result<std::pair<std::vector<Diagnostic>, bool>> ParseDiagnosticReport(const RawMessage& result) {
  DocumentDiagnosticReport report;
  if (auto err = wire::Unmarshal(result.data, report)) return ParseError("diagnostic", err);
  CutDiagnosticTexts(report.Items);
  if (report.Kind == "full") return std::make_pair(std::move(report.Items), true);
  // Items sent along with "unchanged" are dropped; the false flag tells the caller not to replace
  // what it has.
  if (report.Kind == "unchanged") return std::make_pair(std::vector<Diagnostic>{}, false);
  return base::Errorf("unknown diagnostic report kind {}", base::Quote(report.Kind));
}

base::Result<std::vector<CodeAction>> ParseCodeActions(const RawMessage& result) {
  return DecodeOr<std::vector<CodeAction>>("codeAction", result);
}
base::Result<std::optional<HoverResult>> ParseHover(const RawMessage& result) {
  return DecodeOptional<HoverResult>("hover", result);
}
base::Result<std::optional<SignatureHelp>> ParseSignatureHelp(const RawMessage& result) {
  return DecodeOptional<SignatureHelp>("signatureHelp", result);
}
base::Result<std::optional<WorkspaceEdit>> ParseRename(const RawMessage& result) {
  return DecodeOptional<WorkspaceEdit>("rename", result);
}
// Stricter than ParseLocations: a single location object is an error here.
base::Result<std::vector<Location>> ParseReferences(const RawMessage& result) {
  return DecodeOr<std::vector<Location>>("references", result);
}
// The name only goes into the error text; it does not affect decoding.
base::Result<std::vector<TextEdit>> ParseTextEdits(std::string_view name, const RawMessage& result) {
  return DecodeOr<std::vector<TextEdit>>(name, result);
}

}  // namespace zuv::lsp
