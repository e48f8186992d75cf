/*
 * Edits a text held as code points, together with its cursor, selection and undo history. Keys
 * come in through HandleEvent, are mapped by the control mask and reach handleKey, where a
 * wrapping field tries its own table first. An edit runs in a fixed order: a record function
 * stores the old text and cursor, the text and cursor change, and notify ends a pointer drag and
 * reports the new text as UTF-8. Recording after the change would make Undo bring back the wrong
 * state. SetText instead drops the history.
 */
#include "widgets/input.h"

#include <algorithm>
#include <chrono>

#include "core/clipboard/clipboard.h"
#include "term/keys.h"
#include "unicode/unicode.h"

namespace zuv::widgets {
namespace {

constexpr size_t kMaxHistory = 100;

// 0 space, 1 word, 2 other.
int RuneClass(char32_t r) {
  if (unicode::IsSpace(r)) return 0;
  if (isInputWordRune(r)) return 1;
  return 2;
}

// Drops from the front, where the oldest states are: with 101 entries one goes, and the newest 100
// stay in order.
void CapHistory(std::vector<inputSnapshot>& v) {
  if (v.size() > kMaxHistory) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - kMaxHistory));
}

}  // namespace

bool isInputWordRune(char32_t r) { return r == U'_' || unicode::IsLetter(r) || unicode::IsDigit(r); }

std::shared_ptr<InputWidget> NewInputWidget(InputConfig c) { return std::make_shared<InputWidget>(std::move(c)); }

InputWidget::InputWidget(InputConfig c) : Config(std::move(c)) {
  if (Config.Multiline) Config.Wrap = true;
  if (!Config.Bordered && Config.Prefix.empty()) Config.Prefix = " \u276F ";
}

int64_t InputWidget::nowMs() const {
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string InputWidget::Text() const { return EncodeRunes(text); }

// One bullet per code point keeps positions in the shown string equal to positions in text, so
// cursor and selection need no translation.
std::u32string InputWidget::shown() const {
  if (Config.Mask) return std::u32string(text.size(), U'\u2022');
  return text;
}

bool InputWidget::HasSelection() const { return selStart >= 0 && selEnd != selStart; }

std::pair<int64_t, int64_t> InputWidget::Selection() const {
  if (!HasSelection()) return {-1, -1};
  return {std::min(selStart, selEnd), std::max(selStart, selEnd)};
}

void InputWidget::SetCursor(int64_t pos) { cursorPos = std::clamp<int64_t>(pos, 0, len()); }

void InputWidget::SetFocused(bool f) {
  focused = f;
  if (!f) CancelPointerCapture();
}

// The flags are cleared before the callback runs, so a nested call finds nothing held and does not
// report twice. The callback is copied first because it may replace the member while it runs.
bool InputWidget::CancelPointerCapture() {
  bool held = drag.active || actionPressed;
  drag.active = false;
  actionPressed = false;
  auto cb = pointerCaptureInvalidated;
  if (held && cb) cb();
  return held;
}

void InputWidget::notify() {
  CancelPointerCapture();
  auto cb = Config.OnChange;
  if (cb) cb(Text());
}

// Starts afresh: the history is emptied, so Undo cannot cross this call. OnChange runs even when
// the new text equals the old.
void InputWidget::SetText(std::string_view t) {
  CancelPointerCapture();
  goalCol = -1;
  text = DecodeRunes(t);
  cursorPos = len();
  clearSel();
  undoStack.clear();
  redoStack.clear();
  breakGroup();
  notify();
}

void InputWidget::Clear() {
  CancelPointerCapture();
  if (!text.empty()) recordEdit();
  text.clear();
  cursorPos = scrollOffset = rowOffset = 0;
  goalCol = -1;
  clearSel();
  notify();
}

// Replaces the selection, if there is one: in "abcd" with 1 to 3 selected, "X" gives "aXd" and
// cursor 2. It records nothing, so the caller must have stored the old state.
void InputWidget::insertRunes(const std::u32string& rs) {
  goalCol = -1;
  if (HasSelection()) {
    auto [a, b] = Selection();
    a = std::min(a, len());
    b = std::min(b, len());
    text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    cursorPos = a;
  }
  clearSel();
  cursorPos = std::clamp<int64_t>(cursorPos, 0, len());
  text.insert(static_cast<size_t>(cursorPos), rs);
  cursorPos += static_cast<int64_t>(rs.size());
  notify();
}

void InputWidget::deleteSelection() {
  if (selStart < 0) return;
  int64_t a = std::min(std::min(selStart, selEnd), len());
  int64_t b = std::min(std::max(selStart, selEnd), len());
  if (a < 0) a = 0;
  if (b > a) text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
  cursorPos = a;
  clearSel();
  notify();
}

void InputWidget::selectAll() {
  breakGroup();
  if (text.empty()) return;
  selStart = 0;
  selEnd = cursorPos = len();
}

// Must run before the cursor moves, or the anchor lands on the new position.
void InputWidget::startSel() {
  if (selStart < 0) selStart = selEnd = cursorPos;
}

void InputWidget::pushUndo(inputSnapshot s) {
  if (!undoStack.empty() && undoStack.back() == s) return;
  undoStack.push_back(std::move(s));
  CapHistory(undoStack);
  redoStack.clear();
}

void InputWidget::breakGroup() {
  groupType = 0;
  lastRune = 0;
}

void InputWidget::recordEdit() {
  pushUndo({text, cursorPos});
  breakGroup();
}

// Typing "ab cd" stores two states: "" before the a, and "ab" before the space, which breaks the
// group because b is not blank. The c and d join the space's group, so one Undo gives "ab" and the
// next "".
void InputWidget::recordRuneInsert(char32_t r) {
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  // A blank after a blank does not break, so a run of spaces and tabs goes with the word after it.
  if (blank(r) && !blank(lastRune)) breakGroup();
  if (groupType != 1) {
    pushUndo({text, cursorPos});
    groupType = 1;
  }
  lastRune = r;
}

// Deletions in a row share the state stored before the first one, until a cursor move, typing or
// another edit ends the group.
void InputWidget::recordDelete() {
  if (groupType != 2) {
    pushUndo({text, cursorPos});
    groupType = 2;
    lastRune = 0;
  }
}

void InputWidget::restore(const inputSnapshot& s) {
  text = s.text;
  cursorPos = std::clamp<int64_t>(s.pos, 0, len());
  clearSel();
  goalCol = -1;
  notify();
}

bool InputWidget::Undo() {
  breakGroup();
  if (undoStack.empty()) return false;
  redoStack.push_back({text, cursorPos});
  CapHistory(redoStack);
  // The state is moved out of the stack first, since restore calls OnChange and a handler that
  // calls SetText would empty the stack under it.
  inputSnapshot s = std::move(undoStack.back());
  undoStack.pop_back();
  restore(s);
  return true;
}

bool InputWidget::Redo() {
  breakGroup();
  if (redoStack.empty()) return false;
  // Pushed directly, because pushUndo would clear the redo states still to come.
  undoStack.push_back({text, cursorPos});
  CapHistory(undoStack);
  inputSnapshot s = std::move(redoStack.back());
  redoStack.pop_back();
  restore(s);
  return true;
}

void InputWidget::PasteText(std::string_view t) {
  std::u32string in = DecodeRunes(t), rs;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'\r') {
      rs.push_back(U'\n');
      // The carriage return has already given a line feed; skipping its partner keeps the pair
      // from becoming two breaks.
      if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
    } else {
      rs.push_back(in[i]);
    }
  }
  while (!rs.empty() && rs.back() == U'\n') rs.pop_back();
  // Trailing line feeds are already cut here, so a copied line with its break does not leave a
  // space at the end.
  if (!wraps()) std::replace(rs.begin(), rs.end(), U'\n', U' ');
  // Returns before recording, so pasting nothing but line breaks leaves the text, selection and
  // history as they were.
  if (rs.empty()) return;
  recordEdit();
  insertRunes(rs);
}

void InputWidget::PasteClipboard() { PasteText(clipboard::Get()); }

void InputWidget::CopySelection() {
  if (!HasSelection() || Config.Mask) return;
  auto [a, b] = Selection();
  a = std::min(a, len());
  b = std::min(b, len());
  clipboard::Set(EncodeRunes(std::u32string_view(text).substr(static_cast<size_t>(a), static_cast<size_t>(b - a))));
}

void InputWidget::CutSelection() {
  if (!HasSelection() || Config.Mask) return;
  // Copying has to come first, as deleteSelection drops the range.
  CopySelection();
  recordEdit();
  deleteSelection();
}

// Takes over text, cursor, scrolling, selection and history, but not Config, focus or callbacks,
// and OnChange is not called.
void InputWidget::CopyTextState(const InputWidget& other) {
  CancelPointerCapture();
  text = other.text;
  cursorPos = other.cursorPos;
  scrollOffset = other.scrollOffset;
  rowOffset = other.rowOffset;
  goalCol = other.goalCol;
  selStart = other.selStart;
  selEnd = other.selEnd;
  undoStack = other.undoStack;
  redoStack = other.redoStack;
  groupType = other.groupType;
  lastRune = other.lastRune;
}

// Steps over one run of the same class: in "foo bar" it goes from 7 to 4, then over the space to
// 3, then to 0. A masked field jumps straight to the start, so word limits do not show.
int64_t InputWidget::wordLeft() const {
  if (Config.Mask) return 0;
  int64_t i = std::min(cursorPos - 1, len() - 1);
  if (i < 0) return 0;
  int cls = RuneClass(text[static_cast<size_t>(i)]);
  while (i > 0 && RuneClass(text[static_cast<size_t>(i - 1)]) == cls) --i;
  return i;
}

int64_t InputWidget::wordRight() const {
  if (Config.Mask) return len();
  int64_t i = cursorPos;
  if (i >= len()) return len();
  int cls = RuneClass(text[static_cast<size_t>(i)]);
  while (i < len() && RuneClass(text[static_cast<size_t>(i)]) == cls) ++i;
  return i;
}

void InputWidget::selectWordAt(int64_t pos) {
  breakGroup();
  if (Config.Mask) {
    selectAll();
    return;
  }
  if (pos < 0 || pos >= len()) return;
  int cls = RuneClass(text[static_cast<size_t>(pos)]);
  int64_t a = pos, b = pos;
  while (a > 0 && RuneClass(text[static_cast<size_t>(a - 1)]) == cls) --a;
  while (b < len() && RuneClass(text[static_cast<size_t>(b)]) == cls) ++b;
  selStart = a;
  selEnd = cursorPos = b;
}

void InputWidget::insertLineBreak() {
  // Recorded before the selection goes, so one Undo takes back both the deletion and the line
  // break.
  recordEdit();
  if (HasSelection()) deleteSelection();
  insertRunes(U"\n");
}

void InputWidget::moveCursor(int64_t pos, bool shift) {
  breakGroup();
  if (shift) startSel();
  cursorPos = std::clamp<int64_t>(pos, 0, len());
  if (shift)
    selEnd = cursorPos;
  else
    clearSel();
}

EventResult InputWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) return handleMouse(*m);
  const tui::KeyEvent* k = AsKey(ev);
  if (!k) return EventNotHandled;
  bool ctrlAltM = k->key == tui::KeyRune && (k->mod & tui::ModCtrl) && (k->mod & tui::ModAlt) &&
                  (k->text == "m" || k->text == "M");
  if (wraps() && ctrlAltM) return handleKey(*k);
  std::optional<tui::KeyEvent> mapped = term::ControlKeyEvent(*k, ControlModifiers.get());
  if (!mapped) return EventNotHandled;
  return handleKey(*mapped);
}

EventResult InputWidget::handleKey(const tui::KeyEvent& k) {
  CancelPointerCapture();
  if (!focused) return EventNotHandled;
  if (wraps()) {
    // Up and Down keep the goal column, so the cursor can return to it after a shorter row; other
    // keys forget it.
    if (k.key != tui::KeyUp && k.key != tui::KeyDown) goalCol = -1;
    EventResult r = handleWrappedKey(k);
    if (r >= 0) return r;
  }
  bool shift = k.mod & tui::ModShift, ctrl = k.mod & tui::ModCtrl;
  switch (k.key) {
    case tui::KeyEnter:
      if (!shift) {
        auto cb = Config.OnSubmit;
        if (cb) cb(Text());
      }
      return EventHandled;
    case tui::KeyBackspace:
    case tui::KeyBackspace2:
      if (HasSelection()) {
        recordEdit();
        deleteSelection();
      } else if (cursorPos > 0) {
        recordDelete();
        int64_t from = ctrl ? wordLeft() : cursorPos - 1;
        text.erase(static_cast<size_t>(from), static_cast<size_t>(cursorPos - from));
        cursorPos = from;
        clearSel();
        notify();
      }
      return EventHandled;
    case tui::KeyDelete:
      if (HasSelection()) {
        recordEdit();
        deleteSelection();
      } else if (cursorPos < len()) {
        recordDelete();
        int64_t to = ctrl ? wordRight() : cursorPos + 1;
        text.erase(static_cast<size_t>(cursorPos), static_cast<size_t>(to - cursorPos));
        clearSel();
        notify();
      }
      return EventHandled;
    case tui::KeyLeft:
    case tui::KeyRight: {
      breakGroup();
      bool left = k.key == tui::KeyLeft;
      // Without Shift an arrow collapses the selection to the edge on its side and stops there:
      // with 2 to 7 selected, Left gives 2 and Right gives 7.
      if (!shift && HasSelection()) {
        auto [a, b] = Selection();
        cursorPos = std::min(left ? a : b, len());
        clearSel();
        return EventHandled;
      }
      if (shift) startSel();
      if (ctrl)
        cursorPos = left ? wordLeft() : wordRight();
      else if (left && cursorPos > 0)
        --cursorPos;
      else if (!left && cursorPos < len())
        ++cursorPos;
      if (shift)
        selEnd = cursorPos;
      else
        clearSel();
      return EventHandled;
    }
    case tui::KeyHome:
    case tui::KeyEnd:
      moveCursor(k.key == tui::KeyHome ? 0 : len(), shift);
      return EventHandled;
    case 'A':
      selectAll();
      return EventHandled;
    case 'C':
      CopySelection();
      return EventHandled;
    case 'V':
      PasteClipboard();
      return EventHandled;
    case 'X':
      CutSelection();
      return EventHandled;
    case 'Y':
      Redo();
      return EventHandled;
    case 'Z':
      if (shift)
        Redo();
      else
        Undo();
      return EventHandled;
    case tui::KeyRune: {
      if (k.mod & ~tui::ModShift) return EventNotHandled;
      char32_t r = term::KeyRune(k);
      if (r == 0) return EventHandled;
      if (HasSelection()) {
        recordEdit();
        deleteSelection();
        // recordEdit has closed the group, so it is opened again by hand: the characters typed
        // next then share the stored state, and one Undo brings the selected text back.
        groupType = 1;
        lastRune = r;
      } else {
        recordRuneInsert(r);
      }
      insertRunes(std::u32string(1, r));
      return EventHandled;
    }
    default:
      return EventNotHandled;
  }
}

}  // namespace zuv::widgets
