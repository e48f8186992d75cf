// The on-screen view of one integrated-terminal session: draws the emulator's screen
// (or a window of its scrollback), turns keys, paste and mouse into input for the
// program, and keeps a local selection and the links of the text. UI loop only; the
// emulator is read only inside the session's Snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/pane/link_detect.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"
#include "ui/surface/terminal_palette.h"
#include "ui/termview/frame.h"
#include "ui/workbench/capabilities.h"
#include "widgets/widget.h"

namespace zuv::terminal {
class Terminal;
}

namespace zuv::ui {

class TerminalWidget : public BaseWidget,
                       public widgets::FocusableWidget,
                       public RawKeyConsumer,
                       public TerminalKeyTarget,
                       public TerminalClipboardTarget,
                       public widgets::CursorPositioner,
                       public widgets::PointerShaper,
                       public widgets::PointerCaptureOwner,
                       public widgets::PointerCaptureCanceler {
 public:
  // Most line texts whose links are remembered; past it the memo starts over.
  static constexpr size_t kLinkMemoMax = 512;

  std::shared_ptr<terminal::Terminal> Term;  // none: nothing drawn, events ignored
  std::shared_ptr<const TerminalColorPalette> Palette;  // none: the host's colours
  std::optional<int64_t> PaddingX;  // unset: the host's padding
  std::function<void(const std::string& url)> OnOpenURL;
  std::function<void(const std::string& path, int64_t line, int64_t col)> OnOpenFile;
  std::string WorkDir;         // relative file links resolve against it
  std::string SelectionStyle;  // "invert" or "background"; empty takes the palette's
  bool CtrlVPastes = false;
  // Asked before keys, mouse, paste and forwarded keys reach the view: true drops them
  // unseen (input that may not drive terminals).
  std::function<bool()> InputRefused;
  bool SuperShortcuts = false;  // Super acts as the shortcut modifier (copy, paste, links)

  // State; frame state is rewritten by every Render.
  bool focused = false;
  int64_t scrollOffset = 0;
  Scrollbar scrollbar;
  bool selecting = false;
  termSelection selection;  // Active is the selection's existence
  int curX = 0, curY = 0;
  bool curVisible = false;
  bool sendNextKey = false;
  bool linkModifierHeld = false;
  std::optional<std::unordered_map<int64_t, std::vector<linkSpan>>> linkCache;
  std::optional<std::unordered_map<std::string, std::vector<linkSpan>>> linkMemo;
  int mouseButtonHeld = -1;
  // The root cells this view drew in; its owner empties it before each frame, so it is
  // empty when the last frame did not show the view.
  widgets::Rect Shown{};

  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  // Draws the scrollbar into a one-column surface, which gives its place and height.
  void renderScrollbar(widgets::Surface& s);

  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool on) override;
  bool WantsRawKeys() override { return focused; }
  widgets::CursorPos CursorPosition() override;
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;

  // Sends the key to the program, bypassing copy, paste and scrolling.
  void SendKey(const tui::KeyEvent& ev) override;
  bool SendNextKey() override { return sendNextKey; }
  void SetSendNextKey(bool armed) override { sendNextKey = armed; }
  bool TerminalFocused() override { return focused; }
  bool TerminalRunning() override;

  // Copies the selection and clears it; false when there was none.
  bool CopySelection() override;
  void PasteText(std::string_view text) override;
  void ClearSelection() override;
  bool TerminalHasFocus() override { return focused; }
  bool hasSelection() const { return selection.Active; }

  // The buffer line and column under a screen cell.
  termSelPos screenToLine(int64_t x, int64_t y);
  // The link at a buffer position, if any.
  std::optional<linkSpan> linkAt(int64_t line, int64_t col);
  // Links of a line's text, remembered by text.
  const std::vector<linkSpan>& linksForLine(const std::string& text);
  // 1-based terminal coordinates of a screen cell, clamped to the terminal.
  std::pair<int64_t, int64_t> mousePTYCoords(int64_t x, int64_t y);
  void scrollUp(int64_t n);
  void scrollDown(int64_t n);
  std::string selectedText();

 private:
  widgets::EventResult handleKey(const tui::KeyEvent& ev);
  widgets::EventResult handleMouse(const tui::MouseEvent& m);
  widgets::EventResult selectWithMouse(const tui::MouseEvent& m);
  void noteLinkModifier(uint16_t mod);
  // Of Ctrl, Alt, Meta and Hyper exactly Meta (Super), while Super is the shortcut key.
  bool superOnly(uint16_t mod) const;
  void sendToProgram(const tui::KeyEvent& ev);
  bool refused() const { return InputRefused && InputRefused(); }
  void pasteFromClipboard();
};

// The web links of a text and its file references that exist, resolved against dir.
std::vector<linkSpan> detectLinks(std::string_view text, const std::string& dir);

// The text with every bracketed-paste marker taken out, also markers that taking one
// out would form.
std::string stripPasteMarkers(std::string_view text);

}  // namespace zuv::ui
