// The renderer of one Markdown chunk over the CommonMark parser's node tree.
#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <string_view>
#include <vector>

#include "markdown/internal.h"

namespace zuv::markdown {

struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

// Parses with the table extension only; never fails.
NodePtr parseMarkdown(std::string_view text);

enum class NodeKind { Other, Table, TableRow, TableCell };
NodeKind extensionKind(cmark_node* n);
// The node's literal text; empty when it has none.
std::string_view literal(cmark_node* n);

// Inline content being split into lines at hard breaks; never empty while walking.
using InlineLines = std::vector<std::vector<Span>>;

class Renderer {
 public:
  std::vector<Line> lines;

  void renderNode(cmark_node* node, int depth);
  void renderBlock(cmark_node* node, int depth);
  void dropTrailingBlanks();

  InlineLines collectInlineLines(cmark_node* node, term::Style base, int depth);
  std::vector<Span> collectInlineSpans(cmark_node* node, term::Style base, int depth);

 private:
  void emit(Line line);
  void emitBlank();
  void emitInline(const InlineLines& inl, LineKind kind);
  void emitCode(cmark_node* node);
  void renderList(cmark_node* list, int depth);
  void renderListItem(cmark_node* item, const std::string& marker, int depth);
  void renderTable(cmark_node* table, int depth);
  void emitTableRow(const std::vector<std::vector<Span>>& cells, const std::vector<int64_t>& widths,
                    term::Style fill);
  void renderHTMLBlock(cmark_node* node);
  void renderFlat(cmark_node* node);

  void walkInline(cmark_node* node, term::Style style, InlineLines& out, int depth);
  void walkInlineFlat(cmark_node* node, term::Style style, InlineLines& out);
  void inlineChild(cmark_node* child, term::Style style, InlineLines& out, int depth);
  void renderRawHTML(cmark_node* node, term::Style style, InlineLines& out);

  std::vector<Span> prefix_;
};

}  // namespace zuv::markdown
