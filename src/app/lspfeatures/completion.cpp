/*
 * Turns a server's completion items into popup entries and puts the accepted one into the pane's
 * document. Server columns count UTF-16 units, so they become rune columns, using the lines the
 * answer was computed for, before any arithmetic is done on them. Insertion finds the typed
 * identifier, settles the main range, expands a snippet, shifts the extra edits and works out the
 * final cursor, all before the document is touched. The edits then go to applyRuneTextEdits as one
 * batch.
 */
#include "app/lspfeatures/completion.h"

#include <algorithm>

#include "app/lspfeatures/edits.h"
#include "app/lspsync/language_services.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "lsp/positions.h"
#include "lsp/snippet.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

namespace {

int64_t lineRunes(const buffer::Buffer& buf, int64_t line) {
  if (line < 0 || line >= buf.LineCount()) return 0;
  return buffer::RuneCount(buf.Lines()[static_cast<size_t>(line)].view());
}

lsp::TextEdit runeEdit(int64_t sl, int64_t sc, int64_t el, int64_t ec, std::string text) {
  lsp::TextEdit e;
  e.Range.Start = {sl, sc};
  e.Range.End = {el, ec};
  e.NewText = std::move(text);
  return e;
}

// An edit the document can take: lines inside it, columns clamped to their lines, the
// end not before the start. Anything else is dropped rather than applied.
std::optional<lsp::TextEdit> fitted(const buffer::Buffer& buf, lsp::TextEdit e) {
  auto& s = e.Range.Start;
  auto& end = e.Range.End;
  // Lines are checked before columns are clamped, since a column has no meaning on a line that
  // doesn't exist. With the end inside the document and not before the start, the start line is
  // inside too.
  if (s.Line < 0 || end.Line < s.Line || end.Line >= buf.LineCount()) return std::nullopt;
  s.Character = std::clamp<int64_t>(s.Character, 0, lineRunes(buf, s.Line));
  end.Character = std::clamp<int64_t>(end.Character, 0, lineRunes(buf, end.Line));
  // Clamping can still leave a reversed range: on "abc", 9 to 2 becomes 3 to 2 and is dropped,
  // while 9 to 12 becomes an insertion at 3.
  if (s.Line == end.Line && end.Character < s.Character) return std::nullopt;
  return e;
}

}  // namespace

bool isIdentRune(char32_t r) {
  return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9') || r == U'_';
}

// Folds the protocol's kinds into the fewer ones the popup has, so a constructor (4) shows as a
// function. A missing kind (0) or an unknown one falls through to Variable.
ui::CompletionKind lspKindToUI(int64_t kind) {
  switch (kind) {
    case 3:
    case 4:
      return ui::CompletionKind::Function;
    case 2:
      return ui::CompletionKind::Method;
    case 20:
    case 21:
      return ui::CompletionKind::Constant;
    case 7:
    case 8:
    case 13:
    case 22:
    case 25:
      return ui::CompletionKind::Class;
    case 5:
    case 10:
      return ui::CompletionKind::Field;
    case 14:
      return ui::CompletionKind::Keyword;
    case 15:
      return ui::CompletionKind::Snippet;
    case 9:
      return ui::CompletionKind::Module;
    default:
      return ui::CompletionKind::Variable;
  }
}

void appendUIEdits(std::vector<ui::AdditionalEdit>& out, const std::vector<std::string>& lines,
                   const std::vector<lsp::TextEdit>& edits) {
  for (const auto& e : runeTextEdits(lines, edits))
    out.push_back({e.Range.Start.Line, e.Range.Start.Character, e.Range.End.Line, e.Range.End.Character, e.NewText});
}

std::vector<ui::CompletionItem> LspToUICompletions(const std::vector<lsp::CompletionItem>& items,
                                                   const std::vector<std::string>& lines) {
  std::vector<ui::CompletionItem> out;
  out.reserve(items.size());
  // Each item yields one entry at the same index, so an entry can be matched with its server item
  // by position.
  for (const auto& it : items) {
    ui::CompletionItem c;
    c.Label = it.Label;
    c.Detail = it.Detail;
    c.InsertText = it.InsertText;
    if (c.InsertText.empty() && it.TextEdit) c.InsertText = it.TextEdit->NewText;
    c.InsertTextFormat = static_cast<int>(it.InsertTextFormat);
    c.FilterText = it.FilterText;
    c.SortText = it.SortText;
    c.Kind = lspKindToUI(it.Kind);
    appendUIEdits(c.AdditionalEdits, lines, it.AdditionalTextEdits);
    out.push_back(std::move(c));
  }
  return out;
}

identPos identStartIn(const ui::EditorPaneWidget& pane) {
  if (!pane.Buf || !pane.Cursor) return {};
  const int64_t line = pane.Cursor->Line;
  if (line < 0 || line >= pane.Buf->LineCount()) return {};
  const int64_t col = pane.Cursor->Col;
  // The column is passed on as it stands, even past the line's end, while the start is limited to
  // the line: "ab" at column 9 gives start 0 and col 9.
  return {line, identifierBefore(pane.Buf->Lines()[static_cast<size_t>(line)], col).start, col};
}

identBefore identifierBefore(const buffer::Line& line, int64_t col) {
  identBefore r;
  if (col <= 0) return r;
  const std::string_view text = line.view();
  const int64_t n = buffer::RuneCount(line);
  const int64_t c = std::min(col, n);
  const size_t at = buffer::ByteOffset(line, c);
  // With col between 1 and n the byte offset is at least 1, so reading the byte before it is in
  // range.
  if (col <= n) {
    // An ASCII byte is always a rune of its own; anything else is found by its column.
    const size_t prev =
        static_cast<unsigned char>(text[at - 1]) < 0x80 ? at - 1 : buffer::ByteOffset(line, col - 1);
    r.before = text.substr(prev, at - prev);
  }
  size_t from = at;
  while (from > 0 && isIdentRune(static_cast<unsigned char>(text[from - 1]))) --from;
  // Only ASCII bytes were walked over, so bytes and columns count alike. In "€ab" at column 3 the
  // offset is 5, the walk stops at byte 3, and the start is 3 - 2 = 1.
  r.start = c - static_cast<int64_t>(at - from);
  r.ident = text.substr(from, at - from);
  return r;
}

// A line break moves to column 0 of the next line: 7 characters of "for {\n\t" from (0, 0) lead to
// (1, 1). A count past the text stops at its end.
std::pair<int64_t, int64_t> snippetPosition(int64_t line, int64_t col, std::string_view text, int64_t count) {
  if (count <= 0) return {line, col};
  const std::u32string runes = buffer::DecodeRunes(text);
  for (size_t i = 0; i < runes.size() && static_cast<int64_t>(i) < count; ++i) {
    if (runes[i] == U'\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return {line, col};
}

std::optional<lsp::TextEdit> completionTextEdit(const lsp::CompletionItem& item) {
  if (!item.TextEdit) return std::nullopt;
  const auto& te = *item.TextEdit;
  lsp::TextEdit e;
  e.NewText = te.NewText;
  // An all-zero range gives way to a replace range when there is one, and is used only without it.
  if (te.Range && !(*te.Range == lsp::Range{}))
    e.Range = *te.Range;
  else if (te.Replace)
    e.Range = *te.Replace;
  else if (te.Range)
    e.Range = *te.Range;
  return e;
}

bool insertCompletionInto(ui::EditorPaneWidget& pane, const ui::CompletionItem& item,
                          const std::optional<lsp::TextEdit>& serverEdit, const std::vector<std::string>& answerLines,
                          int64_t answerCol) {
  if (!pane.Buf || !pane.Cursor) return false;
  const buffer::Buffer& buf = *pane.Buf;
  const identPos id = identStartIn(pane);
  lsp::TextEdit main;
  if (serverEdit) {
    const std::vector<std::string> now = answerLines.empty() ? buf.Lines().Strings() : std::vector<std::string>{};
    // The range is resolved on the answer's own lines, because what was typed since may have moved
    // the columns. The pane's lines are copied only when no answer lines were given.
    const lsp::Range r = lsp::RangeToRunes(answerLines.empty() ? now : answerLines, serverEdit->Range);
    main = runeEdit(r.Start.Line, r.Start.Character, r.End.Line, r.End.Character, serverEdit->NewText);
    auto& s = main.Range.Start;
    auto& e = main.Range.End;
    // An empty range would leave the typed part standing, so it is widened to the identifier: in
    // "x = ge;" 6 to 6 becomes 4 to 6.
    if (s == e) {
      s.Character = id.start;
      e.Character = id.col;
    } else if (s.Line == e.Line && s.Line == id.line && e.Character >= id.start && e.Character < id.col) {
      // Typing went on after the request. With "foo" typed and a range of 4 to 6 made for "fo",
      // the end moves to 7; otherwise the last "o" would remain after the inserted text.
      e.Character = id.col;
    }
  } else {
    main = runeEdit(id.line, id.start, id.line, id.col, item.InsertText.empty() ? item.Label : item.InsertText);
  }
  auto fit = fitted(buf, main);
  // The last way out without a change; the selection isn't cleared until later.
  if (!fit) return false;
  main = std::move(*fit);

  std::vector<lsp::SnippetStop> stops;
  std::optional<lsp::SnippetStop> first;
  if (item.InsertTextFormat == 2) {
    // Stop offsets count characters of the expanded text, so that text must replace the snippet
    // source before positions are worked out.
    lsp::ExpandedSnippet exp = lsp::ExpandSnippet(main.NewText);
    main.NewText = std::move(exp.Text);
    first = exp.FirstStop();
  }

  // Additional edits computed against the answer's lines move with what was typed since.
  std::vector<lsp::TextEdit> extra;
  const int64_t mainLine = main.Range.Start.Line;
  const bool oneLine = mainLine == main.Range.End.Line;
  int64_t delta = 0;
  // How much the line has grown since the answer: "x = f + y" has 9 characters and "x = foo + y"
  // has 11, so an extra edit at 8 to 9 moves to 10 to 11. Columns before the request's cursor stay
  // put.
  if (oneLine && mainLine < static_cast<int64_t>(answerLines.size()))
    delta = lineRunes(buf, mainLine) - buffer::RuneCount(answerLines[static_cast<size_t>(mainLine)]);
  for (const auto& a : item.AdditionalEdits) {
    lsp::TextEdit e = runeEdit(a.StartLine, a.StartCol, a.EndLine, a.EndCol, a.NewText);
    if (delta != 0) {
      if (e.Range.Start.Line == mainLine && e.Range.Start.Character >= answerCol) e.Range.Start.Character += delta;
      if (e.Range.End.Line == mainLine && e.Range.End.Character >= answerCol) e.Range.End.Character += delta;
    }
    // An extra edit that doesn't fit is dropped alone; the main edit still goes in.
    if (auto f = fitted(buf, std::move(e))) extra.push_back(std::move(*f));
  }

  // Where the inserted text starts once the edits before it have been applied.
  int64_t L = main.Range.Start.Line, C = main.Range.Start.Character;
  std::vector<lsp::TextEdit> order = extra;
  // Sorted and joined as applyRuneTextEdits will do it. Going back to front keeps the positions of
  // the edits still to come valid while L and C move.
  sortTextEdits(order);
  joinSamePositionTextEdits(order);
  for (const auto& e : order) {
    const auto& es = e.Range.Start;
    const auto& ee = e.Range.End;
    if (!(ee.Line < L || (ee.Line == L && ee.Character <= C))) continue;
    const int64_t k = static_cast<int64_t>(std::count(e.NewText.begin(), e.NewText.end(), '\n')) + 1;
    const size_t lastBreak = e.NewText.rfind('\n');
    const int64_t m =
        buffer::RuneCount(lastBreak == std::string::npos ? std::string_view(e.NewText)
                                                         : std::string_view(e.NewText).substr(lastBreak + 1));
    // The column is updated first because the test needs the old L. Replacing 0 to 1 with "abc"
    // before a start at column 4 gives 4 - 1 + 3 + 0 = 6. A line inserted above changes L only.
    if (ee.Line == L) C = C - ee.Character + m + (k == 1 ? es.Character : 0);
    L = L + (k - 1) - (ee.Line - es.Line);
  }

  std::optional<std::pair<int64_t, int64_t>> anchor;
  std::pair<int64_t, int64_t> target;
  if (first && first->Length > 0) {
    // The anchor goes at the placeholder's start and the cursor at its end: "${1:name}" at (0, 0)
    // selects 0 to 4.
    anchor = snippetPosition(L, C, main.NewText, first->Offset);
    target = snippetPosition(L, C, main.NewText, first->Offset + first->Length);
  } else if (first) {
    target = snippetPosition(L, C, main.NewText, first->Offset);
  } else {
    target = snippetPosition(L, C, main.NewText, buffer::RuneCount(main.NewText));
  }

  // The old selection refers to text about to change, so it goes first.
  if (pane.Selection) pane.Selection->Clear();
  std::vector<lsp::TextEdit> edits;
  edits.reserve(extra.size() + 1);
  // Extra edits listed first: one at the start of the main edit lands before the
  // inserted text, where the cursor was placed above, and the main edit then removes
  // the typed text rather than the start of the extra one.
  for (auto& e : extra) edits.push_back(std::move(e));
  edits.push_back(std::move(main));
  applyRuneTextEdits(pane, std::move(edits),
                     cursor::Cursor{static_cast<int>(target.first), static_cast<int>(target.second)});
  // The anchor is a position in the edited text, so the selection can start only after the edits
  // are in.
  if (anchor && pane.Selection) pane.Selection->Start(static_cast<int>(anchor->first), static_cast<int>(anchor->second));
  return true;
}

}  // namespace zuv::app
