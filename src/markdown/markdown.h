// Markdown as styled terminal lines: a parsed document of Markdown chunks and
// collapsible details blocks, its unwrapped lines, and the wrapping of one line into
// rows of a given width.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zuv::markdown {

// One styled run.
struct Span {
  std::string Text;
  term::Style Style = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// What produced a line; tells a consumer whether it may be wrapped.
using LineKind = int64_t;
inline constexpr LineKind LinePlain = 0;
inline constexpr LineKind LineHeading = 1;
inline constexpr LineKind LineCode = 2;
inline constexpr LineKind LineTable = 3;
inline constexpr LineKind LineRule = 4;
inline constexpr LineKind LineListItem = 5;
inline constexpr LineKind LineQuote = 6;
inline constexpr LineKind LineBlank = 7;
inline constexpr LineKind LineDetailSummary = 8;

// Plain, heading, list-item, quote and details-summary lines; nothing else.
bool Wrappable(LineKind kind);

struct Line {
  // Every run of the line, its container prefix included.
  std::vector<Span> Spans;
  LineKind Kind = LinePlain;
  // What starts each continuation row when the line is wrapped.
  std::vector<Span> Hang;
  // The block's ID on a details summary line, else 0.
  int64_t DetailID = 0;
  // On continuation rows made by WrapLine: code points of repeated hang at the start.
  int64_t PrefixRunes = 0;

  std::string Text() const;

  friend bool operator==(const Line&, const Line&) = default;
};

class Document;

// One collapsible section. Its content is a document of its own.
struct DetailBlock {
  int64_t ID = 0;
  bool Open = false;
  bool DefaultOpen = false;
  std::string Summary;
  std::vector<Span> SummarySpans;
  std::unique_ptr<Document> Content;

  DetailBlock();
  DetailBlock(DetailBlock&&) noexcept;
  DetailBlock& operator=(DetailBlock&&) noexcept;
  ~DetailBlock();
};

using BlockKind = int64_t;
inline constexpr BlockKind BlockMarkdown = 0;
inline constexpr BlockKind BlockDetails = 1;

struct Block {
  BlockKind Kind = BlockMarkdown;
  std::vector<Line> Lines;              // BlockMarkdown: never empty
  std::unique_ptr<DetailBlock> Detail;  // BlockDetails
};

// A parsed text. Only the details blocks' open states change after parsing. Moving
// keeps the blocks where they are, so the details list stays valid.
class Document {
 public:
  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  std::vector<Block> Blocks;

  // The unwrapped lines for the current open states.
  std::vector<Line> Render() const;
  // Every details block of this document and the documents nested in it, by ID.
  const std::vector<DetailBlock*>& Details() const { return details_; }
  // IDs of the blocks whose summary lines Render shows, top to bottom.
  std::vector<int64_t> VisibleDetailIDs() const;
  // Flips the block's open state; false when no block has the ID.
  bool Toggle(int64_t id);
  // False for an unknown ID.
  bool IsOpen(int64_t id) const;
  // False (and nothing changes) for an unknown ID.
  bool SetOpen(int64_t id, bool open);

 private:
  friend struct DocumentBuilder;
  DetailBlock* find(int64_t id) const;
  std::vector<DetailBlock*> details_;
};

// Never fails: any text parses.
Document Parse(std::string_view source);
// Parse, then render with every details block in its default state.
std::vector<Line> Render(std::string_view source);

// One style per code point of the spans' texts, in order.
std::vector<term::Style> FlattenStyles(const std::vector<Span>& spans);

// Cuts a line into rows no wider than width cells (never empty); continuation rows
// start with the line's hang. A width of 0 or less, or a line that fits, comes back
// unchanged.
std::vector<Line> WrapLine(const Line& line, int64_t width);

}  // namespace zuv::markdown
