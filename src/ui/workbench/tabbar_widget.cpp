/*
 * Lays out, draws and operates a three-row tab strip with scrolling, close and pin glyphs, drag
 * reordering and a separate menu button. Render turns Tabs into cached labels, the labels into
 * column spans, and then picks the scroll offset and draws what is in view. Mouse handling reads
 * the spans and edges left by the last Render, so clicks need a rendered strip. A drag names its
 * tab by identity, which survives changes to Tabs, and scrolls at the edges through timer ticks
 * that are posted back and matched by generation.
 */
#include "ui/workbench/tabbar_widget.h"

#include <algorithm>
#include <cstdlib>

#include "base/filepath.h"
#include "base/log.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/surface/fileicon.h"
#include "ui/surface/runs.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {
constexpr term::Style kActiveTab = 3;
constexpr term::Style kInactiveTab = 4;
constexpr term::Style kBorder = 11;
constexpr term::Style kBorderActive = 12;
constexpr term::Style kMuted = 58;
constexpr term::Style kWarning = 62;

// Returns the bytes of the first character, and at least one byte even if decoding reports no
// length.
std::string firstChar(const std::string& glyph) {
  if (glyph.empty()) return {};
  int len = 0;
  base::DecodeRune(glyph, 0, &len);
  return glyph.substr(0, static_cast<size_t>(std::max(len, 1)));
}

char32_t firstRune(const std::string& glyph) {
  if (glyph.empty()) return 0;
  int len = 0;
  int32_t r = base::DecodeRune(glyph, 0, &len);
  return r < 0 ? U'\uFFFD' : static_cast<char32_t>(r);
}

void put(widgets::Surface& s, int64_t x, int64_t y, char32_t ch, term::Style st) { s.SetCell(x, y, CellOf(ch, st)); }

// The key a drag uses to find its tab again. Tabs without an ID are told apart by name alone.
std::string identity(const Tab& t) { return t.ID.empty() ? t.Name : t.ID; }

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::shared_ptr<TabBarWidget> NewTabBarWidget(std::optional<term::BorderSet> borders) {
  auto t = std::make_shared<TabBarWidget>();
  t->Borders = borders;
  return t;
}

std::shared_ptr<MoreButtonWidget> NewMoreButtonWidget() { return std::make_shared<MoreButtonWidget>(); }

// The clock is a replaceable function, and the double-click test in HandleEvent reads the time
// through it.
TabBarWidget::TabBarWidget() : NowMillis(nowMillis) {}

TabBarWidget::~TabBarWidget() {
  if (autoScrollTimer_) autoScrollTimer_->Stop();
}

const term::BorderSet& TabBarWidget::borders() const { return Borders ? *Borders : term::SingleBorderSet; }

// ---- Labels ----

tabLabelLayout TabBarWidget::tabLabelParts(const Tab& t) const {
  // Builds the label from left to right and notes the columns of the dirty mark and the icon as it
  // goes, so that drawLabel can colour them without parsing the text. Offsets are display columns,
  // not bytes.
  tabLabelLayout l;
  std::string base = base::Base(t.Name);
  // An empty name stays empty, whatever base::Base returns for it.
  if (t.Name.empty()) base.clear();
  std::string name = base;
  if (!t.ViewSuffix.empty() && base.size() >= t.ViewSuffix.size() &&
      base.compare(base.size() - t.ViewSuffix.size(), t.ViewSuffix.size(), t.ViewSuffix) == 0) {
    // Only the stem is shortened, to 32 columns, and the suffix is put back whole, so two views of
    // one long file name can still be told apart.
    std::string stem = base.substr(0, base.size() - t.ViewSuffix.size());
    name = textwidth::TruncateGraphemes(stem, 32, "…") + t.ViewSuffix;
  } else {
    name = textwidth::TruncateGraphemes(base, 32, "…");
  }
  std::string text;
  if (t.Dirty) {
    std::string mark = firstChar(icons::Get("dirty"));
    text = " " + mark + " ";
    l.dirty = true;
    // Column 0 is the leading blank, so the mark starts at 1.
    l.dirtyStart = 1;
    l.dirtyWidth = textwidth::String(mark);
  } else {
    text = " ";
  }
  std::string roSuffix;
  if (t.ReadOnly) {
    // Nerd icons show a lock before the file icon. Other sets get a text after the name, added
    // once the name has been shortened so that it is never cut.
    if (icons::IsNerd(Icons)) {
      text += icons::Get("lock", Icons) + " ";
    } else {
      roSuffix = std::string(i18n::Text("tabbar.readonly"));
    }
  }
  // Measured before the icon is added: 1 for a plain tab, 3 for a dirty one whose mark is one
  // column wide.
  l.iconStart = textwidth::String(text);
  std::string icon = t.Icon;
  term::Style iconStyle = 0;
  if (icon.empty()) std::tie(icon, iconStyle) = FileIconForPath(Icons, t.FilePath);
  l.iconStyle = iconStyle;
  l.iconWidth = textwidth::String(icon);
  if (!icon.empty()) text += icon + " ";
  text += name + roSuffix;
  // The glyph has exactly one blank after it. HandleEvent finds it by counting back from the end
  // of the span, so anything added behind it must change the end - 3 there too.
  if (t.Active && t.Closable) {
    text += " ";
    text += t.Pinned ? icons::Get("pinned", Icons) : firstChar(icons::Get("close"));
  }
  text += " ";
  l.pinned = t.Pinned;
  l.text = std::move(text);
  l.fullName = base;
  // Tells CutTabAt that the label does not show the full name.
  l.cut = name != base;
  return l;
}

std::vector<TabBarWidget::labelCell> TabBarWidget::labelCells(const tabLabelLayout& l) const {
  std::vector<labelCell> out;
  const std::string pinnedGlyph = icons::Get("pinned", Icons);
  int64_t col = 0;
  for (textwidth::Graphemes g(l.text); g.Next();) {
    std::string cluster(g.Text());
    int64_t w = g.Width();
    // A cluster without width of its own is joined with a dotted circle and given one column,
    // which makes it visible.
    if (g.RawWidth() == 0) {
      cluster += "◌";
      w = 1;
    }
    if (w < 1) w = 1;
    labelCell lc;
    lc.width = w;
    lc.col = col;
    lc.pinnedGlyph = l.pinned && std::string(g.Text()) == pinnedGlyph;
    lc.cell.Ch = firstRune(cluster);
    int len = 0;
    base::DecodeRune(cluster, 0, &len);
    // The cell's Ch holds the first code point only; Text is filled just for clusters that have
    // more.
    if (static_cast<size_t>(std::max(len, 1)) < cluster.size()) lc.cell.Text = cluster;
    out.push_back(std::move(lc));
    col += w;
  }
  return out;
}

// Draws on row 1 from column x, limited to columns c1 up to but not including c2.
void TabBarWidget::drawLabel(widgets::Surface& s, int64_t x, int64_t c1, int64_t c2, term::Style base,
                             const tabLabelLayout& l, const std::vector<labelCell>& cells) const {
  for (const labelCell& lc : cells) {
    const int64_t col = lc.col, w = lc.width;
    term::Style st = base;
    if (l.dirty && l.dirtyWidth > 0 && col >= l.dirtyStart && col < l.dirtyStart + l.dirtyWidth) {
      st = kWarning;
    } else if (lc.pinnedGlyph) {
      st = kMuted;
    }
    term::Cell c = lc.cell;
    c.Style = st;
    if (l.iconWidth > 0 && col >= l.iconStart && col < l.iconStart + l.iconWidth) {
      // An icon keeps its own foreground but takes the tab's background, through BgStyle.
      c.Style = l.iconStyle;
      c.BgStyle = base;
    }
    // A wide cluster that crosses an edge of the view is left out whole, so half of it never
    // covers an arrow. Its width still counts for those after it.
    if (c1 <= x && x + w <= c2) s.SetCell(x, 1, c);
    x += w;
  }
}

// ---- Geometry ----

int64_t TabBarWidget::tabAt(int64_t x) const {
  // Takes a screen column and returns -1 when no tab is there. The row and the edges of the view
  // are not tested, so that is up to the caller.
  int64_t c = contentCol(x);
  for (size_t i = 0; i < tabSpans_.size(); i++) {
    if (c >= tabSpans_[i].start && c < tabSpans_[i].end) return static_cast<int64_t>(i);
  }
  return -1;
}

// Picks the first tab whose middle lies right of the column. With tabs at 0-10 and 10-20, column 4
// gives tab 0 and column 5 gives tab 1; anything past the last middle gives the last tab.
int64_t TabBarWidget::dropTargetAt(int64_t col) const {
  if (tabSpans_.empty()) return -1;
  for (size_t i = 0; i < tabSpans_.size(); i++) {
    const auto& sp = tabSpans_[i];
    if (sp.start + (sp.end - sp.start) / 2 > col) return static_cast<int64_t>(i);
  }
  return static_cast<int64_t>(tabSpans_.size()) - 1;
}

int64_t TabBarWidget::effectiveDropTarget(int64_t raw) {
  // The owner may move the target, for instance to keep certain tabs together, and is given the
  // source index for it.
  if (raw >= 0 && drag_.Active() && NormalizeDropTarget) return NormalizeDropTarget(drag_.From(), raw);
  return raw;
}

int64_t TabBarWidget::dropIndicatorX() const {
  int64_t t = drag_.Target(), from = drag_.From();
  if (!drag_.Dragging() || t == from || t < 0 || t >= static_cast<int64_t>(tabSpans_.size())) return -1;
  // Moving right, the tab lands behind the target, so the mark goes on the target's last column;
  // moving left, it goes on the first. The -1 returned otherwise is never in view, so Render needs
  // no extra test.
  int64_t col = from < t ? tabSpans_[t].end - 1 : tabSpans_[t].start;
  return col - ScrollOffset + renderArrowW_;
}

void TabBarWidget::clampScroll() {
  // The order matters: when the tabs fit, say 30 columns in a view of 50, this gives -20 and the
  // next line turns it into 0.
  if (ScrollOffset > totalTabWidth_ - viewport()) ScrollOffset = totalTabWidth_ - viewport();
  if (ScrollOffset < 0) ScrollOffset = 0;
}

void TabBarWidget::ClearRenderedGeometry() {
  // Without spans or edges no click can hit a tab that is not on screen. The label cache stays,
  // and the next Render lays out again because the number of spans differs.
  tabSpans_.clear();
  renderArrowW_ = renderInnerRight_ = totalTabWidth_ = 0;
  hasOverflowLeft_ = hasOverflowRight_ = false;
  CancelPointerCapture();
}

// ---- Render ----

void TabBarWidget::Render(widgets::Surface& s) {
  // Comes before the layout because Tabs may have changed: the drag gets its tab's new index, or
  // ends if the tab is gone.
  validateGestureSource();
  auto [w, h] = s.Size();
  if (w <= 0 || h < 3) {
    ClearRenderedGeometry();
    return;
  }
  // The glyphs are read again only when the icon settings or the variant changed: each
  // read takes the icon table's lock and makes a string.
  const uint64_t iconsGen = icons::Generation();
  const std::string_view readonly = readonlyText_.Get();
  // Positions 0 and 5 are the icon setting and the read-only text in the list built below, so the
  // order of that list must not change alone.
  if (labelInputs_.empty() || iconsGen != labelIconsGen_ || Icons != labelInputs_[0] || readonly != labelInputs_[5]) {
    std::vector<std::string> inputs{Icons,
                                    icons::Get("dirty"),
                                    icons::Get("close"),
                                    icons::Get("pinned", Icons),
                                    icons::Get("lock", Icons),
                                    std::string(readonly)};
    labelIconsGen_ = iconsGen;
    ++labelInputReads_;
    // A new generation with the same glyphs keeps every label.
    if (inputs != labelInputs_) {
      labels_.clear();
      labelInputs_ = std::move(inputs);
    }
  }
  // Labels are cached by position. Added entries hold no tab yet, so the loop builds them.
  labels_.resize(Tabs.size());
  // The first tab relabelled: the spans before it stay as they are.
  size_t firstRelabeled = Tabs.size();
  for (size_t i = 0; i < Tabs.size(); i++) {
    builtLabel& b = labels_[i];
    // The whole tab is compared with the copy its label was built from, so inserting a tab at the
    // front relabels those that moved.
    if (!b.tab || *b.tab != Tabs[i]) {
      b.tab = Tabs[i];
      b.label = tabLabelParts(Tabs[i]);
      b.width = textwidth::String(b.label.text);
      b.cells = labelCells(b.label);
      b.spanStale = true;
      ++labelsBuilt_;
      firstRelabeled = std::min(firstRelabeled, i);
    }
  }
  // The spans follow from the labels alone (a change of the active tab relabels both
  // tabs), so a frame that built no label keeps them and one that did lays out again
  // from the first it built, copying only the labels built; a cleared geometry has none.
  if (firstRelabeled < Tabs.size() || tabSpans_.size() != Tabs.size()) {
    const size_t laid = tabSpans_.size();
    const size_t from = std::min(firstRelabeled, laid);
    tabSpans_.resize(Tabs.size());
    // Continues where the last span kept ends.
    int64_t col = from > 0 ? tabSpans_[from - 1].end : 0;
    for (size_t i = from; i < Tabs.size(); i++) {
      tabSpan& sp = tabSpans_[i];
      builtLabel& b = labels_[i];
      if (b.spanStale || i >= laid) {
        sp.label = b.label;
        b.spanStale = false;
      }
      sp.active = Tabs[i].Active;
      sp.start = col;
      // The active tab has a border column on each side. Widths 8, 10 and 6 with the middle one
      // active give spans 0-8, 8-20 and 20-26.
      col += b.width + (sp.active ? 2 : 0);
      sp.end = col;
    }
    ++spansBuilt_;
  }
  int64_t active = -1;
  for (size_t i = 0; i < tabSpans_.size(); i++)
    if (tabSpans_[i].active) active = static_cast<int64_t>(i);
  totalTabWidth_ = tabSpans_.empty() ? 0 : tabSpans_.back().end;
  // The button takes three columns, with one blank before it.
  int64_t M = MoreButton && w >= 5 ? 4 : 0;
  // Arrow areas appear on both sides as soon as the tabs do not fit. At width 60 with the button
  // 56 columns remain; tabs totalling 80 give arrows of 3, an inner right edge of 53 and a view of
  // columns 3 to 52.
  renderArrowW_ = totalTabWidth_ > w - M ? 3 : 0;
  renderInnerRight_ = w - M - renderArrowW_;
  if (renderArrowW_ >= renderInnerRight_) {
    ClearRenderedGeometry();
    return;
  }
  int64_t V = viewport();
  // Brings the active tab into view, but not during a drag, when the pointer decides the
  // scrolling. The start is handled last, so a tab wider than the view shows its beginning. In a
  // view of 50 a tab at 70-90 moves the offset from 0 to 40.
  if (!drag_.Active() && active >= 0) {
    const auto& a = tabSpans_[active];
    if (a.end - ScrollOffset > V) ScrollOffset = a.end - V;
    if (ScrollOffset > a.start) ScrollOffset = a.start;
  }
  clampScroll();
  hasOverflowLeft_ = ScrollOffset > 0;
  hasOverflowRight_ = totalTabWidth_ - ScrollOffset > V;

  auto stripCol = [&](int64_t c) { return c - ScrollOffset + renderArrowW_; };
  auto inView = [&](int64_t x) { return x >= renderArrowW_ && x < renderInnerRight_; };
  const auto& b = borders();
  int64_t L = 0, R = 0;
  if (active >= 0) {
    L = stripCol(tabSpans_[active].start);
    R = stripCol(tabSpans_[active].end - 1);
  }
  // Row 0.
  s.ClearRect(0, 0, w, 1, 0);
  // The frame's edges between its corners are runs cut to the view.
  auto innerRun = [&](int64_t y, const term::Cell& c) {
    // L and R belong to the corners, so the run stays between them and inside the view.
    const int64_t from = std::max(L + 1, renderArrowW_), to = std::min(R - 1, renderInnerRight_ - 1);
    if (to >= from) FillCells(s, from, y, to - from + 1, c);
  };
  if (active >= 0) {
    innerRun(0, CellOf(b.Horizontal, kBorder));
    if (inView(L)) put(s, L, 0, b.TopLeft, kBorder);
    if (R > L && inView(R)) put(s, R, 0, b.TopRight, kBorder);
  }
  // Row 1.
  s.ClearRect(0, 1, w, 1, 0);
  for (size_t i = 0; i < tabSpans_.size(); i++) {
    const auto& sp = tabSpans_[i];
    // Thousands of tabs: only those in view are drawn.
    if (stripCol(sp.end) <= renderArrowW_ || stripCol(sp.start) >= renderInnerRight_) continue;
    if (static_cast<int64_t>(i) == active) {
      if (inView(L)) put(s, L, 1, b.Vertical, kBorder);
      if (inView(R)) put(s, R, 1, b.Vertical, kBorder);
      drawLabel(s, L + 1, renderArrowW_, renderInnerRight_, kActiveTab, sp.label, labels_[i].cells);
    } else {
      drawLabel(s, stripCol(sp.start), renderArrowW_, renderInnerRight_, kInactiveTab, sp.label, labels_[i].cells);
    }
  }
  // Row 2.
  FillCells(s, 0, 2, w, CellOf(b.Horizontal, kBorder));
  if (active >= 0) {
    innerRun(2, CellOf(U' ', 0));
    if (inView(L)) put(s, L, 2, b.BottomRight, kBorder);
    if (R > L && inView(R)) put(s, R, 2, b.BottomLeft, kBorder);
  }
  if (hasOverflowLeft_) put(s, 1, 1, icons::Rune("arrow-left"), kMuted);
  if (hasOverflowRight_) put(s, renderInnerRight_ + 1, 1, icons::Rune("arrow-right"), kMuted);
  if (auto more = MoreButton; more && w >= 5) {
    // The rectangle is in screen coordinates, since the button compares it with the mouse, while
    // its surface below is relative to this strip.
    more->SetRect({rect.X + w - 3, rect.Y + 1, 3, 1});
    auto sub = s.Sub({w - 3, 1, 3, 1});
    more->Render(*sub);
  }
  // Drawn last so that the drop mark lies over labels and borders in all three rows.
  int64_t ix = dropIndicatorX();
  if (inView(ix)) {
    for (int64_t y = 0; y < 3; y++) put(s, ix, y, b.Vertical, kBorderActive);
  }
}

// ---- Gestures ----

bool TabBarWidget::validateGestureSource() {
  // Answers whether the drag can go on, and brings its source index up to date. The tab is looked
  // up by identity, as the index goes stale when tabs are added, closed or moved. An owner's veto
  // or a missing tab cancels the gesture.
  if (!drag_.Active()) return false;
  if (PointerInteractionValid && !PointerInteractionValid()) {
    CancelPointerCapture();
    return false;
  }
  for (size_t i = 0; i < Tabs.size(); i++) {
    if (identity(Tabs[i]) == drag_.SourceID()) {
      drag_.SetSourceIndex(static_cast<int64_t>(i));
      return true;
    }
  }
  CancelPointerCapture();
  return false;
}

void TabBarWidget::SetTabs(std::vector<Tab> tabs) {
  Tabs = std::move(tabs);
  validateGestureSource();
}

bool TabBarWidget::CancelPointerCapture() {
  cancelAutoScroll();
  // Read before Cancel clears it. The callback runs only if a gesture was really cut short; a
  // normal release ends through drag_.End() and does not report.
  bool was = drag_.Active();
  drag_.Cancel();
  wasPressed_ = false;
  lastSeenBtn_ = 0;
  closeDownX_ = -1;
  if (was) {
    if (auto cb = pointerCaptureInvalidated_) cb();
  }
  return was;
}

bool TabBarWidget::InvalidatePointerInteraction() {
  // Has to be read first, because clearing the geometry also cancels the drag.
  bool was = drag_.Active();
  ClearRenderedGeometry();
  return was;
}

void TabBarWidget::updateDrag(int64_t x, int64_t target) { drag_.Update(x, target); }

int TabBarWidget::dragScrollDirection(int64_t x) const {
  int64_t V = viewport();
  if (!drag_.Dragging() || renderArrowW_ == 0 || tabSpans_.empty() || V <= 0) return 0;
  int64_t maxScroll = std::max<int64_t>(0, totalTabWidth_ - V);
  // The zones include the outermost visible column and everything beyond it. With rect.X at 0,
  // arrows of 3 and an inner right edge of 53, x up to 3 scrolls left and x from 52 scrolls right.
  // At the end of the range the result is 0.
  if (x <= rect.X + renderArrowW_) return ScrollOffset > 0 ? -1 : 0;
  if (x >= rect.X + renderInnerRight_ - 1) return ScrollOffset < maxScroll ? 1 : 0;
  return 0;
}

bool TabBarWidget::scrollDragOnce(int64_t x) {
  int d = dragScrollDirection(x);
  if (d == 0) return false;
  ScrollOffset += 3 * d;
  clampScroll();
  return true;
}

void TabBarWidget::cancelAutoScroll() {
  // A tick may already be posted when the timer is stopped; the new generation makes
  // HandleDragAutoScrollTick ignore it.
  autoScrollGeneration_++;
  if (autoScrollTimer_) autoScrollTimer_->Stop();
  autoScrollTimer_.reset();
  autoScrollDirection_ = 0;
}

void TabBarWidget::armAutoScrollTick(uint64_t generation) {
  auto post = PostDragAutoScrollTick;
  if (!post) return;
  // A delay of zero or less falls back to 75 ms.
  auto delay = dragAutoScrollDelay.count() > 0 ? dragAutoScrollDelay : std::chrono::milliseconds(75);
  // The timer holds no pointer to the strip: it only posts the generation.
  autoScrollTimer_ = base::DefaultTimers().AfterFunc(delay, [post, generation] { post(generation); });
}

void TabBarWidget::updateAutoScrollZone(int64_t x) {
  int d = dragScrollDirection(x);
  if (d == 0) {
    cancelAutoScroll();
    return;
  }
  // Keeps the running timer. Restarting it on each mouse move would put the tick off for as long
  // as the pointer moves.
  if (d == autoScrollDirection_ && autoScrollTimer_) return;
  cancelAutoScroll();
  if (!PostDragAutoScrollTick) return;
  // Set after cancelAutoScroll, which resets it to 0.
  autoScrollDirection_ = d;
  autoScrollGeneration_++;
  armAutoScrollTick(autoScrollGeneration_);
}

bool TabBarWidget::HandleDragAutoScrollTick(uint64_t generation) {
  // A tick from a cancelled or replaced scroll must not move the strip.
  if (generation != autoScrollGeneration_) return false;
  autoScrollTimer_.reset();
  // The tabs are checked first, since they may have changed while the timer ran. scrollDragOnce
  // comes last because it already moves the strip.
  if (!validateGestureSource() || !drag_.Dragging() || autoScrollDirection_ == 0 || !scrollDragOnce(dragPointerX_)) {
    cancelAutoScroll();
    return false;
  }
  // The pointer stands still but the tabs moved under it, so the target is worked out again.
  updateDrag(dragPointerX_, effectiveDropTarget(dropTargetAt(contentCol(dragPointerX_))));
  // On reaching the end the direction becomes 0 and the scroll is cancelled; otherwise each tick
  // arms the next under the same generation.
  if (dragScrollDirection(dragPointerX_) != autoScrollDirection_) {
    updateAutoScrollZone(dragPointerX_);
  } else {
    armAutoScrollTick(generation);
  }
  return true;
}

EventResult TabBarWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  int64_t x = m->x, y = m->y;
  uint16_t b = m->buttons, p = lastSeenBtn_;
  // Stored before any return, so that the next event can tell a new press from a held button.
  lastSeenBtn_ = b;
  if (base::LogEnabled(base::LogLevel::kDebug)) {
    base::LogDebug("tabBar", {{"mx", x},
                              {"my", y},
                              {"btn", b},
                              {"rect", std::to_string(rect.X) + "," + std::to_string(rect.Y) + "," +
                                           std::to_string(rect.W) + "," + std::to_string(rect.H)},
                              {"hasMore", MoreButton != nullptr}});
  }
  bool primary = (b & tui::ButtonPrimary) != 0;
  // A running drag is handled before the bounds test, so it can go on and end outside the strip.
  if (b == 0 && drag_.Active()) {
    wasPressed_ = false;
    cancelAutoScroll();
    if (!validateGestureSource()) return widgets::EventNotHandled;
    auto end = drag_.End();
    // A press released without dragging, or dropped where it started, reorders nothing but still
    // counts as handled.
    if (end.Drag && end.To != end.From) {
      if (auto cb = OnTabReorder) cb(end.From, end.To);
    }
    return widgets::EventHandled;
  }
  if (primary && drag_.Active()) {
    if (!validateGestureSource()) return widgets::EventNotHandled;
    updateDrag(x, effectiveDropTarget(dropTargetAt(contentCol(x))));
    if (!drag_.Dragging()) return widgets::EventHandled;
    dragPointerX_ = x;
    scrollDragOnce(x);
    // Worked out a second time because the scroll above may have put another tab under the
    // pointer.
    updateDrag(x, effectiveDropTarget(dropTargetAt(contentCol(x))));
    updateAutoScrollZone(x);
    closeDownX_ = -1;
    return widgets::EventCapture;
  }
  // Comes before the bounds test because a release outside the strip must still reach the button
  // to clear its pressed state.
  if (auto more = MoreButton; more && more->HandleEvent(ev) == widgets::EventHandled) return widgets::EventHandled;
  if (x < rect.X || x >= rect.X + rect.W || y < rect.Y || y >= rect.Y + rect.H) {
    if (base::LogEnabled(base::LogLevel::kDebug)) base::LogDebug("tabBar", {{"action", "outOfBounds"}});
    return widgets::EventNotHandled;
  }
  if (b & tui::WheelUp) {
    if (auto cb = OnPrevTab) cb();
    return widgets::EventHandled;
  }
  if (b & tui::WheelDown) {
    if (auto cb = OnNextTab) cb();
    return widgets::EventHandled;
  }
  int64_t under = tabAt(x);
  if ((b & tui::ButtonSecondary) && OnTabRightClick && under >= 0) {
    auto cb = OnTabRightClick;
    cb(under, x, y);
    return widgets::EventHandled;
  }
  int64_t sx = x - rect.X;
  // Only the change to pressed counts, so holding the button closes one tab. A pinned tab stays
  // open, though the event is consumed.
  if ((b & tui::ButtonMiddle) && !(p & tui::ButtonMiddle) && OnTabClose && sx >= renderArrowW_ &&
      sx < renderInnerRight_ && under >= 0) {
    if (!(under < static_cast<int64_t>(Tabs.size()) && Tabs[under].Pinned)) {
      auto cb = OnTabClose;
      cb(under);
    }
    return widgets::EventHandled;
  }
  if (b == 0) {
    wasPressed_ = false;
    // The glyph acts on release, and only in the cell where it was pressed; moving away first
    // abandons the close.
    if (closeDownX_ >= 0 && x == closeDownX_ && y == closeDownY_) {
      closeDownX_ = -1;
      for (size_t i = 0; i < tabSpans_.size(); i++) {
        // Looked up again, since the layout may have changed between press and release.
        if (!tabSpans_[i].active || tabSpans_[i].end - 3 != contentCol(x)) continue;
        bool pinned = i < Tabs.size() && Tabs[i].Pinned;
        // A pinned tab is unpinned instead of closed if there is a callback for it.
        if (pinned && OnTabUnpin) {
          auto cb = OnTabUnpin;
          cb(static_cast<int64_t>(i));
        } else if (auto cb = OnTabClose) {
          cb(static_cast<int64_t>(i));
        }
        // Leaves the loop at once, as the callback may have changed the tabs and spans it walks
        // over.
        break;
      }
      return widgets::EventHandled;
    }
    closeDownX_ = -1;
    return widgets::EventNotHandled;
  }
  if (primary) {
    // Moves with the button held arrive as further primary events; they are consumed without
    // repeating the click.
    bool fresh = !wasPressed_ && !(p & tui::ButtonPrimary);
    wasPressed_ = true;
    if (!fresh) return widgets::EventHandled;
    if (renderArrowW_ > 0 && x < rect.X + renderArrowW_) {
      // An arrow switches to the neighbouring tab, and the next Render scrolls that into view. It
      // does nothing when no tabs are hidden on its side.
      if (hasOverflowLeft_) {
        if (auto cb = OnPrevTab) cb();
      }
      return widgets::EventHandled;
    }
    if (renderArrowW_ > 0 && x >= rect.X + renderInnerRight_ && x < rect.X + renderInnerRight_ + renderArrowW_) {
      if (hasOverflowRight_) {
        if (auto cb = OnNextTab) cb();
      }
      return widgets::EventHandled;
    }
    if (under >= 0) {
      const auto& sp = tabSpans_[under];
      // For a span of 8-20 the right border is column 19, the blank 18 and the glyph 17, which is
      // end - 3. Pressing it neither clicks the tab nor starts a drag.
      if (sp.active && (OnTabClose || OnTabUnpin) && contentCol(x) == sp.end - 3) {
        closeDownX_ = x;
        closeDownY_ = y;
        return widgets::EventHandled;
      }
      if (auto cb = OnTabClick) cb(under);
      // The size is tested after the click callback, which may have changed Tabs. The tab is thus
      // activated on the press, before it is known whether a drag follows.
      if (OnTabReorder && under < static_cast<int64_t>(Tabs.size())) {
        drag_.Begin(under, identity(Tabs[under]), x);
        return widgets::EventCapture;
      }
      return widgets::EventHandled;
    }
    int64_t now = NowMillis ? NowMillis() : nowMillis();
    // A second press on the empty strip within 500 ms counts as a double click. Setting the time
    // to 0 makes a third press start a new pair.
    if (now - lastClickTime_ < 500 && OnDoubleClick) {
      auto cb = OnDoubleClick;
      lastClickTime_ = 0;
      cb();
    } else {
      lastClickTime_ = now;
    }
    return widgets::EventHandled;
  }
  return widgets::EventNotHandled;
}

TabBarWidget::CutTab TabBarWidget::CutTabAt(int64_t x, int64_t y) {
  CutTab out;
  if (x < rect.X || x >= rect.X + rect.W || y < rect.Y || y >= rect.Y + rect.H || drag_.Active()) return out;
  if (x < rect.X + renderArrowW_ || x >= rect.X + renderInnerRight_) return out;
  int64_t i = tabAt(x);
  if (i < 0 || !tabSpans_[i].label.cut) return out;
  out.index = i;
  out.fullName = tabSpans_[i].label.fullName;
  // A tab scrolled partly out on the left is reported at the edge of the view: with arrows of 3, a
  // start of 8 and an offset of 12, 3 + 8 - 12 = -1 becomes 3.
  out.screenX = std::max(rect.X + renderArrowW_ + tabSpans_[i].start - ScrollOffset, rect.X + renderArrowW_);
  out.screenY = rect.Y + 1;
  out.ok = true;
  return out;
}

std::string TabBarWidget::PointerShapeAt(int64_t x, int64_t y) {
  // Comes first, so the shape holds wherever the pointer goes during a drag.
  if (drag_.Dragging()) return "grabbing";
  if (auto more = MoreButton) {
    auto r = more->GetRect();
    if (x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H) return "pointer";
  }
  if (x < rect.X || x >= rect.X + rect.W || y < rect.Y || y >= rect.Y + rect.H) return "";
  int64_t sx = x - rect.X;
  if (renderArrowW_ > 0 && sx < renderArrowW_) return hasOverflowLeft_ ? "pointer" : "default";
  if (renderArrowW_ > 0 && sx >= renderInnerRight_ && sx < renderInnerRight_ + renderArrowW_) {
    return hasOverflowRight_ ? "pointer" : "default";
  }
  return tabAt(x) >= 0 ? "pointer" : "";
}

// ---- More button ----

void MoreButtonWidget::Render(widgets::Surface& s) {
  // Read again only when the icon settings changed: a read takes the table's lock.
  static thread_local struct {
    // Starts at the highest value, so the first call reads the glyph. The cache is per thread and
    // shared by the buttons drawn on it.
    uint64_t gen = ~uint64_t{0};
    char32_t rune = 0;
  } more;
  if (const uint64_t gen = icons::Generation(); gen != more.gen) {
    more.rune = icons::Rune("more");
    more.gen = gen;
  }
  put(s, 0, 0, U' ', kInactiveTab);
  put(s, 1, 0, more.rune, kInactiveTab);
  put(s, 2, 0, U' ', kInactiveTab);
}

EventResult MoreButtonWidget::HandleEvent(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  // The rectangle is the one the strip set in its last Render.
  bool in = m->x >= rect.X && m->x < rect.X + rect.W && m->y >= rect.Y && m->y < rect.Y + rect.H;
  if ((m->buttons & tui::ButtonPrimary) && in && !pressedIn_) {
    pressedIn_ = true;
    return widgets::EventHandled;
  }
  // A release anywhere ends the press, but only one inside runs the callback. It receives the
  // glyph's column and the row just below the button.
  if (m->buttons == 0 && pressedIn_) {
    pressedIn_ = false;
    if (in && OnClick) {
      auto cb = OnClick;
      cb(rect.X + 1, rect.Y + rect.H);
    }
    return widgets::EventHandled;
  }
  return widgets::EventNotHandled;
}

}  // namespace zuv::ui
