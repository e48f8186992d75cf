// The toolkit's one text field: a single-row field that scrolls sideways, or with
// wrapping a text area that grows between a minimum and a maximum number of rows.
// Positions count code points; widths count display cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::widgets {

inline constexpr term::Style StyleSelection = 13;
inline constexpr term::Style StyleInputItem = 72;
inline constexpr term::Style StyleInputPlaceholder = 73;
inline constexpr term::Style StyleInputAction = 74;

struct InputConfig {
  std::string Prefix{};
  std::string Placeholder{};
  bool Bordered = false;
  std::string Title{};
  term::Style Style = 0;        // 0: slot 72
  term::Style PrefixStyle = 0;  // 0: the frame style
  bool Mask = false;            // password field
  bool Wrap = false;
  int64_t MaxRows = 0;  // 0 or less: 5
  int64_t MinRows = 0;  // 0 or less: 1
  bool Multiline = false;
  bool Autofocus = false;
  std::function<void(const std::string&)> OnChange{};
  std::function<void(const std::string&)> OnSubmit{};
};

// An inline button at the right end of the first text row.
struct InputAction {
  std::string Label{};
  bool Active = false;
  std::function<void()> OnClick{};
};

struct inputSnapshot {
  std::u32string text{};
  int64_t pos = 0;
  friend bool operator==(const inputSnapshot&, const inputSnapshot&) = default;
};

using inputGroupType = int64_t;  // 0 none, 1 typing, 2 deleting

struct InputDrag {
  bool active = false;
  int64_t anchor = 0;
  int64_t x = 0, y = 0;
};

// A visual row of wrapped text: code points [start, end), never the line feed.
struct inputRow {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const inputRow&, const inputRow&) = default;
};
// Greedy soft wrapping at `width` cells (below 1 counts as 1), honouring line feeds;
// never empty.
std::vector<inputRow> wrapInputRows(const std::u32string& runes, int64_t width);

class InputWidget : public BaseWidget,
                    public FocusableWidget,
                    public CursorPositioner,
                    public PointerShaper,
                    public PointerCaptureOwner,
                    public PointerCaptureCanceler,
                    public PointerCaptureInvalidationSetter,
                    public WidthSizer,
                    public ControlModifiersHolder {
 public:
  std::shared_ptr<const uint16_t> ControlModifiers{};
  std::vector<InputAction> Actions{};
  std::vector<Rect> ActionHits{};
  InputConfig Config;

  explicit InputWidget(InputConfig c);

  // Editing (the text is UTF-8 outside, code points inside).
  void SetText(std::string_view text);
  void Clear();
  void PasteText(std::string_view text);
  void PasteClipboard();
  void CopySelection();
  void CutSelection();
  void CopyTextState(const InputWidget& other);
  bool Undo();
  bool Redo();
  std::string Text() const;
  bool HasSelection() const;
  void SelectAll() { selectAll(); }
  int64_t Cursor() const { return cursorPos; }
  void SetCursor(int64_t pos);
  // The selected range [start, end), or {-1, -1}.
  std::pair<int64_t, int64_t> Selection() const;
  int64_t wordLeft() const;
  int64_t wordRight() const;
  void selectWordAt(int64_t pos);

  // Widget.
  EventResult HandleEvent(const tui::Event& ev) override;
  int64_t Height() override;
  int64_t Width() override { return 0; }
  int64_t HeightAtWidth(int64_t width) override;
  void Render(Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override;
  CursorPos CursorPosition() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OwnsPointerCapture() override { return drag.active || actionPressed; }
  bool CancelPointerCapture() override;
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated = std::move(cb); }
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override { ControlModifiers = std::move(mask); }
  void ResetScroll() { scrollOffset = 0; }
  int64_t ActionsWidth() const;

  // For tests: the millisecond clock of the multi-click rule.
  void SetClock(std::function<int64_t()> now) { clock = std::move(now); }
  int64_t ScrollOffset() const { return scrollOffset; }
  int64_t RowOffset() const { return rowOffset; }

 private:
  bool wraps() const { return Config.Wrap && !Config.Mask; }
  std::u32string shown() const;
  term::Style textStyle() const { return Config.Style ? Config.Style : StyleInputItem; }
  term::Style frameStyle() const { return focused ? StyleBorderActive : StyleBorder; }
  int64_t maxRows() const { return Config.MaxRows > 0 ? Config.MaxRows : 5; }
  int64_t visibleRows(int64_t w) const;
  int64_t len() const { return static_cast<int64_t>(text.size()); }

  // Editing helpers.
  void notify();
  void insertRunes(const std::u32string& rs);
  void deleteSelection();
  void selectAll();
  void startSel();
  void clearSel() { selStart = selEnd = -1; }
  void pushUndo(inputSnapshot s);
  void breakGroup();
  void recordEdit();
  void recordRuneInsert(char32_t r);
  void recordDelete();
  void restore(const inputSnapshot& s);
  void insertLineBreak();
  EventResult handleKey(const tui::KeyEvent& k);
  // Gives -1 when the key is left to the single-row table.
  EventResult handleWrappedKey(const tui::KeyEvent& k);
  void moveCursor(int64_t pos, bool shift);

  // Display and mouse.
  void renderContent(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h);
  void renderText(Surface& s, int64_t x, int64_t y, int64_t w);
  void renderWrapped(Surface& s, int64_t x, int64_t y, int64_t w, int64_t h);
  void drawRunes(Surface& s, int64_t x, int64_t y, int64_t w, const std::u32string& rs, int64_t from, int64_t to,
                 const std::function<term::Style(int64_t)>& styleAt);
  int64_t visualOffset(const std::u32string& shownText, int64_t p) const;
  Point wrappedCursor() const;
  int64_t wrappedPosAt(int64_t col, int64_t line) const;
  int64_t posAtColumn(int64_t col) const;
  EventResult handleMouse(const tui::MouseEvent& m);
  int64_t nowMs() const;

  std::u32string text{};
  int64_t cursorPos = 0;
  int64_t scrollOffset = 0;
  int64_t selStart = -1;
  int64_t selEnd = -1;
  bool focused = false;
  bool actionPressed = false;
  int64_t lastClickTime = 0;
  int64_t lastClickPos = 0;
  int64_t clickCount = 0;
  int64_t wrapWidth = 0;
  int64_t rowOffset = 0;
  int64_t goalCol = -1;
  InputDrag drag;
  Rect textRect;
  std::function<void()> pointerCaptureInvalidated{};
  std::vector<inputSnapshot> undoStack{};
  std::vector<inputSnapshot> redoStack{};
  inputGroupType groupType = 0;
  char32_t lastRune = 0;
  std::function<int64_t()> clock{};
};

std::shared_ptr<InputWidget> NewInputWidget(InputConfig c);

// "_", letters and decimal digits.
bool isInputWordRune(char32_t r);

}  // namespace zuv::widgets
