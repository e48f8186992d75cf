// The pre-pass that splits a text into Markdown chunks and collapsible details blocks,
// with each block's content parsed into a document of its own.
#include <re2/re2.h>

#include "markdown/internal.h"

namespace zuv::markdown {

namespace {

// The pattern is tied to the start of the string, so callers strip indentation first. After the
// name it needs white space or ">", so "<detailsx>" is no match. Like the patterns below, it is
// built once, on first use.
const RE2& detailsOpen() {
  static const RE2 re("(?i)^<details(\\s+[^>]*)?>", byteRegexOptions());
  return re;
}
const RE2& detailsClose() {
  static const RE2 re("(?i)</details\\s*>", byteRegexOptions());
  return re;
}
const RE2& summaryOpen() {
  static const RE2 re("(?i)^<summary(\\s+[^>]*)?>", byteRegexOptions());
  return re;
}
const RE2& summaryClose() {
  static const RE2 re("(?i)</summary\\s*>", byteRegexOptions());
  return re;
}
// The word boundaries decide what counts: "data-open" matches because the hyphen is not a word
// character, while "reopen" does not.
const RE2& openAttribute() {
  static const RE2 re("(?i)\\bopen(\\b|=)", byteRegexOptions());
  return re;
}
const RE2& looseTag() {
  static const RE2 re("<[^>]+>", byteRegexOptions());
  return re;
}

// The first match of re in s as (start, end).
std::optional<std::pair<size_t, size_t>> find(const RE2& re, std::string_view s) {
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece m;
  if (!re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) return std::nullopt;
  const size_t b = static_cast<size_t>(m.data() - in.data());
  return std::make_pair(b, b + m.size());
}


struct Summary {
  bool given = false;  // a summary element was found
  std::string source;
  // Text behind the closing summary tag, or behind the details tag when there is no summary.
  // Trimmed and not empty, it starts the content.
  std::string after;
  size_t end = 0;  // the line the summary part ends on
};

// u is the text after a summary opening tag.
void splitAtSummaryClose(std::string_view u, Summary& s) {
  if (auto c = find(summaryClose(), u)) {
    s.source = std::string(u.substr(0, c->first));
    s.after = std::string(u.substr(c->second));
  } else {
    s.source = std::string(u);
    s.after.clear();
  }
}

// Text that starts with a summary opening tag.
void extractSummaryFromLine(std::string_view text, Summary& s) {
  auto o = find(summaryOpen(), text);
  splitAtSummaryClose(text.substr(o ? o->second : 0), s);
}

// Reads a summary that starts on line j and may close on a later one. The pieces are joined with
// spaces, leaving out a blank remainder on the first and last line: "<summary>", "Long title",
// "</summary>" gives "Long title".
void extractSummaryMultiline(const std::vector<std::string>& lines, size_t j, Summary& s) {
  const std::string_view first = trimSpace(lines[j]);
  auto o = find(summaryOpen(), first);
  const std::string_view u = first.substr(o ? o->second : 0);
  if (find(summaryClose(), u)) {
    splitAtSummaryClose(u, s);
    s.end = j;
    return;
  }
  std::vector<std::string_view> parts;
  if (!isBlank(u)) parts.push_back(u);
  s.after.clear();
  // If no closing tag turns up, the summary takes all remaining lines and the block has no
  // content.
  s.end = lines.empty() ? 0 : lines.size() - 1;
  for (size_t k = j + 1; k < lines.size(); ++k) {
    const std::string_view l = lines[k];
    if (auto c = find(summaryClose(), l)) {
      const std::string_view before = l.substr(0, c->first);
      if (!isBlank(before)) parts.push_back(before);
      s.after = std::string(l.substr(c->second));
      s.end = k;
      break;
    }
    parts.push_back(l);
  }
  s.source.clear();
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) s.source += ' ';
    s.source += parts[k];
  }
}

// Walks the lines once, collecting ordinary ones in chunk_ and turning each details element into a
// block. An instance handles one nesting level: content goes through parseDocumentMasked to a new
// Splitter with depth + 1 and the same counter, so IDs stay unique across levels. Run moves doc_
// out, so an instance serves for one call.
class Splitter {
 public:
  Splitter(const std::vector<std::string>& lines, const std::vector<std::string>& masked, int64_t& counter,
           int depth)
      : lines_(lines), masked_(masked), counter_(counter), depth_(depth) {}

  Document Run() {
    size_t i = 0;
    while (i < lines_.size()) i = line(i);
    flush();
    return std::move(doc_);
  }

 private:
  // Handles line i; returns the next line to look at.
  size_t line(size_t i) {
    const std::string& l = lines_[i];
    const size_t indent = leadingSpaces(l);
    const std::string_view t = std::string_view(l).substr(indent);
    if (fence_) {
      if (indent <= 3 && matchFenceEnd(t, *fence_)) fence_.reset();
      chunk_.push_back(i);
      return i + 1;
    }
    if (indent <= 3) {
      if (auto f = matchFenceStart(t)) {
        fence_ = std::move(f);
        chunk_.push_back(i);
        return i + 1;
      }
    }
    const std::string_view m = std::string_view(masked_[i]).substr(leadingSpaces(masked_[i]));
    std::optional<std::pair<size_t, size_t>> tag;
    // A code span at the start of the line becomes spaces in the masked copy, which makes m
    // shorter than t. For "`x` <details>" m has 9 characters and t has 13, so no block starts.
    // Equal sizes also let the offset found in m be used in t.
    if (indent <= 3 && depth_ < kMaxDetailsDepth && m.size() == t.size()) tag = find(detailsOpen(), m);
    if (!tag) {
      chunk_.push_back(i);
      return i + 1;
    }
    // Text before the tag has to become its own block first, to keep document order.
    flush();
    return details(i, t, tag->second);
  }

  size_t details(size_t i, std::string_view t, size_t tag_end) {
    auto block = std::make_unique<DetailBlock>();
    block->DefaultOpen = find(openAttribute(), t.substr(0, tag_end)).has_value();
    const std::string_view rest = t.substr(tag_end);

    Summary s;
    s.end = i;
    const std::string_view rest_trimmed = trimSpace(rest);
    if (find(summaryOpen(), rest_trimmed)) {
      s.given = true;
      extractSummaryFromLine(rest_trimmed, s);
    } else {
      // Blank lines are skipped only to look for a summary. If none follows, s.end stays at i and
      // they belong to the content.
      size_t k = i + 1;
      while (k < lines_.size() && isBlank(lines_[k])) ++k;
      if (k < lines_.size() && find(summaryOpen(), trimSpace(lines_[k]))) {
        s.given = true;
        extractSummaryMultiline(lines_, k, s);
      } else {
        s.after = std::string(rest);
      }
    }
    if (s.given) parseSummarySpans(s.source, block->Summary, block->SummarySpans);
    if (block->Summary.empty()) {
      block->Summary = "Details";
      block->SummarySpans = {Span{"Details", kStyleBold}};
    }

    const std::string a(trimSpace(s.after));
    std::vector<std::string> content;
    std::vector<std::string> content_masked;
    size_t next = s.end + 1;
    std::optional<std::pair<size_t, size_t>> close;
    // A closing tag on this same line ends the block, and what follows it is dropped:
    // "Body</details> dropped" leaves the content "Body".
    if (!a.empty()) close = findDetailsClose(a);
    if (close) {
      if (close->first > 0) content.push_back(a.substr(0, close->first));
      content_masked = maskCodeSpans(content);
    } else {
      next = scanContent(a, s.end, content, content_masked);
    }

    // The ID is taken before the content is parsed, so a block is numbered ahead of those inside
    // it.
    block->ID = counter_++;
    block->Open = block->DefaultOpen;
    block->Content = std::make_unique<Document>(
        parseDocumentMasked(content, &content_masked, counter_, depth_ + 1));
    auto& details = DocumentBuilder::details(doc_);
    // The block first, then its nested ones, gives pre-order. The raw pointers survive moves of
    // the document, since each DetailBlock lives on the heap and only its owning pointer moves.
    details.push_back(block.get());
    const auto& nested = block->Content->Details();
    details.insert(details.end(), nested.begin(), nested.end());
    Block b;
    b.Kind = BlockDetails;
    b.Detail = std::move(block);
    doc_.Blocks.push_back(std::move(b));
    return next;
  }

  // Collects the content lines after line e (and a first line a when not empty) up to
  // the matching closing tag; returns the line after the block.
  size_t scanContent(const std::string& a, size_t e, std::vector<std::string>& content,
                     std::vector<std::string>& masked) {
    const size_t first = a.empty() ? 0 : 1;
    // Scanned lines are numbered from 0, and a, when not empty, is number 0. With e = 4, lines_[5]
    // is k = 1 if there is an a and k = 0 if not.
    auto at = [&](size_t k) -> std::string_view { return k < first ? std::string_view(a) : lines_[e + 1 + k - first]; };
    const size_t count = first + (lines_.size() - e - 1);
    LineMasker masker(at, count);
    if (first) content.push_back(a);
    size_t end = count;  // index past the content, in scanned-line numbering
    size_t next = lines_.size();
    int depth = 1;
    std::optional<std::string> fence;
    for (size_t k = first; k < count; ++k) {
      const std::string_view l = at(k);
      const size_t indent = leadingSpaces(l);
      const std::string_view lt = l.substr(indent);
      bool add = true;
      if (fence) {
        if (indent <= 3 && matchFenceEnd(lt, *fence)) fence.reset();
      } else if (indent <= 3) {
        if (auto f = matchFenceStart(lt)) {
          fence = std::move(f);
        } else {
          const std::string& ml = masker.At(k);
          const std::string_view mlt = std::string_view(ml).substr(leadingSpaces(ml));
          const bool o = find(detailsOpen(), mlt).has_value();
          const bool c = find(detailsClose(), mlt).has_value();
          // A line with both an opener and a closer leaves depth as it is, so
          // "<details>a</details>" is content. The line that brings depth to 0 is left out whole,
          // with any text before its tag.
          if (o && !c) {
            ++depth;
          } else if (c && !o && --depth == 0) {
            end = k;
            next = e + 1 + k - first + 1;
            add = false;
          }
        }
      }
      if (!add) break;
      content.emplace_back(l);
    }
    // These masks cover exactly the content lines, so the nested parse can use them instead of
    // masking again.
    masked = masker.Take(end);
    return next;
  }

  void flush() {
    if (chunk_.empty()) return;
    std::string text;
    for (size_t k = 0; k < chunk_.size(); ++k) {
      if (k) text += '\n';
      text += lines_[chunk_[k]];
    }
    chunk_.clear();
    auto lines = renderMarkdownRaw(text);
    if (lines.empty()) return;
    Block b;
    b.Kind = BlockMarkdown;
    b.Lines = std::move(lines);
    doc_.Blocks.push_back(std::move(b));
  }

  const std::vector<std::string>& lines_;
  const std::vector<std::string>& masked_;
  int64_t& counter_;
  int depth_;
  Document doc_;
  std::vector<size_t> chunk_;
  std::optional<std::string> fence_;
};

}  // namespace

Document parseDocumentMasked(const std::vector<std::string>& lines, const std::vector<std::string>* masked,
                             int64_t& counter, int depth) {
  std::vector<std::string> own;
  // Masks of another count cannot be paired with the lines by index, so they are made anew. They
  // are kept in own until Run returns, because the Splitter holds a reference.
  if (!masked || masked->size() != lines.size()) {
    own = maskCodeSpans(lines);
    masked = &own;
  }
  return Splitter(lines, *masked, counter, depth).Run();
}

void parseSummarySpans(std::string_view source, std::string& text, std::vector<Span>& spans) {
  std::string stripped(source);
  RE2::GlobalReplace(&stripped, looseTag(), "");
  const std::string_view trimmed = trimSpace(stripped);
  text.clear();
  spans.clear();
  if (!trimmed.empty()) {
    spans = inlineSpansOfText(trimmed, kStyleBold);
    // The text is built from the spans, so the two agree. A summary made of tags alone leaves it
    // empty and gets the default below.
    for (const auto& s : spans) text += s.Text;
  }
  if (text.empty()) {
    text = "Details";
    spans = {Span{"Details", kStyleBold}};
  }
}

// Line ends are normalised first, so "a\r\nb\rc" gives three lines. A final line end adds an empty
// last line, and empty input gives one empty line. IDs start at 1 in each call.
Document Parse(std::string_view source) {
  std::string norm;
  norm.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      norm += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      norm += source[i];
    }
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = norm.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(norm.substr(start));
      break;
    }
    lines.push_back(norm.substr(start, nl - start));
    start = nl + 1;
  }
  int64_t counter = 1;
  return parseDocumentMasked(lines, nullptr, counter, 0);
}

}  // namespace zuv::markdown
