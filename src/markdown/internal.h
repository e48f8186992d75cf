// What the module's files share: the splitter, code masking, the chunk renderer and the
// HTML reduction. Not part of the interface.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "markdown/markdown.h"

namespace zuv::markdown {

inline constexpr term::Style kStyleText = 6;
inline constexpr term::Style kStyleBorder = 11;
inline constexpr term::Style kStyleBold = 75;
inline constexpr term::Style kStyleItalic = 76;
inline constexpr term::Style kStyleCode = 77;

// Details blocks nest at most this deep; a deeper opener is ordinary text.
inline constexpr int kMaxDetailsDepth = 32;
// Blocks and inlines nested deeper than this are rendered flat.
inline constexpr int kMaxRenderDepth = 100;

// Grants the builder of a document access to its details list.
struct DocumentBuilder {
  static std::vector<DetailBlock*>& details(Document& d) { return d.details_; }
};

// Options for the module's tag patterns: they run over bytes (tags are ASCII and
// positions must stay byte offsets) and never log (html.cpp).
RE2::Options byteRegexOptions();

// --- Fences, paragraph starts and code masking (mask.cpp) ---
// The fence a line (without leading spaces) opens, if any.
std::optional<std::string> matchFenceStart(std::string_view t);
bool matchFenceEnd(std::string_view t, std::string_view fence);
bool interruptsParagraph(std::string_view t);
int headingLevel(std::string_view t);
bool isThematicBreak(std::string_view t);
bool isSetextUnderline(std::string_view t);
bool isListItemStart(std::string_view t);
// Position just after the tag whose "<" is at p, or -1.
long htmlTagEnd(std::string_view line, size_t p);
std::string maskInlineCode(std::string_view line);
std::vector<std::string> maskCodeSpans(const std::vector<std::string>& lines);

// Masks lines on demand, a paragraph at a time, so a scan that stops early pays only
// for what it read. The lines come from an accessor over indices below count.
class LineMasker {
 public:
  LineMasker(std::function<std::string_view(size_t)> line, size_t count)
      : line_(std::move(line)), count_(count) {}
  // The masked copy of line k (k < count).
  const std::string& At(size_t k);
  // The masked copies of the first n lines, moved out; the masker is spent.
  std::vector<std::string> Take(size_t n);

 private:
  void step();
  void take(size_t first, size_t last);
  bool extendParagraph();
  void scanStep();

  std::function<std::string_view(size_t)> line_;
  size_t count_;
  std::vector<std::string> out_;
  // The paragraph being masked: its bytes are final before (scanL_, scanC_).
  bool para_ = false;
  bool paraClosed_ = false;
  size_t scanL_ = 0;
  size_t scanC_ = 0;
  std::unordered_set<size_t> failed_;
  std::optional<std::string> fence_;
};
// Start and end of the first details closing tag outside inline code.
std::optional<std::pair<size_t, size_t>> findDetailsClose(std::string_view line);
// Leading U+0020 characters only.
size_t leadingSpaces(std::string_view s);
// Trims Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);
// Whether s holds only white space.
bool isBlank(std::string_view s);

// --- Details splitter (details.cpp) ---
Document parseDocumentMasked(const std::vector<std::string>& lines,
                             const std::vector<std::string>* masked, int64_t& counter, int depth);
// Summary text and spans from its source text.
void parseSummarySpans(std::string_view source, std::string& text, std::vector<Span>& spans);

// --- Block and inline rendering (render.cpp, inline.cpp) ---
std::vector<Line> renderMarkdownRaw(std::string_view chunk);
// The inline spans of every block of a parsed text, in the base style.
std::vector<Span> inlineSpansOfText(std::string_view text, term::Style base);

// --- HTML reduction (html.cpp, entities.cpp) ---
std::string stripHTML(std::string_view text);
std::string stripTag(std::string_view tag);
std::string rawImageAlt(std::string_view tag);
bool isLineBreakTag(std::string_view raw);
bool isImageTag(std::string_view raw);
// Decodes named, decimal and hexadecimal character references as HTML does.
std::string decodeReferences(std::string_view text);

// --- Fenced code colouring (code.cpp) ---
struct CodeSpan {
  int64_t Start = 0;
  int64_t End = 0;
  term::Style Style = 0;
};
// Spans per line, or nothing when no grammar knows the language.
std::optional<std::vector<std::vector<CodeSpan>>> highlightCode(const std::vector<std::string>& lines,
                                                                std::string_view language);
using CodeHighlightFn = std::function<std::optional<std::vector<std::vector<CodeSpan>>>(
    const std::vector<std::string>& lines, std::string_view language)>;
// Goes before the highlighter in tests: what it returns is used, and nothing from it
// falls through to the highlighter (an empty function removes it).
void setCodeHighlighterForTesting(CodeHighlightFn fn);

}  // namespace zuv::markdown
