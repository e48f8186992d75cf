// Blocks of one Markdown chunk as lines: containers put their prefix in front of every
// line they hold and record it as the line's hang.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <fmt/format.h>

#include <mutex>

#include "base/text.h"
#include "markdown/renderer.h"
#include "textwidth/textwidth.h"

// The table extension's node kinds; the library exports them but no header declares them.
extern "C" {
// These are variables that the library fills in when the extension is registered, not constants.
// They mean something only after tableExtension() has run, which parseMarkdown sees to, and they
// cannot be case labels in a switch.
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
}

namespace zuv::markdown {

namespace {

cmark_syntax_extension* tableExtension() {
  // The static initialiser runs once, even with several threads calling. A failed lookup leaves
  // null, and parseMarkdown then parses without tables.
  static cmark_syntax_extension* ext = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return cmark_find_syntax_extension("table");
  }();
  return ext;
}

Line makeLine(LineKind kind, std::vector<Span> spans) {
  Line l;
  l.Kind = kind;
  l.Spans = std::move(spans);
  return l;
}

// The spans without trailing spaces; spans emptied on the way are dropped.
std::vector<Span> trimTrailingSpaces(const std::vector<Span>& spans) {
  // Works back over as many spans as needed: {"│ ", "  "} loses its second span whole and becomes
  // {"│"}.
  std::vector<Span> out = spans;
  while (!out.empty()) {
    auto& t = out.back().Text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty()) break;
    out.pop_back();
  }
  return out;
}

int64_t spanWidth(const std::vector<Span>& spans) {
  int64_t w = 0;
  for (const auto& s : spans) w += textwidth::String(s.Text);
  return w;
}

std::string repeat(std::string_view s, int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += s;
  return out;
}

// The block's lines without their line feeds.
std::vector<std::string> blockLines(cmark_node* n) {
  // A line feed ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b". An
  // empty literal gives no lines.
  std::vector<std::string> out;
  const std::string_view text = literal(n);
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Code points of text as byte offsets (an invalid byte counts as one).
std::vector<size_t> runeOffsets(std::string_view text) {
  std::vector<size_t> out;
  for (size_t i = 0; i < text.size();) {
    out.push_back(i);
    int len = 1;
    base::DecodeRune(text, i, &len);
    i += static_cast<size_t>(len);
  }
  // The closing entry lets a range end at the last code point: n code points have n + 1 offsets,
  // and off[n] is the text's size.
  out.push_back(text.size());
  return out;
}

// Span positions count code points, not bytes, hence the offset table. Gaps between spans are
// filled in kStyleCode, so the pieces together give back the whole text.
std::vector<Span> highlightToLine(std::string_view text, const std::vector<CodeSpan>& spans) {
  if (spans.empty()) return {Span{std::string(text), kStyleCode}};
  const auto off = runeOffsets(text);
  const int64_t n = static_cast<int64_t>(off.size()) - 1;
  std::vector<Span> out;
  auto piece = [&](int64_t a, int64_t b, term::Style st) {
    if (a < b) out.push_back(Span{std::string(text.substr(off[a], off[b] - off[a])), st});
  };
  int64_t p = 0;
  // Spans out of order or past the end are clipped to what is left of the line.
  for (const auto& s : spans) {
    // Clamping to p keeps text from being output twice. With n = 5 and spans 0..3 and 2..9, the
    // second becomes 3..5.
    const int64_t a = std::clamp<int64_t>(s.Start, p, n);
    const int64_t b = std::clamp<int64_t>(s.End, a, n);
    piece(p, a, kStyleCode);
    piece(a, b, s.Style);
    p = b;
  }
  piece(p, n, kStyleCode);
  return out;
}

bool isTightParagraph(cmark_node* n) {
  cmark_node* item = cmark_node_parent(n);
  if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list && cmark_node_get_list_tight(list);
}

}  // namespace

// The view points into the node, so it is valid only while the tree lives and the literal is
// unchanged. Nodes without a literal give an empty view.
std::string_view literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? std::string_view(s) : std::string_view();
}

NodePtr parseMarkdown(std::string_view text) {
  // With this option cmark replaces invalid UTF-8 by U+FFFD, so literals read from the tree are
  // valid UTF-8.
  cmark_parser* p = cmark_parser_new(CMARK_OPT_VALIDATE_UTF8);
  if (auto* ext = tableExtension()) cmark_parser_attach_syntax_extension(p, ext);
  cmark_parser_feed(p, text.data(), text.size());
  NodePtr root(cmark_parser_finish(p));
  // The finished tree does not depend on the parser, which can be freed before the tree is used.
  cmark_parser_free(p);
  return root;
}

NodeKind extensionKind(cmark_node* n) {
  const auto t = cmark_node_get_type(n);
  if (t == CMARK_NODE_TABLE) return NodeKind::Table;
  if (t == CMARK_NODE_TABLE_ROW) return NodeKind::TableRow;
  if (t == CMARK_NODE_TABLE_CELL) return NodeKind::TableCell;
  return NodeKind::Other;
}

// The prefix goes in front of both the line and its own hang. A list item inside a quote thus
// wraps with "│ " followed by the item's indent, in that order.
void Renderer::emit(Line line) {
  if (!prefix_.empty()) {
    std::vector<Span> spans = prefix_;
    spans.insert(spans.end(), line.Spans.begin(), line.Spans.end());
    line.Spans = std::move(spans);
    std::vector<Span> hang = prefix_;
    hang.insert(hang.end(), line.Hang.begin(), line.Hang.end());
    line.Hang = std::move(hang);
  }
  lines.push_back(std::move(line));
}

// Blocks ask for a blank line after themselves without looking at what came before, so repeated
// requests collapse into one here. The line is pushed directly because it already holds the
// prefix, which emit would add again. Inside a quote it shows as "│".
void Renderer::emitBlank() {
  if (!lines.empty() && lines.back().Kind == LineBlank) return;
  auto spans = trimTrailingSpaces(prefix_);
  if (spans.empty()) spans.push_back(Span{"", 0});
  lines.push_back(makeLine(LineBlank, std::move(spans)));
}

void Renderer::emitInline(const InlineLines& inl, LineKind kind) {
  for (const auto& spans : inl) emit(makeLine(kind, spans));
}

void Renderer::dropTrailingBlanks() {
  while (!lines.empty() && lines.back().Kind == LineBlank) lines.pop_back();
}

void Renderer::renderNode(cmark_node* node, int depth) {
  for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) renderBlock(c, depth + 1);
}

void Renderer::emitCode(cmark_node* node) {
  std::string language;
  int len = 0, off = 0;
  char ch = 0;
  // The call wants all three out-parameters, but only its result is used. An indented block has no
  // fence, so its language stays empty and no highlighting is tried.
  if (cmark_node_get_fenced(node, &len, &off, &ch)) {
    const char* info = cmark_node_get_fence_info(node);
    language = std::string(trimSpace(info ? info : ""));
  }
  const auto code = blockLines(node);
  std::optional<std::vector<std::vector<CodeSpan>>> colours;
  if (!language.empty() && !code.empty()) colours = highlightCode(code, language);
  for (size_t i = 0; i < code.size(); ++i) {
    std::vector<Span> spans;
    if (colours && i < colours->size()) {
      // The highlighter may return fewer rows than there are lines; the remaining ones fall back
      // to plain code style.
      spans = highlightToLine(code[i], (*colours)[i]);
    } else {
      spans.push_back(Span{code[i], kStyleCode});
    }
    emit(makeLine(LineCode, std::move(spans)));
  }
}

void Renderer::renderBlock(cmark_node* node, int depth) {
  // This check bounds the recursion, since nested containers come back through here or
  // renderListItem with a greater depth.
  if (depth > kMaxRenderDepth) {
    renderFlat(node);
    return;
  }
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING: {
      const int level = cmark_node_get_heading_level(node);
      // The marks stay visible: a level 2 heading starts with "## ".
      std::vector<Span> spans{Span{repeat("#", level) + " ", kStyleBold}};
      auto inl = collectInlineSpans(node, kStyleBold, depth);
      spans.insert(spans.end(), inl.begin(), inl.end());
      emit(makeLine(LineHeading, std::move(spans)));
      emitBlank();
      return;
    }
    case CMARK_NODE_PARAGRAPH:
      emitInline(collectInlineLines(node, kStyleText, depth), LinePlain);
      if (!isTightParagraph(node)) emitBlank();
      return;
    case CMARK_NODE_CODE_BLOCK:
      emitCode(node);
      emitBlank();
      return;
    case CMARK_NODE_THEMATIC_BREAK:
      // A rule stands directly below the text before it, and no blank line is added after it.
      dropTrailingBlanks();
      emit(makeLine(LineRule, {Span{"---", kStyleBorder}}));
      return;
    case CMARK_NODE_LIST:
      renderList(node, depth);
      // The blank line is added here and not in renderList, so that lists nested in an item, which
      // call renderList directly, end without one.
      emitBlank();
      return;
    case CMARK_NODE_BLOCK_QUOTE:
      // prefix_ is shared by all emit calls below, so each push needs its pop on every way out.
      prefix_.push_back(Span{"│ ", kStyleBorder});
      for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
        if (cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH) {
          // Paragraphs are handled here rather than by renderBlock to get the quote kind, and they
          // add no blank line after themselves.
          emitInline(collectInlineLines(c, kStyleText, depth + 1), LineQuote);
        } else {
          renderBlock(c, depth + 1);
        }
      }
      // Must come before the pop. A blank line made inside the quote carries the bar, and if it
      // stayed, the emitBlank below would find it and add nothing, leaving a bar after the quote's
      // end.
      dropTrailingBlanks();
      prefix_.pop_back();
      emitBlank();
      return;
    case CMARK_NODE_HTML_BLOCK:
      renderHTMLBlock(node);
      // No emitBlank here, because renderHTMLBlock adds one itself if it printed anything.
      return;
    default:
      break;
  }
  if (extensionKind(node) == NodeKind::Table) {
    renderTable(node, depth);
    emitBlank();
    return;
  }
  // Other containers have no look of their own; their children are rendered in place.
  renderNode(node, depth);
}

void Renderer::renderList(cmark_node* list, int depth) {
  const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
  int64_t n = cmark_node_get_list_start(list);
  for (cmark_node* c = cmark_node_first_child(list); c; c = cmark_node_next(c)) {
    if (cmark_node_get_type(c) != CMARK_NODE_ITEM) continue;
    std::string marker = "• ";
    // Numbers count up from the list's start value, whatever the source wrote for later items: a
    // list starting at 3 shows "3. ", "4. ".
    if (ordered) marker = fmt::format("{}. ", n++);
    renderListItem(c, marker, depth + 1);
  }
}

void Renderer::renderListItem(cmark_node* item, const std::string& marker, int depth) {
  if (depth > kMaxRenderDepth) {
    renderFlat(item);
    return;
  }
  // As wide as the marker, so text below lines up with the text after it: "10. " gives four
  // spaces.
  const Span indent{std::string(static_cast<size_t>(textwidth::String(marker)), ' '), kStyleText};
  bool first = true;
  for (cmark_node* c = cmark_node_first_child(item); c; c = cmark_node_next(c)) {
    const auto type = cmark_node_get_type(c);
    if (type == CMARK_NODE_PARAGRAPH && first) {
      const auto inl = collectInlineLines(c, kStyleText, depth + 1);
      for (size_t k = 0; k < inl.size(); ++k) {
        Line l;
        l.Kind = LineListItem;
        // Lines after a hard break get the indent in place of the marker, so the marker shows
        // once.
        l.Spans.push_back(k == 0 ? Span{marker, kStyleText} : indent);
        l.Spans.insert(l.Spans.end(), inl[k].begin(), inl[k].end());
        // Only the item's own indent belongs here; emit puts the outer prefix in front.
        l.Hang.push_back(indent);
        emit(std::move(l));
      }
      first = false;
      continue;
    }
    // What follows the first paragraph is shifted through the prefix, which adds up over levels: a
    // bullet nested in a bullet comes out as "  • ".
    prefix_.push_back(indent);
    if (type == CMARK_NODE_LIST) {
      renderList(c, depth + 1);
    } else if (type == CMARK_NODE_PARAGRAPH) {
      emitInline(collectInlineLines(c, kStyleText, depth + 1), LineListItem);
    } else {
      renderBlock(c, depth + 1);
    }
    prefix_.pop_back();
  }
}

// Works in two passes, since padding needs the final column widths: first all cells are turned
// into spans and the widest of each column is noted, then the rows are emitted.
void Renderer::renderTable(cmark_node* table, int depth) {
  std::vector<std::vector<Span>> header;
  std::vector<int64_t> widths;
  cmark_node* c = cmark_node_first_child(table);
  if (c && extensionKind(c) == NodeKind::TableRow && cmark_gfm_extensions_get_table_row_is_header(c)) {
    for (cmark_node* cell = cmark_node_first_child(c); cell; cell = cmark_node_next(cell)) {
      header.push_back(collectInlineSpans(cell, kStyleBold, depth + 1));
      widths.push_back(spanWidth(header.back()));
    }
    // With the header taken, c stands at the first body row. Without a header row it still points
    // at the first child, which then counts as body.
    c = cmark_node_next(c);
  }
  std::vector<std::vector<std::vector<Span>>> body;
  for (; c; c = cmark_node_next(c)) {
    if (extensionKind(c) != NodeKind::TableRow) continue;
    auto& row = body.emplace_back();
    size_t k = 0;
    for (cmark_node* cell = cmark_node_first_child(c); cell; cell = cmark_node_next(cell), ++k) {
      row.push_back(collectInlineSpans(cell, kStyleText, depth + 1));
      const int64_t w = spanWidth(row.back());
      // A row with more cells than the columns seen so far adds columns.
      if (k < widths.size()) {
        widths[k] = std::max(widths[k], w);
      } else {
        widths.push_back(w);
      }
    }
  }
  emitTableRow(header, widths, kStyleBold);
  std::vector<Span> sep;
  for (size_t k = 0; k < widths.size(); ++k) {
    // The joint is as wide as the " │ " between cells, so the crossings fall under the bars.
    // Widths 3 and 2 give 3 + 3 + 2 = 8 cells in the separator and in a full row.
    std::string s = k > 0 ? "─┼─" : "";
    s += repeat("─", widths[k]);
    if (!s.empty()) sep.push_back(Span{std::move(s), kStyleBorder});
  }
  emit(makeLine(LineTable, std::move(sep)));
  for (const auto& row : body) emitTableRow(row, widths, kStyleText);
}

void Renderer::emitTableRow(const std::vector<std::vector<Span>>& cells, const std::vector<int64_t>& widths,
                            term::Style fill) {
  std::vector<Span> spans;
  for (size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) spans.push_back(Span{" │ ", kStyleBorder});
    spans.insert(spans.end(), cells[k].begin(), cells[k].end());
    if (k < widths.size()) {
      // Cells are padded on the right up to the column's width: "ab" in a column of 5 gets 3
      // spaces. The widest cell gives d = 0 and no padding span.
      const int64_t d = widths[k] - spanWidth(cells[k]);
      if (d > 0) spans.push_back(Span{std::string(static_cast<size_t>(d), ' '), fill});
    }
  }
  emit(makeLine(LineTable, std::move(spans)));
}

void Renderer::renderHTMLBlock(cmark_node* node) {
  // Reduce first, split afterwards: stripHTML turns <br> into line feeds, which then separate
  // lines just as those in the source do.
  const std::string text = stripHTML(literal(node));
  bool any = false;
  size_t start = 0;
  // The last piece has no line feed, so nl becomes the text's size and start goes one past it,
  // which ends the loop. Empty text makes one pass and emits nothing.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view piece = trimSpace(std::string_view(text).substr(start, nl - start));
    if (!piece.empty()) {
      emit(makeLine(LinePlain, {Span{std::string(piece), kStyleText}}));
      any = true;
    }
    start = nl + 1;
  }
  // A block of comments or bare tags alone prints nothing, and must not leave a blank line either.
  if (any) emitBlank();
}

// Blocks nested too deep keep their text but lose their structure: every leaf block
// below becomes plain lines, walked without recursion.
void Renderer::renderFlat(cmark_node* node) {
  cmark_iter* it = cmark_iter_new(node);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    const auto type = cmark_node_get_type(n);
    bool leaf = true;
    if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || extensionKind(n) == NodeKind::TableCell) {
      // walkInlineFlat needs a line to append to. Lines that stay empty are skipped below.
      InlineLines out(1);
      walkInlineFlat(n, kStyleText, out);
      for (auto& l : out) {
        if (!l.empty()) emit(makeLine(LinePlain, std::move(l)));
      }
    } else if (type == CMARK_NODE_CODE_BLOCK) {
      for (auto& l : blockLines(n)) emit(makeLine(LineCode, {Span{std::move(l), kStyleCode}}));
    } else if (type == CMARK_NODE_HTML_BLOCK) {
      renderHTMLBlock(n);
    } else if (type == CMARK_NODE_THEMATIC_BREAK) {
      emit(makeLine(LineRule, {Span{"---", kStyleBorder}}));
    } else {
      leaf = false;
    }
    // The inline children were already taken above, so the iterator jumps to the exit of n and
    // does not visit them again. Containers have leaf false and are descended into.
    if (leaf && cmark_node_first_child(n)) cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
  }
  cmark_iter_free(it);
}

std::vector<Line> renderMarkdownRaw(std::string_view chunk) {
  auto root = parseMarkdown(chunk);
  Renderer r;
  r.renderNode(root.get(), 0);
  // Most blocks end with a blank line, which is not wanted after the last one.
  r.dropTrailingBlanks();
  // The lines own their text, so they outlive the tree. The move is explicit because a member of a
  // local is not moved on return by itself.
  return std::move(r.lines);
}

}  // namespace zuv::markdown
