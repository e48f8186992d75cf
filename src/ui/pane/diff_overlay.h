// The per-line annotation model an owner hangs on an editor pane: line kinds and
// numbers of a diff, deleted lines and fillers shown as phantom rows above a line,
// labelled gap rows, hidden ranges, backgrounds, column spans and notes. Owners fill
// the fields, then attach it with EditorPaneWidget::SetDiffOverlay. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/buffer/line.h"
#include "core/diff/diff.h"
#include "term/style.h"
#include "ui/pane/highlighter.h"
#include "ui/pane/row_layout.h"
#include "ui/pane/search_options.h"

namespace zuv::ui {

// The kind of a line that stands for a collapsed run of unchanged lines.
inline constexpr diff::LineKind kKindGap = static_cast<diff::LineKind>(4);

// Theme slots the overlay draws with.
inline constexpr term::Style kStyleGapFocused = 5;    // sidebar / selected
inline constexpr term::Style kStyleDiffAdded = 16;    // diff / added
inline constexpr term::Style kStyleDiffDeleted = 17;  // diff / deleted
inline constexpr term::Style kStyleGapEmphasis = 19;  // diff / collapsedEmphasis
inline constexpr term::Style kStyleGapHover = 20;     // diff / collapsedHover
inline constexpr term::Style kStyleMuted = 58;

// Both ends inclusive.
struct diffHiddenRange {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const diffHiddenRange&, const diffHiddenRange&) = default;
};

// Character columns, end exclusive.
struct ColSpan {
  int64_t Start = 0;
  int64_t End = 0;
  term::Style Style = 0;
  friend bool operator==(const ColSpan&, const ColSpan&) = default;
};

struct NoteText {
  std::string Text;  // may hold line breaks
  int64_t Indent = 0;
  term::Style Style = 0;
  int64_t MaxWidth = 0;  // 0: no cap
};

struct NoteRow {
  std::string Text;  // one wrapped row, starting with one space
  int64_t Indent = 0;
  term::Style Style = 0;
};

struct diffSyntax;

// Highlighting of one file of a diff; its highlighter is made when a line of it is
// first drawn.
struct diffSideSyntax {
  diffSideSyntax() = default;
  // Linked to its peer and owner by address: neither copied nor moved.
  diffSideSyntax(const diffSideSyntax&) = delete;
  diffSideSyntax& operator=(const diffSideSyntax&) = delete;

  std::string path;  // the grammar's file name; empty: the side is not highlighted
  std::shared_ptr<PaneHighlighter> hl;
  buffer::LineList lines;  // the side's whole text
  std::weak_ptr<PaneHighlighter> anchor;  // the document's own highlighter, may be absent

  // Runs of 1-based line number when the side's stored line is the drawn text; not ok
  // otherwise (stale numbers after edits fall back rather than show wrong colours).
  std::pair<std::vector<SyntaxSpan>, bool> spans(int64_t number, std::string_view text);

 private:
  friend struct diffSyntax;
  diffSideSyntax* peer_ = nullptr;
  const diffSyntax* owner_ = nullptr;
};

// The old and new files of a diff, shared by the panes of one diff view, which owns it.
struct diffSyntax {
  diffSyntax() {
    oldSide.peer_ = &newSide;
    newSide.peer_ = &oldSide;
    oldSide.owner_ = newSide.owner_ = this;
  }
  diffSyntax(const diffSyntax&) = delete;
  diffSyntax& operator=(const diffSyntax&) = delete;

  diffSideSyntax oldSide;
  diffSideSyntax newSide;
  // Makes a side's highlighter (ui::NewDiffSide of the highlighting adapter); absent:
  // no side is highlighted.
  DiffSideFactory New;
  DiffSideWaits Waits;
};

class DiffOverlay {
 public:
  DiffOverlay();

  std::vector<diff::LineKind> Kinds;
  std::map<int64_t, std::vector<diff::SideLine>> Deleted;
  std::map<int64_t, int64_t> Fillers;
  std::vector<int64_t> Nums;
  std::map<int64_t, int64_t> Gaps;
  std::map<int64_t, std::string> Labels;
  int64_t HoveredGap = -1;
  std::shared_ptr<int64_t> focusedGap;
  bool HighContrast = false;
  bool EmphasizeGaps = false;
  bool ScrollMarks = false;
  bool Signs = false;
  bool SignsColor = false;
  bool GutterHighlight = false;
  bool ColorNumbers = false;
  char32_t GapChevron = 0;  // 0: the "chevron-right" icon
  int64_t MinGutter = 0;
  std::map<int64_t, std::vector<FindMatch>> DeletedMatches;
  std::array<int64_t, 2> DeletedActive{-1, -1};
  std::vector<diffHiddenRange> Hidden;  // sorted, not overlapping
  std::shared_ptr<diffSyntax> Syntax;  // may be absent
  std::vector<bool> NewSide;
  std::map<int64_t, term::Style> LineBg;
  std::map<int64_t, std::vector<ColSpan>> Spans;
  std::map<int64_t, std::vector<NoteText>> NoteTexts;
  std::map<int64_t, std::vector<NoteRow>> Notes;
  int64_t noteWidth = 0;
  bool notesMoved = false;
  std::vector<std::shared_ptr<DiffOverlay>> parts;
  bool annotate = false;
  uint64_t kindsGen = 0;  // raise when Kinds is replaced; attaching raises it too

  // The buffer followed (its Id; 0: none yet) and the version caught up with.
  uint64_t buf = 0;
  uint64_t ver = 0;
  bool stale = false;

  // Identity for layout keys; never reused.
  uint64_t Id() const { return id_; }

  // The lines not hidden, ascending; cached per line count. Never absent: hiding every
  // line gives an empty list.
  std::shared_ptr<const std::vector<int>> visibleLines(int64_t n);
  // Changes whenever visibleLines builds a new list.
  uint64_t visibleGen() const { return visGen_; }
  bool hidden(int64_t line) const;
  // Digits of the largest number plus 3, at least MinGutter.
  int64_t gutterWidth();
  // Deleted lines, fillers and note rows above each line; empty when none.
  PhantomMap phantoms() const;
  // Runs of a pane line from the side its text comes from (NewSide), for Nums[line];
  // not ok without Syntax, outside Nums, or when the side's line is not text.
  std::pair<std::vector<SyntaxSpan>, bool> syntaxAt(int64_t line, std::string_view text);
  // Runs of a deleted line: the old side's line number.
  std::pair<std::vector<SyntaxSpan>, bool> deletedSyntax(int64_t number, std::string_view text);
  // The style of a gap line: focused, hovered, emphasized, else 0.
  term::Style gapStyle(int64_t line) const;
  // Kind of a line: 1 outside Kinds.
  diff::LineKind kind(int64_t line) const;
  // Whether the line's gap is the focused one.
  bool gapFocused(int64_t line) const;
  bool gapHovered(int64_t line) const;

  // Following edits (overlay_shift.cpp). Moves every line-keyed field of this overlay
  // and its parts through one change; Nums, NewSide and Notes belong to rebuilds.
  void splice(int64_t start, int64_t removed, int64_t added);
  // Hands ver and stale down to the parts; a stale annotation overlay drops its
  // backgrounds, spans and note texts.
  void syncParts();
  // Replays the document's changes since ver; false when bound to another document or
  // stale (before or after).
  bool catchUp(const buffer::Buffer& doc);
  // Replays the changes since ver, or marks the overlay stale when the ring does not
  // cover them; each applied change is also handed to onChange. Then ver is the
  // document's version and the parts are synchronised.
  template <class OnChange>
  void replay(const buffer::Buffer& doc, OnChange&& onChange);

  // Notes (notes.cpp). Rebuilds Notes from NoteTexts at width; false when nothing to do
  // (same width without force, or no notes at all).
  bool wrapNotes(int64_t width, bool force);
  // Re-measures the indent of every annotated line, here and in the parts; true when
  // any changed.
  bool refreshNoteIndents(const buffer::LineList& lines, int64_t tabW);

 private:
  uint64_t id_;
  std::shared_ptr<const std::vector<int>> visible_;
  int64_t visN_ = -1;
  uint64_t visGen_ = 0;
  int64_t maxNum_ = 0;
  int64_t numsN_ = 0;
};

// How the gutter of a line of some kind looks: number style, background, sign style
// and sign (0: none).
struct diffGutterLook {
  term::Style numStyle = 0;
  term::Style bg = 0;
  term::Style signStyle = 0;
  char32_t sign = 0;
};
// o may be absent: signs, numbers and backgrounds are then all coloured.
diffGutterLook gutterLook(const DiffOverlay* o, diff::LineKind kind, term::Style ns, term::Style gs);

// Digits of the largest deleted-line number; 0 without overlay or numbers.
int64_t diffGutterDigits(const DiffOverlay* o);

// An empty overlay of decorations (backgrounds, spans, notes), not yet bound.
std::shared_ptr<DiffOverlay> NewAnnotationOverlay();

// One note wrapped into rows at width w, each starting with one space.
std::vector<NoteRow> wrapNoteText(const NoteText& note, int64_t width);
// A word cut into pieces no wider than width (wide characters count 2).
std::vector<std::string> splitWide(std::string_view word, int64_t width);
// Display columns of the leading spaces and tabs (tabs to the next multiple of tabW,
// 4 when not above 0).
int64_t leadingIndent(std::string_view line, int64_t tabW);

template <class OnChange>
void DiffOverlay::replay(const buffer::Buffer& doc, OnChange&& onChange) {
  const uint64_t v = doc.Version();
  if (v != ver) {
    const bool covered = doc.ChangesSince(ver, [&](const buffer::Change& c) {
      splice(c.Start, c.Removed, c.Added);
      onChange(c);
    });
    if (!covered) stale = true;
  }
  ver = v;
  syncParts();
}

}  // namespace zuv::ui
