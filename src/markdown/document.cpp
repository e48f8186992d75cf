/*
 * Turns a parsed document into a flat list of display lines and keeps the open state of its
 * details blocks. Rendering walks the blocks in order, copies the Markdown lines and goes into a
 * details block's content only while that block is open. Toggle and SetOpen change the flag on the
 * block itself, found by ID, so the change shows in the next Render and not in lines already
 * returned.
 */
#include "base/text.h"
#include "markdown/internal.h"
#include "markdown/markdown.h"

namespace zuv::markdown {

bool Wrappable(LineKind kind) {
  return kind == LinePlain || kind == LineHeading || kind == LineListItem || kind == LineQuote ||
         kind == LineDetailSummary;
}

std::string Line::Text() const {
  std::string out;
  for (const auto& s : Spans) out += s.Text;
  return out;
}

DetailBlock::DetailBlock() = default;
DetailBlock::DetailBlock(DetailBlock&&) noexcept = default;
DetailBlock& DetailBlock::operator=(DetailBlock&&) noexcept = default;
DetailBlock::~DetailBlock() = default;

Document::~Document() = default;

namespace {

Line emptyLine(LineKind kind) {
  Line l;
  l.Kind = kind;
  l.Spans.push_back(Span{"", 0});
  return l;
}

void renderDocument(const Document* doc, std::vector<Line>& out);

// A closed block gives its summary line and a blank; an open one puts another blank and the
// content between the two.
void renderDetail(const DetailBlock& d, std::vector<Line>& out) {
  Line summary;
  summary.Kind = LineDetailSummary;
  summary.DetailID = d.ID;
  summary.Spans.push_back(Span{d.Open ? "▼ " : "▶ ", kStyleBold});
  if (d.SummarySpans.empty()) {
    summary.Spans.push_back(Span{d.Summary, kStyleBold});
  } else {
    summary.Spans.insert(summary.Spans.end(), d.SummarySpans.begin(), d.SummarySpans.end());
  }
  out.push_back(std::move(summary));
  if (d.Open && d.Content) {
    out.push_back(emptyLine(LineBlank));
    renderDocument(d.Content.get(), out);
  }
  out.push_back(emptyLine(LineBlank));
}

// Appends the document's lines without its trailing blanks. Details nest at most
// kMaxDetailsDepth deep, so the recursion is bounded.
void renderDocument(const Document* doc, std::vector<Line>& out) {
  // Marks where this document's own lines begin, so trimming cannot remove lines of the enclosing
  // one.
  const size_t start = out.size();
  if (doc) {
    for (const auto& b : doc->Blocks) {
      if (b.Kind == BlockMarkdown) {
        out.insert(out.end(), b.Lines.begin(), b.Lines.end());
      } else if (b.Kind == BlockDetails && b.Detail) {
        renderDetail(*b.Detail, out);
      }
    }
  }
  while (out.size() > start && out.back().Kind == LineBlank) out.pop_back();
  // An empty document still shows one line. It is plain, not blank, so the trimming of an
  // enclosing document keeps it.
  if (out.size() == start) out.push_back(emptyLine(LinePlain));
}

void visibleIDs(const Document& doc, std::vector<int64_t>& out) {
  for (const auto& b : doc.Blocks) {
    if (b.Kind != BlockDetails || !b.Detail) continue;
    out.push_back(b.Detail->ID);
    if (b.Detail->Open && b.Detail->Content) visibleIDs(*b.Detail->Content, out);
  }
}

}  // namespace

std::vector<Line> Document::Render() const {
  std::vector<Line> out;
  renderDocument(this, out);
  return out;
}

std::vector<int64_t> Document::VisibleDetailIDs() const {
  std::vector<int64_t> out;
  visibleIDs(*this, out);
  return out;
}

DetailBlock* Document::find(int64_t id) const {
  // The list holds nested blocks too, so a block inside a closed one can be found and changed.
  for (auto* d : details_) {
    if (d->ID == id) return d;
  }
  return nullptr;
}

bool Document::Toggle(int64_t id) {
  auto* d = find(id);
  if (!d) return false;
  d->Open = !d->Open;
  return true;
}

bool Document::IsOpen(int64_t id) const {
  auto* d = find(id);
  return d && d->Open;
}

bool Document::SetOpen(int64_t id, bool open) {
  auto* d = find(id);
  if (!d) return false;
  d->Open = open;
  return true;
}

std::vector<Line> Render(std::string_view source) { return Parse(source).Render(); }

std::vector<term::Style> FlattenStyles(const std::vector<Span>& spans) {
  std::vector<term::Style> out;
  for (const auto& s : spans) {
    for (size_t i = 0; i < s.Text.size();) {
      int len = 1;
      base::DecodeRune(s.Text, i, &len);
      // One entry per code point, not per byte: a span "é" with style 75 gives a single 75
      // although it takes two bytes.
      out.push_back(s.Style);
      i += static_cast<size_t>(len);
    }
  }
  return out;
}

}  // namespace zuv::markdown
