// Helpers of the module's tests.
#pragma once

#include <string>

#include "markdown/internal.h"
#include "markdown/markdown.h"

namespace zuv::markdown {

// The table is indexed by the numeric value of the kind, so its order must follow the LineKind
// values; a number outside 0 to 8 prints as, for example, kind9 instead of reading past the array.
inline std::string KindName(LineKind k) {
  static const char* const names[] = {"plain", "heading", "code", "table", "rule",
                                      "list",  "quote",   "blank", "summary"};
  return k >= 0 && k <= 8 ? names[k] : "kind" + std::to_string(k);
}

// Each span becomes a space, its style number and its quoted text, so "ab" in style 6 gives 6"ab"
// after the space.
inline std::string FormatSpans(const std::vector<Span>& spans) {
  std::string out;
  for (const auto& s : spans) {
    out += " " + std::to_string(s.Style) + "\"";
    for (char c : s.Text) {
      // Escaping keeps a quote inside the text from looking like the end of the span.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"";
  }
  return out;
}

// kind, spans, then " |" and the hang when there is one, then " #ID" on summaries.
inline std::string FormatLine(const Line& l) {
  std::string out = KindName(l.Kind) + FormatSpans(l.Spans);
  if (!l.Hang.empty()) out += " |" + FormatSpans(l.Hang);
  if (l.DetailID) out += " #" + std::to_string(l.DetailID);
  if (l.PrefixRunes) out += " +" + std::to_string(l.PrefixRunes);
  return out;
}

// A highlighter for the language "fake": every "x" is a token in style 200.
struct ScopedFakeHighlighter {
  ScopedFakeHighlighter() {
    setCodeHighlighterForTesting(
        [](const std::vector<std::string>& lines,
           std::string_view language) -> std::optional<std::vector<std::vector<CodeSpan>>> {
          if (language != "fake") return std::nullopt;
          std::vector<std::vector<CodeSpan>> out;
          for (const auto& l : lines) {
            // A line without an x still gets an entry, which keeps the result parallel to the
            // input; "axb" yields the range 1 to 2, end exclusive.
            auto& spans = out.emplace_back();
            for (size_t i = 0; i < l.size(); ++i) {
              if (l[i] == 'x') spans.push_back(CodeSpan{static_cast<int64_t>(i), static_cast<int64_t>(i) + 1, 200});
            }
          }
          return out;
        });
  }
  // Clears the hook instead of restoring an earlier one, so nesting two of these leaves none after
  // the inner one ends.
  ~ScopedFakeHighlighter() { setCodeHighlighterForTesting(nullptr); }
};

}  // namespace zuv::markdown
