// Server edits on a document: the input's first part is the document (any bytes, line
// feeds split it), the rest up to 64 edits in UTF-16 columns that may be negative, past
// the line end or inside a surrogate pair, with texts holding line breaks. Edits inside
// the document that do not overlap must give what splicing from the end backwards
// gives; one undo must restore the original bytes; the cursor stays in the document.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/lspfeatures/edits.h"
#include "app/lspsync/language_services.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "core/undo/undo_stack.h"
#include "ui/pane/editor_pane.h"

namespace {

using namespace zuv;

std::string joined(const buffer::Buffer& b) {
  std::string out;
  for (size_t i = 0; i < b.Lines().size(); ++i) {
    if (i) out += '\n';
    out += b.Lines()[i].view();
  }
  return out;
}

// Byte offset of a rune position in the joined text; -1 outside the document.
int64_t offsetOf(const std::vector<std::string>& lines, const lsp::Position& p) {
  if (p.Line < 0 || p.Line >= static_cast<int64_t>(lines.size()) || p.Character < 0) return -1;
  const std::string& l = lines[static_cast<size_t>(p.Line)];
  if (p.Character > buffer::RuneCount(l)) return -1;
  int64_t off = 0;
  for (int64_t i = 0; i < p.Line; ++i) off += static_cast<int64_t>(lines[static_cast<size_t>(i)].size()) + 1;
  return off + static_cast<int64_t>(buffer::ByteOffset(l, p.Character));
}

bool before(const lsp::Position& a, const lsp::Position& b) {
  return a.Line != b.Line ? a.Line < b.Line : a.Character < b.Character;
}

// The plain model: distinct starts, no overlap, all inside; else nothing to compare.
bool spliced(const std::vector<std::string>& lines, std::string text, std::vector<lsp::TextEdit> edits,
             std::string& out) {
  std::sort(edits.begin(), edits.end(),
            [](const lsp::TextEdit& a, const lsp::TextEdit& b) { return before(a.Range.Start, b.Range.Start); });
  for (size_t i = 0; i < edits.size(); ++i) {
    const auto& r = edits[i].Range;
    if (before(r.End, r.Start) || offsetOf(lines, r.Start) < 0 || offsetOf(lines, r.End) < 0) return false;
    if (i + 1 < edits.size() && !before(r.End, edits[i + 1].Range.Start) && r.End != edits[i + 1].Range.Start)
      return false;
    if (i + 1 < edits.size() && r.Start == edits[i + 1].Range.Start) return false;
  }
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const auto a = static_cast<size_t>(offsetOf(lines, it->Range.Start));
    const auto b = static_cast<size_t>(offsetOf(lines, it->Range.End));
    text.replace(a, b - a, it->NewText);
  }
  out = std::move(text);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t docLen = std::min<size_t>(size - 2, static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8);
  std::string doc(reinterpret_cast<const char*>(data + 2), docLen);
  std::replace(doc.begin(), doc.end(), '\r', 'r');  // the buffer keeps its own line endings
  size_t pos = 2 + docLen;

  std::vector<lsp::TextEdit> edits;
  while (edits.size() < 64 && pos + 5 <= size) {
    auto s = [&](size_t i) { return static_cast<int64_t>(static_cast<int8_t>(data[pos + i])); };
    lsp::TextEdit e;
    e.Range = {{s(0), s(1)}, {s(2), s(3)}};
    const size_t len = std::min<size_t>(data[pos + 4] % 16, size - pos - 5);
    e.NewText.assign(reinterpret_cast<const char*>(data + pos + 5), len);
    std::replace(e.NewText.begin(), e.NewText.end(), '\r', 'r');
    pos += 5 + len;
    edits.push_back(std::move(e));
  }

  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(doc);
  const std::string original = joined(*buf);
  const std::vector<std::string> lines = buf->Lines().Strings();
  auto pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  pane->Undo = std::make_shared<undo::UndoStack>();
  pane->Cursor->Line = static_cast<int>(lines.size());  // past the end before the edits
  pane->Cursor->Col = 5;

  const std::vector<lsp::TextEdit> runes = app::runeTextEdits(lines, edits);
  app::applyRuneTextEdits(*pane, runes);

  std::string want;
  if (spliced(lines, original, runes, want) && joined(*buf) != want) std::abort();
  if (pane->Cursor->Line < 0 || pane->Cursor->Line >= buf->LineCount() || pane->Cursor->Col < 0 ||
      pane->Cursor->Col > buffer::RuneCount(buf->Lines()[static_cast<size_t>(pane->Cursor->Line)].view()))
    std::abort();
  if (pane->Undo->CanUndo()) pane->Undo->Undo(*buf);
  if (pane->Undo->CanUndo() || joined(*buf) != original) std::abort();
  return 0;
}
