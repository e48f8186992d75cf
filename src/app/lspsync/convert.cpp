// Between protocol positions and the editor's rune columns, and server diagnostics as
// editor diagnostics.
#include "app/lspsync/language_services.h"
#include "base/file.h"
#include "core/buffer/buffer.h"
#include "jsonrpc/json.h"
#include "lsp/positions.h"

namespace zuv::app {

std::string lspDiagnosticsSource(std::string_view server) { return "lsp:" + std::string(server); }
// The suffix gives pulled diagnostics a source of their own, so that storing them does not replace
// what the same server pushed.
std::string lspPullDiagnosticsSource(std::string_view server) { return "lsp:" + std::string(server) + ":pull"; }

std::vector<ui::Diagnostic> LspToUIDiagnostics(const std::vector<lsp::Diagnostic>& diags,
                                               const std::vector<std::string>& lines) {
  std::vector<ui::Diagnostic> out;
  out.reserve(diags.size());
  for (const auto& d : diags) {
    lsp::Range r = lsp::RangeToRunes(lines, d.Range);
    ui::Diagnostic u;
    u.StartLine = r.Start.Line;
    u.StartCol = r.Start.Character;
    u.EndLine = r.End.Line;
    u.EndCol = r.End.Character;
    // The number is cast unchecked: a severity of 0 stays 0.
    u.Severity = static_cast<ui::DiagnosticSeverity>(d.Severity);
    u.Message = d.Message;
    u.Source = d.Source;
    const std::string& code = d.Code.data;
    if (!code.empty() && code.front() == '"' && !jsonrpc::json::Validate(code))
      u.Code = jsonrpc::json::DecodeString(code);
    else if (!code.empty() && !d.Code.IsNull())
      u.Code = code;
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<lsp::TextEdit> runeTextEdits(const std::vector<std::string>& lines,
                                         const std::vector<lsp::TextEdit>& edits) {
  std::vector<lsp::TextEdit> out = edits;
  for (auto& e : out) e.Range = lsp::RangeToRunes(lines, e.Range);
  return out;
}

// Rewrites the ranges in place, so it must run once per reply: a second run would take rune
// columns for UTF-16 ones. No list changes size here, which keeps the stacked pointers valid.
void runeSymbols(const std::vector<std::string>& lines, std::vector<lsp::DocumentSymbol>& symbols) {
  // An explicit stack: the nesting comes from the server.
  std::vector<std::vector<lsp::DocumentSymbol>*> stack{&symbols};
  while (!stack.empty()) {
    auto* list = stack.back();
    stack.pop_back();
    for (auto& s : *list) {
      s.Range = lsp::RangeToRunes(lines, s.Range);
      s.SelectionRange = lsp::RangeToRunes(lines, s.SelectionRange);
      if (!s.Children.empty()) stack.push_back(&s.Children);
    }
  }
}

std::vector<std::string> LanguageServices::lspLines(const std::string& path) {
  // An open tab wins over the disk, since it may hold unsaved text.
  if (auto lines = host_.TabLines(path)) return *lines;
  // The server names the file: one too large to open is not read for its columns.
  auto data = buffer::ReadWithinLoadLimit(path);
  if (!data.ok()) return {};
  std::vector<std::string> out;
  std::string cur;
  const std::string& s = *data;
  for (size_t i = 0; i < s.size(); i++) {
    // A carriage return is dropped only before a line feed; a lone one stays in its line.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == '\n') {
      out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += s[i];
  }
  // Added even when empty: "x\r\ny\n" gives x, y and an empty line, and an empty file gives one
  // empty line. A file that could not be read gives no lines at all.
  out.push_back(std::move(cur));
  return out;
}

int64_t LanguageServices::lspColumn(const std::string& path, int64_t line, int64_t rune_col) {
  std::vector<std::string> lines;
  if (auto tab = host_.TabLines(path)) {
    // Checked before the lines are taken over, as a line outside the tab needs no conversion.
    if (line < 0 || line >= static_cast<int64_t>(tab->size())) return 0;
    lines = std::move(*tab);
  } else {
    lines = lspLines(path);
  }
  // Stays empty for a line outside the file, which puts the column at 0.
  std::string_view text;
  if (line >= 0 && line < static_cast<int64_t>(lines.size())) text = lines[static_cast<size_t>(line)];
  return lsp::PositionToUTF16(text, rune_col);
}

}  // namespace zuv::app
