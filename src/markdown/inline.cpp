// Inline content as styled spans, split into lines only at hard line breaks.
#include "base/text.h"
#include "markdown/renderer.h"

namespace zuv::markdown {

namespace {

// Appends to the last line; a run in the same style as the one before joins it.
void add(InlineLines& out, std::string_view text, term::Style style) {
  // Needs at least one line in out, which is why callers start with InlineLines out(1).
  auto& line = out.back();
  if (!line.empty() && line.back().Style == style) {
    line.back().Text += text;
    return;
  }
  line.push_back(Span{std::string(text), style});
}

}  // namespace

// A tag arrives here alone; the text between an opening and a closing tag sits in sibling nodes
// and is rendered by the caller's walk. So a tag that is neither a break nor an image simply adds
// nothing.
void Renderer::renderRawHTML(cmark_node* node, term::Style style, InlineLines& out) {
  const std::string_view raw = literal(node);
  if (raw.starts_with("<!--")) return;
  if (isLineBreakTag(raw)) {
    out.emplace_back();
    return;
  }
  if (isImageTag(raw)) {
    // The node's literal is raw source, so references in the alt text are still encoded and are
    // decoded here.
    const std::string alt = decodeReferences(rawImageAlt(raw));
    if (!alt.empty()) add(out, alt, style);
  }
}

void Renderer::inlineChild(cmark_node* c, term::Style style, InlineLines& out, int depth) {
  switch (cmark_node_get_type(c)) {
    case CMARK_NODE_TEXT: {
      const auto t = literal(c);
      if (!t.empty()) add(out, t, style);
      break;
    }
    case CMARK_NODE_SOFTBREAK:
      // A soft break with nothing after it would leave a trailing space, so it is skipped.
      if (cmark_node_next(c)) add(out, " ", style);
      break;
    case CMARK_NODE_LINEBREAK:
      out.emplace_back();
      break;
    case CMARK_NODE_CODE:
      add(out, literal(c), kStyleCode);
      break;
    case CMARK_NODE_EMPH:
      // The style replaces the surrounding one and is not combined with it: bold text inside
      // italic comes out as kStyleBold alone.
      walkInline(c, kStyleItalic, out, depth + 1);
      break;
    case CMARK_NODE_STRONG:
      walkInline(c, kStyleBold, out, depth + 1);
      break;
    case CMARK_NODE_HTML_INLINE:
      renderRawHTML(c, style, out);
      break;
    default:
      // Links show their text, images their description; anything else its content.
      walkInline(c, style, out, depth + 1);
      break;
  }
}

void Renderer::walkInline(cmark_node* node, term::Style style, InlineLines& out, int depth) {
  // Block renderers pass their own depth in, so the limit covers block and inline nesting
  // together.
  if (depth > kMaxRenderDepth) {
    walkInlineFlat(node, style, out);
    return;
  }
  for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) inlineChild(c, style, out, depth);
}

// Too deep to keep the structure: the text of every node below, in one style, walked
// without recursion.
void Renderer::walkInlineFlat(cmark_node* node, term::Style style, InlineLines& out) {
  cmark_iter* it = cmark_iter_new(node);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    // Containers are reported on entry and again on exit; acting on entry alone takes each node
    // once. The start node is passed over because the caller has already dealt with it.
    if (ev != CMARK_EVENT_ENTER || n == node) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK: {
        const auto t = literal(n);
        // Code takes the surrounding style here, unlike in inlineChild, since the flat walk uses
        // one style throughout.
        if (!t.empty()) add(out, t, style);
        break;
      }
      case CMARK_NODE_SOFTBREAK:
        if (cmark_node_next(n)) add(out, " ", style);
        break;
      case CMARK_NODE_LINEBREAK:
        out.emplace_back();
        break;
      case CMARK_NODE_HTML_INLINE:
        renderRawHTML(n, style, out);
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
}

// Returns at least one line, and every line has at least one span, so callers need no check for
// empty. "a<br>" gives one line because trailing empty lines are dropped; "a<br><br>b" gives
// three, the middle one holding a single empty span.
InlineLines Renderer::collectInlineLines(cmark_node* node, term::Style base, int depth) {
  InlineLines out(1);
  walkInline(node, base, out, depth);
  while (out.size() > 1 && out.back().empty()) out.pop_back();
  for (auto& l : out) {
    if (l.empty()) l.push_back(Span{"", base});
  }
  return out;
}

// For places that hold one line, such as headings and table cells. The lines are run together and
// neighbours of equal style merged, also across a former break. Empty content still gives one
// empty span.
std::vector<Span> Renderer::collectInlineSpans(cmark_node* node, term::Style base, int depth) {
  std::vector<Span> out;
  for (auto& l : collectInlineLines(node, base, depth)) {
    for (auto& s : l) {
      if (!out.empty() && out.back().Style == s.Style) {
        out.back().Text += s.Text;
      } else {
        // The loop owns the temporary lines, so their spans can be moved out.
        out.push_back(std::move(s));
      }
    }
  }
  return out;
}

std::vector<Span> inlineSpansOfText(std::string_view text, term::Style base) {
  // The walk starts at the document node, whose blocks fall into inlineChild's default case and
  // are descended into like any other container.
  auto root = parseMarkdown(text);
  Renderer r;
  return r.collectInlineSpans(root.get(), base, 0);
}

}  // namespace zuv::markdown
