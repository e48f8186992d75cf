/*
 * Decides when a typed bracket or quote gets its closer, and tracks the pairs made that way so
 * that a closer can be typed over or deleted with its opener. autoClosingCloser decides,
 * rememberAutoClosing records the pair, and autoClosingSkip and autoClosingDelete look it up.
 * Edits have to pass through applyAutoClosingEdit, which moves the recorded positions along with
 * the text; after another change of the buffer syncAutoClosing sees a different version and drops
 * the pairs. Columns count decoded characters, not bytes.
 */
#include "ui/pane/auto_closing.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/buffer/utf8.h"
#include "ui/pane/chars.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/tables.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

using selection::Position;

bool isQuote(char32_t r) { return r == U'"' || r == U'\''; }

// Backslashes directly before the column.
int64_t backslashesBefore(std::u32string_view chars, int64_t col) {
  // A column past the end is clipped to the line. Callers test for an odd count: after one
  // backslash the next character is escaped, after two the backslashes escape each other.
  int64_t n = 0;
  for (int64_t i = std::min<int64_t>(col, static_cast<int64_t>(chars.size())) - 1; i >= 0 && chars[i] == U'\\'; --i)
    ++n;
  return n;
}

std::mutex factoryMu;
// Hands out a bare reference, so callers hold factoryMu for as long as they use it.
HighlighterFactory& factory() {
  static HighlighterFactory f;
  return f;
}

// The edit a command makes, in positions taken before it applies.
struct EditShape {
  // The range from start to end is replaced by text with this many line breaks, whose last line
  // has lastLength characters. An insertion has start equal to end, a deletion has zero breaks and
  // length. The default shape moves no position.
  Position start;
  Position end;
  int64_t breaks = 0;
  int64_t lastLength = 0;
};

// Has to run before the command applies, since joins and byte replacements read line lengths from
// the old text. An unknown command gives nullopt, which makes the caller forget its pairs.
std::optional<EditShape> shapeOf(const undo::EditCommand& cmd, const buffer::Buffer& buf) {
  auto pos = [](int64_t l, int64_t c) { return Position{static_cast<int>(l), static_cast<int>(c)}; };
  if (auto* c = dynamic_cast<const undo::InsertRuneCommand*>(&cmd))
    return EditShape{pos(c->Line, c->Col), pos(c->Line, c->Col), 0, 1};
  if (auto* c = dynamic_cast<const undo::InsertStringCommand*>(&cmd))
    return EditShape{pos(c->Line, c->Col), pos(c->Line, c->Col), 0, buffer::RuneCount(c->Text)};
  if (auto* c = dynamic_cast<const autoClosingInsertCommand*>(&cmd))
    return EditShape{pos(c->insert.Line, c->insert.Col), pos(c->insert.Line, c->insert.Col), 0, 2};
  if (auto* c = dynamic_cast<const undo::PasteCommand*>(&cmd)) {
    auto pieces = undo::SplitPieces(c->Text);
    return EditShape{pos(c->Line, c->Col), pos(c->Line, c->Col), static_cast<int64_t>(pieces.size()) - 1,
                     buffer::RuneCount(pieces.back())};
  }
  if (auto* c = dynamic_cast<const undo::SplitLineCommand*>(&cmd))
    return EditShape{pos(c->Line, c->Col), pos(c->Line, c->Col), 1, 0};
  if (auto* c = dynamic_cast<const undo::JoinLineCommand*>(&cmd)) {
    // A join removes the break between the end of the line above and column 0 of this line. For a
    // line out of range the default shape leaves positions alone.
    if (c->Line > 0 && c->Line < buf.LineCount())
      return EditShape{pos(c->Line - 1, buffer::RuneCount(buf.Lines()[static_cast<size_t>(c->Line - 1)])),
                       pos(c->Line, 0), 0, 0};
    return EditShape{};
  }
  if (auto* c = dynamic_cast<const undo::DeleteRuneCommand*>(&cmd))
    return EditShape{pos(c->Line, c->Col), pos(c->Line, c->Col + 1), 0, 0};
  if (auto* c = dynamic_cast<const undo::DeleteSelectionCommand*>(&cmd)) {
    Position a = pos(c->StartLine, c->StartCol), b = pos(c->EndLine, c->EndCol);
    // The selection may run backwards, but autoClosingMove needs start before end.
    if (b < a) std::swap(a, b);
    return EditShape{a, b, 0, 0};
  }
  if (auto* c = dynamic_cast<const undo::ReplaceBytesCommand*>(&cmd)) {
    // Normalize works on a copy, so the command itself is still unchanged when it is applied.
    undo::ReplaceBytesCommand r = *c;
    if (!r.Normalize(buf)) return EditShape{};
    // Byte offsets become character counts, the unit in which pairs are stored.
    auto col = [&buf](const undo::BytePos& p) {
      return buffer::RuneCount(buf.Lines()[static_cast<size_t>(p.Line)].view().substr(0, p.Byte));
    };
    auto pieces = undo::SplitPieces(r.Text);
    return EditShape{pos(r.Start.Line, col(r.Start)), pos(r.End.Line, col(r.End)),
                     static_cast<int64_t>(pieces.size()) - 1, buffer::RuneCount(pieces.back())};
  }
  return std::nullopt;
}

}  // namespace

autoClosingInsertCommand::autoClosingInsertCommand(int64_t line, int64_t col, char32_t opener, char32_t closer)
    : insert(line, col, buffer::EncodeRune(opener) + buffer::EncodeRune(closer)) {}

// Quotes are their own closer, which autoClosingCloser uses to tell them from brackets; 0 means
// the character opens nothing.
char32_t autoClosingCloserOf(char32_t opener) {
  switch (opener) {
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    case U'"':
      return U'"';
    case U'\'':
      return U'\'';
    default:
      return 0;
  }
}

// Positions before the edit stay, those inside the replaced range are lost (false), and those at
// or after its end move. Inserting 2 characters at (2,5) takes (2,7) to column 7 - 5 + 2 + 5 = 9.
// With one break and a last length of 3 it lands on (3,5), as start.Col no longer counts on a new
// line. Deleting (1,4) to (3,2) takes (3,6) to (1,8).
std::pair<Position, bool> autoClosingMove(Position p, Position start, Position end, int64_t breaks,
                                          int64_t lastLength) {
  if (p < start) return {p, true};
  if (p < end) return {p, false};
  Position out = p;
  out.Line = static_cast<int>(p.Line + start.Line + breaks - end.Line);
  if (p.Line == end.Line) out.Col = static_cast<int>(p.Col - end.Col + lastLength + (breaks == 0 ? start.Col : 0));
  return {out, true};
}

void SetHighlighterFactory(HighlighterFactory f) {
  std::lock_guard lock(factoryMu);
  factory() = std::move(f);
}

std::shared_ptr<PaneHighlighter> NewHighlighterForLines(const std::string& path, const buffer::LineList& lines) {
  HighlighterFactory f;
  {
    // The factory is copied under the lock and called after its release, so a slow factory, or one
    // that sets a new factory, does not block on it.
    std::lock_guard lock(factoryMu);
    f = factory();
  }
  return f ? f(path, lines) : nullptr;
}

// Pairs hold only for the exact buffer and version they were recorded against. The cached
// highlighter is kept when they are dropped.
void EditorPaneWidget::syncAutoClosing() {
  if (!autoClosing) autoClosing = std::make_shared<autoClosingState>();
  const uint64_t id = Buf ? Buf->Id() : 0;
  const uint64_t ver = Buf ? Buf->Version() : 0;
  if (autoClosing->buf != id || autoClosing->version != ver) {
    autoClosing->pairs.clear();
    autoClosing->buf = id;
    autoClosing->version = ver;
  }
}

std::shared_ptr<PaneHighlighter> EditorPaneWidget::autoClosingSyntax() {
  if (plainText) return nullptr;
  // The pane's own highlighter is preferred. Otherwise one is built on demand and kept until the
  // path changes, when the old one is closed first.
  if (Highlighter) return Highlighter;
  syncAutoClosing();
  auto& st = *autoClosing;
  if (!st.syntax || st.path != autoClosingPath) {
    if (st.syntax) st.syntax->Close();
    st.path = autoClosingPath;
    st.syntax = Buf ? NewHighlighterForLines(autoClosingPath, Buf->Lines()) : nullptr;
  }
  return st.syntax;
}

// The setting is read first, so a kind that is switched off never builds a highlighter. Without
// the PlainText option a highlighter must exist.
bool EditorPaneWidget::autoClosingEnabled(char32_t r) {
  const bool on = isQuote(r) ? AutoClosing.Quotes : AutoClosing.Brackets;
  if (!on) return false;
  return AutoClosing.PlainText || autoClosingSyntax() != nullptr;
}

// Returns 0 when no closer should be added. The column is where the character is about to go, so
// the line is read without it.
char32_t EditorPaneWidget::autoClosingCloser(int64_t line, int64_t col, char32_t typed) {
  const char32_t closer = autoClosingCloserOf(typed);
  if (closer == 0 || !autoClosingEnabled(typed) || !Buf) return 0;
  if (line < 0 || line >= Buf->LineCount()) return 0;
  std::u32string chars = buffer::DecodeRunes(Buf->Lines()[static_cast<size_t>(line)]);
  const auto n = static_cast<int64_t>(chars.size());
  if (col < 0 || col > n) return 0;
  // Before other text no closer is added: typing "(" in front of "x" stays single, while in front
  // of ")", a space or the line end it pairs.
  if (col < n) {
    const char32_t next = chars[static_cast<size_t>(col)];
    const bool space = !buffer::IsRawByte(next) && unicode::IsSpace(next);
    if (!space && !isClosingBracket(next)) return 0;
  }
  // Quotes only: an escaped one stays single, and so does one after a word character, as the
  // apostrophe in "don't".
  if (typed == closer) {
    if (backslashesBefore(chars, col) % 2 == 1) return 0;
    if (col > 0 && isWordRune(chars[static_cast<size_t>(col - 1)])) return 0;
  }
  if (!AutoClosing.InStrings) {
    if (auto hl = autoClosingSyntax()) {
      auto [inside, decided] = hl->StringAt(*Buf, line, col);
      // An undecided answer counts as inside a string. With no highlighter at all the check is
      // skipped and the pair is made.
      if (!decided || inside) return 0;
    }
  }
  return closer;
}

// Expects the pair to be in the buffer already, opener at col and closer right after it; recorded
// earlier, it would be shifted by its own insertion.
void EditorPaneWidget::rememberAutoClosing(int64_t line, int64_t col, char32_t opener, char32_t closer) {
  syncAutoClosing();
  const int l = static_cast<int>(line), c = static_cast<int>(col);
  autoClosing->pairs.push_back({{l, c}, {l, c + 1}, opener, closer});
}

int64_t EditorPaneWidget::autoClosingPairAt(int64_t line, int64_t col) {
  syncAutoClosing();
  const Position at{static_cast<int>(line), static_cast<int>(col)};
  auto& pairs = autoClosing->pairs;
  // Searched from the newest pair back. A pair whose kind has since been switched off is not
  // reported.
  for (int64_t i = static_cast<int64_t>(pairs.size()) - 1; i >= 0; --i) {
    const auto& p = pairs[static_cast<size_t>(i)];
    // Asking whether the kind is enabled may build a highlighter, never edit pairs.
    if (p.close == at && autoClosingEnabled(p.closer)) return i;
  }
  return -1;
}

// True means the typed character matches a recorded closer at the caret and needs no insertion;
// the buffer is not touched here. A quote after an odd number of backslashes is refused, as it
// belongs to the string.
bool EditorPaneWidget::autoClosingSkip(int64_t line, int64_t col, char32_t typed) {
  if (!AutoClosing.SkipClosing || !Buf) return false;
  if (isQuote(typed) && line >= 0 && line < Buf->LineCount()) {
    std::u32string chars = buffer::DecodeRunes(Buf->Lines()[static_cast<size_t>(line)]);
    if (backslashesBefore(chars, col) % 2 == 1) return false;
  }
  const int64_t i = autoClosingPairAt(line, col);
  if (i < 0) return false;
  auto& pairs = autoClosing->pairs;
  if (pairs[static_cast<size_t>(i)].closer != typed) return false;
  // The pair is forgotten once its closer is typed over, so it cannot be skipped a second time.
  pairs.erase(pairs.begin() + i);
  if (Undo) Undo->BreakGroup();
  return true;
}

bool EditorPaneWidget::autoClosingDelete(int64_t line, int64_t col) {
  if (!AutoClosing.DeletePairs) return false;
  const int64_t i = autoClosingPairAt(line, col);
  if (i < 0) return false;
  // Holds only for an empty pair: in "()" at column 1 the opener is at 0, right before the caret,
  // but in "(a)" at column 2 it is not at 1.
  return autoClosing->pairs[static_cast<size_t>(i)].open ==
         Position{static_cast<int>(line), static_cast<int>(col - 1)};
}

void EditorPaneWidget::applyAutoClosingEdit(undo::EditCommand& cmd) {
  if (auto* batch = dynamic_cast<undo::BatchCommand*>(&cmd)) {
    // Commands go one by one, because each takes its positions from the text the previous one
    // left.
    for (auto& c : batch->Commands)
      if (c) applyAutoClosingEdit(*c);
    return;
  }
  applyOneAutoClosing(cmd);
}

void EditorPaneWidget::applyOneAutoClosing(undo::EditCommand& cmd) {
  if (!Buf) return;
  if (!autoClosing) {
    cmd.Apply(*Buf);
    return;
  }
  // Must come before the edit: it drops stale pairs, and the version stored at the end would
  // otherwise make them look current.
  syncAutoClosing();
  auto& pairs = autoClosing->pairs;
  if (!pairs.empty()) {
    if (auto shape = shapeOf(cmd, *Buf)) {
      std::vector<autoClosingPair> kept;
      for (const auto& p : pairs) {
        auto [open, okOpen] = autoClosingMove(p.open, shape->start, shape->end, shape->breaks, shape->lastLength);
        auto [close, okClose] = autoClosingMove(p.close, shape->start, shape->end, shape->breaks, shape->lastLength);
        // A pair survives only if both of its ends do.
        if (okOpen && okClose) kept.push_back({open, close, p.opener, p.closer});
      }
      pairs = std::move(kept);
    } else {
      pairs.clear();
    }
  }
  cmd.Apply(*Buf);
  // Records the edit as accounted for, so the next syncAutoClosing keeps the moved pairs.
  autoClosing->version = Buf->Version();
}

}  // namespace zuv::ui
