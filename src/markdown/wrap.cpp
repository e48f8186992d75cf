/*
 * Cuts one styled line into rows that fit a column width, preferring to break after a space.
 * WrapLine decodes the text into characters with byte offsets and widths, fills a row greedily,
 * moves back to a space if text remains, and then rebuilds the row's spans from the per-character
 * styles. Rows after the first start with the line's hang, which takes its columns from their
 * room.
 */
#include "base/text.h"
#include "markdown/markdown.h"
#include "textwidth/textwidth.h"

namespace zuv::markdown {

namespace {

// One code point of the text being cut (an invalid byte counts as one, as everywhere).
struct Char {
  size_t off = 0;
  size_t len = 1;
  int width = 1;
  bool space = false;
};

int64_t countRunes(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    int len = 1;
    base::DecodeRune(s, i, &len);
    i += static_cast<size_t>(len);
  }
  return n;
}

}  // namespace

std::vector<Line> WrapLine(const Line& line, int64_t width) {
  const std::string text = line.Text();
  // A line that fits comes back as it is, with its own PrefixRunes; a width of zero or less means
  // no wrapping.
  if (width <= 0 || textwidth::String(text) <= width) return {line};

  std::string hang_text;
  for (const auto& s : line.Hang) hang_text += s.Text;
  // The hang is measured twice: in characters for PrefixRunes and the first break, in columns for
  // the room left on later rows.
  const int64_t hang_runes = countRunes(hang_text);
  const int64_t hang_width = textwidth::String(hang_text);

  const auto styles = FlattenStyles(line.Spans);
  std::vector<Char> chars;
  chars.reserve(styles.size());
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(text, i, &len);
    Char c;
    c.off = i;
    c.len = static_cast<size_t>(len);
    c.width = textwidth::Rune(r < 0 ? 0xFFFD : static_cast<char32_t>(r));
    c.space = r == ' ';
    chars.push_back(c);
    i += c.len;
  }

  std::vector<Line> rows;
  int64_t room = width;
  // Spaces inside the first hang_runes characters are no break points, so a list marker is not
  // left alone on the first row.
  size_t first_break = static_cast<size_t>(std::max<int64_t>(1, hang_runes));
  size_t pos = 0;
  while (pos < chars.size()) {
    size_t n = 0;
    int64_t used = 0;
    while (pos + n < chars.size()) {
      const int w = chars[pos + n].width;
      // The first character is taken even when it is too wide; otherwise a two-column character at
      // width 1 would loop forever.
      if (n > 0 && used + w > room) break;
      used += w;
      ++n;
    }
    if (pos + n < chars.size()) {
      // Looks back from the last character that fitted; "aaa bbb ccc" at width 7 fits "aaa bbb",
      // finds the space at index 3 and keeps "aaa ".
      for (size_t k = n; k-- > first_break;) {
        if (chars[pos + k].space) {
          n = k + 1;
          break;
        }
      }
    }
    Line row;
    row.Kind = line.Kind;
    row.Hang = line.Hang;
    row.DetailID = line.DetailID;
    if (!rows.empty() && hang_runes > 0) {
      row.Spans = line.Hang;
      row.PrefixRunes = hang_runes;
    }
    for (size_t k = 0; k < n;) {
      // Styles has one entry per character; a missing one cannot happen, but stay safe.
      const term::Style st = pos + k < styles.size() ? styles[pos + k] : 0;
      // Neighbours of equal style join into one span, even where the input had a span boundary.
      size_t e = k + 1;
      while (e < n && (pos + e < styles.size() ? styles[pos + e] : 0) == st) ++e;
      const size_t b0 = chars[pos + k].off;
      const size_t b1 = chars[pos + e - 1].off + chars[pos + e - 1].len;
      row.Spans.push_back(Span{text.substr(b0, b1 - b0), st});
      k = e;
    }
    rows.push_back(std::move(row));
    pos += n;
    // A hang as wide as the row or wider still leaves one column, so each row consumes text.
    room = std::max<int64_t>(1, width - hang_width);
    first_break = 1;
  }
  return rows;
}

}  // namespace zuv::markdown
