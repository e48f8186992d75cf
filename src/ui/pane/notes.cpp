// Notes under annotated lines: wrapped into rows, indented like the line's text.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "ui/pane/diff_overlay.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

// Splits at runs of white space.
std::vector<std::string_view> words(std::string_view s) {
  // The returned views point into s, so the caller must keep that text alive while it uses them.
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in = false;
  while (i < s.size()) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(s, i, &len);
    const bool space = unicode::IsSpace(r);
    if (space && in) {
      out.push_back(s.substr(start, i - start));
      in = false;
    } else if (!space && !in) {
      start = i;
      in = true;
    }
    i += static_cast<size_t>(len);
  }
  // A word that runs to the end of s has no space after it to close it, so it is added here.
  if (in) out.push_back(s.substr(start));
  return out;
}

// Cuts from the start of the first word to the end of the last, which leaves inner white space and
// newlines as they were: " a\n b " gives "a\n b". This works because words() returns views into s
// itself.
std::string_view trimSpace(std::string_view s) {
  auto ws = words(s);
  if (ws.empty()) return {};
  const char* b = ws.front().data();
  const char* e = ws.back().data() + ws.back().size();
  return {b, static_cast<size_t>(e - b)};
}

}  // namespace

// Fills each piece greedily up to width columns and cuts only between characters. A word that fits
// comes back whole.
std::vector<std::string> splitWide(std::string_view word, int64_t width) {
  if (textwidth::String(word) <= width) return {std::string(word)};
  std::vector<std::string> out;
  std::string cur;
  int64_t w = 0;
  for (size_t i = 0; i < word.size();) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(word, i, &len);
    const int64_t cw = textwidth::Rune(r) > 1 ? 2 : 1;
    // A piece takes at least one character even if that is wider than the limit, so "漢字" at width
    // 1 still gives two pieces and no empty ones.
    if (!cur.empty() && w + cw > width) {
      out.push_back(std::move(cur));
      cur.clear();
      w = 0;
    }
    cur.append(word.substr(i, static_cast<size_t>(len)));
    w += cw;
    i += static_cast<size_t>(len);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<NoteRow> wrapNoteText(const NoteText& note, int64_t w) {
  std::vector<NoteRow> rows;
  const int64_t half = w / 2;
  // An indent beyond half the pane is dropped so that the text keeps room. In 50 columns an indent
  // of 30 becomes 0, while 20 stays and leaves 50 - 20 - 1 = 29 columns.
  const int64_t indent = note.Indent > half ? 0 : note.Indent;
  // The extra column is for the space that emit puts before the text. The floor of 1 keeps the
  // wrap width positive in a tiny pane.
  const int64_t available = std::max<int64_t>(w - indent - 1, 1);
  const int64_t wrapW = note.MaxWidth > 0 ? std::min(note.MaxWidth, available) : available;
  auto emit = [&](std::string_view text) { rows.push_back(NoteRow{" " + std::string(text), indent, note.Style}); };

  // Trimming the whole note first means that blank lines at either end give no rows.
  const std::string_view body = trimSpace(note.Text);
  bool first = true;
  for (size_t pos = 0;;) {
    const size_t nl = body.find('\n', pos);
    const std::string_view para = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    const auto ws = words(para);
    if (ws.empty()) {
      if (!first) emit("");  // a blank row between paragraphs; a blank note has none
    } else {
      std::string cur;
      int64_t curW = 0;
      for (std::string_view word : ws) {
        for (const std::string& piece : splitWide(word, wrapW)) {
          const int64_t p = textwidth::String(piece);
          if (cur.empty()) {
            cur = piece;
            // With wrapW 5, "aa bb" takes 2 + 1 + 2 = 5 columns and fits; adding "cc" would make
            // 8, so it starts a new row.
            curW = p;
          } else if (curW + 1 + p > wrapW) {
            emit(cur);
            cur = piece;
            curW = p;
          } else {
            cur += ' ';
            cur += piece;
            curW += 1 + p;
          }
        }
      }
      emit(cur);
    }
    first = false;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return rows;
}

// Counts columns, with a tab going to the next stop: at tabW 4, a tab and two spaces give 6; at
// tabW 8, a space and a tab give 8.
int64_t leadingIndent(std::string_view line, int64_t tabW) {
  if (tabW <= 0) tabW = 4;
  int64_t w = 0;
  for (char c : line) {
    if (c == '\t') w = (w / tabW + 1) * tabW;
    else if (c == ' ') ++w;
    else break;
  }
  return w;
}

bool DiffOverlay::wrapNotes(int64_t width, bool force) {
  // When the texts are gone but old rows remain, the code goes on and clears those rows.
  if (NoteTexts.empty() && Notes.empty()) return false;
  if (width == noteWidth && !force) return false;
  noteWidth = width;
  Notes.clear();
  for (const auto& [line, texts] : NoteTexts) {
    for (const NoteText& t : texts) {
      auto rows = wrapNoteText(t, width);
      if (rows.empty()) continue;
      auto& dst = Notes[line + 1];
      dst.insert(dst.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
  }
  return true;
}

// Only updates the stored indents and reports a change; the rows in Notes stay as they are until
// wrapNotes runs with force, as the width alone would not trigger it.
bool DiffOverlay::refreshNoteIndents(const buffer::LineList& lines, int64_t tabW) {
  bool changed = false;
  const auto n = static_cast<int64_t>(lines.size());
  for (auto& [line, texts] : NoteTexts) {
    // Texts keyed outside the document keep their old indent, since there is no line to measure.
    if (line < 0 || line >= n) continue;
    const int64_t w = leadingIndent(lines[static_cast<size_t>(line)].view(), tabW);
    for (NoteText& t : texts) {
      if (t.Indent != w) {
        t.Indent = w;
        changed = true;
      }
    }
  }
  for (auto& p : parts)
    if (p && p->refreshNoteIndents(lines, tabW)) changed = true;
  return changed;
}

}  // namespace zuv::ui
