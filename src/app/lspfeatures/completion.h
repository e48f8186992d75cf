// Completion while typing: what the popup is made of, where the typed identifier
// starts, and how an accepted entry goes into the document (one undo step, the cursor
// on the snippet's first stop or after the text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/protocol.h"
#include "ui/panels/autocomplete.h"

namespace zuv::buffer {
class Line;
}
namespace zuv::ui {
class EditorPaneWidget;
}

namespace zuv::app {

// ASCII letters, digits and "_": nothing else belongs to an identifier here.
bool isIdentRune(char32_t r);
ui::CompletionKind lspKindToUI(int64_t kind);
// Appends a server's extra edits (UTF-16 columns) as rune-column edits over lines.
void appendUIEdits(std::vector<ui::AdditionalEdit>& out, const std::vector<std::string>& lines,
                   const std::vector<lsp::TextEdit>& edits);
// The server's items for the popup, in the server's order; additional edits in rune
// columns on `lines`.
std::vector<ui::CompletionItem> LspToUICompletions(const std::vector<lsp::CompletionItem>& items,
                                                   const std::vector<std::string>& lines);

// Where completion happens: the document (by its buffer's id), the cursor line and the
// identifier's start.
struct completionTarget {
  uint64_t buf = 0;
  int64_t line = 0;
  int64_t start = 0;
  friend bool operator==(const completionTarget&, const completionTarget&) = default;
};

struct completionReply {
  std::vector<ui::CompletionItem> items;
  std::vector<lsp::CompletionItem> lspItems;
  std::vector<std::string> lines;  // the document the request was made on
  int64_t col = 0;                 // the request's cursor column
};

// The identifier before the pane's cursor: cursor line, its start and the cursor column;
// all 0 when the cursor line is outside the document.
struct identPos {
  int64_t line = 0;
  int64_t start = 0;
  int64_t col = 0;
};
identPos identStartIn(const ui::EditorPaneWidget& pane);

// The identifier and the character before a column of a line. The column's byte comes
// from the line's column marks when it is long, and identifier runes are single ASCII
// bytes walked back from there: a key on a line of megabytes costs what lies near the
// cursor.
struct identBefore {
  int64_t start = 0;        // the identifier's first column
  std::string_view ident;   // the identifier up to the column (at most the line's end)
  std::string_view before;  // the character before the column; empty at 0 or past the end
};
identBefore identifierBefore(const buffer::Line& line, int64_t col);

// The position reached walking `count` characters of text from (line, col).
std::pair<int64_t, int64_t> snippetPosition(int64_t line, int64_t col, std::string_view text, int64_t count);

// The server's text edit of an item: its range, or the replace range of an
// insert-and-replace edit. Protocol columns.
std::optional<lsp::TextEdit> completionTextEdit(const lsp::CompletionItem& item);

// Inserts an accepted entry into the pane's document as one undo step and places the
// cursor. answerLines and answerCol are the document and cursor column the answer was
// computed for (answerLines empty: the pane's own lines). False when the range lies
// outside the document and nothing changed.
bool insertCompletionInto(ui::EditorPaneWidget& pane, const ui::CompletionItem& item,
                          const std::optional<lsp::TextEdit>& serverEdit, const std::vector<std::string>& answerLines,
                          int64_t answerCol);

}  // namespace zuv::app
