#include "markdown/internal.h"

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
  if (testHighlighter()) return testHighlighter()(lines, language);
  // Colouring joins here once the highlighter exists; until then code stays uncoloured.
  return std::nullopt;
}

}  // namespace zuv::markdown
