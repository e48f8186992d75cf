/*
 * Sorts a language server's code actions by whether their edits reduce to plain text edits, to
 * choose which to offer and which edit to apply. It also turns a diagnostic code back into JSON
 * and tests whether two ranges meet.
 */
#include "app/lspfeatures/code_actions.h"

#include <tuple>

#include "jsonrpc/json.h"

namespace zuv::app {

namespace {

bool before(const lsp::Position& a, const lsp::Position& b) {
  return std::tie(a.Line, a.Character) < std::tie(b.Line, b.Character);
}

// A range whose end lies before its start counts as empty too.
bool empty(const lsp::Range& r) { return !before(r.Start, r.End); }

// A point inside a non-empty range.
bool holds(const lsp::Range& r, const lsp::Position& p) { return !before(p, r.Start) && before(p, r.End); }

enum class flattened { nothing, files, fileOperations };

flattened flatten(const std::optional<lsp::WorkspaceEdit>& edit) {
  if (!edit) return flattened::nothing;
  auto files = edit->TextEdits();
  if (!files.ok()) return files.error().Is(lsp::ErrFileOperations()) ? flattened::fileOperations : flattened::nothing;
  return files->empty() ? flattened::nothing : flattened::files;
}

}  // namespace

lsp::RawMessage lspDiagnosticCode(const std::string& code) {
  if (code.empty()) return {};
  // A valid JSON number stays bare, so 12 is sent as 12, but 12a becomes a quoted string.
  if ((code[0] == '-' || (code[0] >= '0' && code[0] <= '9')) && !jsonrpc::json::Validate(code))
    return lsp::RawMessage(code);
  jsonrpc::json::Writer w;
  w.String(code);
  return lsp::RawMessage(w.text());
}

bool lspRangesIntersect(const lsp::Range& a, const lsp::Range& b) {
  const bool ea = empty(a), eb = empty(b);
  if (ea && eb) return false;
  if (ea) return holds(b, a.Start);
  if (eb) return holds(a, b.Start);
  // Ends are exclusive: characters 0-3 and 3-5 of one line do not meet.
  return before(a.Start, b.End) && before(b.Start, a.End);
}

std::vector<lsp::CodeAction> applicableCodeActions(const std::vector<lsp::CodeAction>& actions) {
  std::vector<lsp::CodeAction> out;
  for (const auto& a : actions)
    if (flatten(a.Edit) != flattened::nothing || (a.Command && !a.Command->CommandID.empty())) out.push_back(a);
  return out;
}

std::optional<lsp::WorkspaceEdit> pickCodeActionEdit(const std::vector<lsp::CodeAction>& actions) {
  const lsp::WorkspaceEdit* refused = nullptr;
  for (const auto& a : actions) {
    const flattened f = flatten(a.Edit);
    if (f == flattened::files) return *a.Edit;
    // Keeps the first such edit, returned only if no action has usable text edits.
    if (f == flattened::fileOperations && !refused) refused = &*a.Edit;
  }
  if (refused) return *refused;
  return std::nullopt;
}

}  // namespace zuv::app
