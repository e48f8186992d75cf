// Arbitrary JSON through every reader of server answers, plus the column and URI
// conversions on arbitrary text. Nothing may crash, hang or misbehave.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp/positions.h"
#include "lsp/protocol.h"
#include "lsp/results.h"
#include "lsp/uri.h"
#include "lsp/wire.h"

namespace {

using namespace zuv::lsp;

// Marshal runs only on a value Unmarshal accepted without an error, so the writer is tried on
// whatever arbitrary input can produce.
template <class T>
void Read(const std::string& text) {
  T v;
  if (!wire::Unmarshal(text, v)) (void)wire::Marshal(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RawMessage raw(text);
  (void)ParseInitializeResult(raw);
  (void)ParseCompletionResult(raw);
  (void)ParseResolveResult(raw);
  (void)ParseLocations("textDocument/definition", raw);
  (void)ParseDocumentSymbols(raw);
  (void)ParseCodeActions(raw);
  (void)ParseHover(raw);
  (void)ParseSignatureHelp(raw);
  (void)ParseDiagnosticReport(raw);
  (void)ParseReferences(raw);
  (void)ParseTextEdits("formatting", raw);
  // A successful parse can still hold no edit, so both checks must pass before the dereference.
  if (auto edit = ParseRename(raw); edit.ok() && *edit) (void)(*edit)->TextEdits();
  Read<PublishDiagnosticsParams>(text);
  Read<ApplyWorkspaceEditParams>(text);
  Read<ConfigurationParams>(text);

  std::vector<std::string> lines;
  size_t start = 0;
  // Running i up to size() itself pushes the last piece too: "a\n" gives "a" and "", and empty
  // text gives one empty line.
  for (size_t i = 0; i <= text.size(); i++)
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  // The first byte is read as signed so lines and columns can be negative: bytes FF 07 give a =
  // -1, b = 7, hence start (-1, 7) and end (2, -3).
  int64_t a = size > 0 ? static_cast<int8_t>(data[0]) : 0;
  int64_t b = size > 1 ? data[1] : 0;
  Range r = RangeToRunes(lines, {{a % 4, b}, {b % 5, a * 3}});
  // Columns must come back non-negative even when they went in negative; lines are not checked.
  if (r.Start.Character < 0 || r.End.Character < 0) std::abort();
  (void)PositionToUTF16(text, b);
  (void)uriToPath(text);
  (void)FileURI(text);
  return 0;
}
