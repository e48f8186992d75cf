/*
 * Gives each code line its list of styled spans, from an override when one is set, else from the
 * highlighter for the language.
 */
#include "markdown/internal.h"

#include "highlight/highlighter.h"

namespace zuv::markdown {

namespace {

CodeHighlightFn& testHighlighter() {
  static CodeHighlightFn fn;
  return fn;
}

}  // namespace

void setCodeHighlighterForTesting(CodeHighlightFn fn) { testHighlighter() = std::move(fn); }

std::optional<std::vector<std::vector<CodeSpan>>> highlightCode(const std::vector<std::string>& lines,
                                                                std::string_view language) {
  if (testHighlighter()) {
    // An override that returns nothing falls through to the real highlighter.
    if (auto r = testHighlighter()(lines, language)) return r;
  }
  auto h = highlight::NewForLanguage(language);
  if (!h) return std::nullopt;
  h->Synchronous();  // every line at once; rendering may run off the UI loop
  // Sized up front, so a line without spans keeps an empty list and indexes still match the input.
  std::vector<std::vector<CodeSpan>> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (auto spans = h->HighlightLineAt(lines, int64_t(i)))
      for (const auto& s : *spans) out[i].push_back(CodeSpan{s.Start, s.End, s.Style});
  return out;
}

}  // namespace zuv::markdown
