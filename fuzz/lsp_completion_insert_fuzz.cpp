// Accepting a completion entry on a document: the input's first part is the document
// (any bytes, line feeds split it), then the cursor, whether the answer kept lines of
// its own (the document with a line cut), and an item: label, insert text, a text edit
// with a UTF-16 range (plain, or insert-and-replace), format 1 or 2 with snippet
// text, and up to four additional edits that may lie anywhere. The cursor must end
// inside the document and one undo must restore it exactly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/lspfeatures/completion.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "core/selection/selection.h"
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

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  int64_t small() { return static_cast<int64_t>(static_cast<int8_t>(byte())); }
  std::string text() {
    const size_t len = std::min<size_t>(byte() % 24, size - std::min(pos, size));
    std::string s(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    std::replace(s.begin(), s.end(), '\r', 'r');
    return s;
  }
  lsp::Range range() { return {{small(), small()}, {small(), small()}}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t docLen = std::min<size_t>(size - 2, static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8);
  std::string doc(reinterpret_cast<const char*>(data + 2), docLen);
  std::replace(doc.begin(), doc.end(), '\r', 'r');
  Input in{data + 2 + docLen, size - 2 - docLen};

  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(doc);
  const std::string original = joined(*buf);
  auto pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  pane->Undo = std::make_shared<undo::UndoStack>();
  pane->Selection = std::make_shared<selection::Selection>();
  const auto lineCount = buf->LineCount();
  pane->Cursor->Line = static_cast<int>(std::min<int64_t>(in.byte() % 8, lineCount - 1));
  pane->Cursor->Col = static_cast<int>(in.byte() % 40);

  std::vector<std::string> answer;
  const uint8_t flags = in.byte();
  if (flags & 1) {
    answer = buf->Lines().Strings();
    if ((flags & 2) && !answer.empty()) {
      auto& l = answer[static_cast<size_t>(pane->Cursor->Line) % answer.size()];
      l = std::string(buffer::RuneSlice(l, 0, std::max<int64_t>(0, buffer::RuneCount(l) - 1)));
    }
  }
  const int64_t answerCol = in.small();

  ui::CompletionItem item;
  item.Label = in.text();
  item.InsertText = in.text();
  item.InsertTextFormat = (flags & 4) ? 2 : 1;
  std::optional<lsp::TextEdit> edit;
  if (flags & 8) {
    lsp::CompletionItem server;
    server.TextEdit = lsp::CompletionTextEdit{};
    if (flags & 16) {
      server.TextEdit->Insert = in.range();
      server.TextEdit->Replace = in.range();
    } else {
      server.TextEdit->Range = in.range();
    }
    server.TextEdit->NewText = in.text();
    edit = app::completionTextEdit(server);
  }
  const int extras = (flags >> 5) % 5;
  for (int i = 0; i < extras && in.more(); ++i) {
    ui::AdditionalEdit a;
    a.StartLine = in.small();
    a.StartCol = in.small();
    a.EndLine = in.small();
    a.EndCol = in.small();
    a.NewText = in.text();
    item.AdditionalEdits.push_back(std::move(a));
  }

  const bool changed = app::insertCompletionInto(*pane, item, edit, answer, answerCol);
  const auto& c = *pane->Cursor;
  if (changed) {
    if (c.Line < 0 || c.Line >= buf->LineCount() || c.Col < 0 ||
        c.Col > buffer::RuneCount(buf->Lines()[static_cast<size_t>(c.Line)].view()))
      std::abort();
  }
  if (pane->Undo->CanUndo()) pane->Undo->Undo(*buf);
  if (pane->Undo->CanUndo() || joined(*buf) != original) std::abort();
  return 0;
}
