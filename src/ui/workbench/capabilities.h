// What the root asks of widgets above it (terminals, editor panes) without knowing
// them: each is an optional capability found with dynamic_cast or handed in directly.
#pragma once

#include <memory>
#include <string_view>

#include "tui/event.h"
#include "ui/surface/link_hover.h"
#include "widgets/widget.h"

namespace zuv::widgets {
class InputWidget;
}

namespace zuv::ui {

// A widget that wants keys before ordinary shortcuts (a terminal).
class RawKeyConsumer {
 public:
  virtual ~RawKeyConsumer() = default;
  virtual bool WantsRawKeys() = 0;
};

// Where the terminal cursor goes; the root asks overlays and the focused widget.
using CursorProvider = widgets::CursorPositioner;

// A terminal that can be armed to receive the next key unchanged.
class TerminalKeyTarget {
 public:
  virtual ~TerminalKeyTarget() = default;
  // Writes the key as terminal input.
  virtual void SendKey(const tui::KeyEvent& ev) = 0;
  virtual bool SendNextKey() = 0;
  virtual void SetSendNextKey(bool armed) = 0;
  virtual bool TerminalFocused() = 0;
  // Its process exists and has not exited.
  virtual bool TerminalRunning() = 0;
};

// LinkHoverPane (ui/surface/link_hover.h): an editor pane whose link hover the root
// follows.

// A widget holding text inputs (a panel, a dialog body): the one with the focus.
class InputHolder {
 public:
  virtual ~InputHolder() = default;
  virtual std::shared_ptr<widgets::InputWidget> FocusedInput() = 0;
};

// A terminal view as copy and paste see it.
class TerminalClipboardTarget {
 public:
  virtual ~TerminalClipboardTarget() = default;
  // Copies the selection and clears it; false when there was none.
  virtual bool CopySelection() = 0;
  // Sends the text to the program running there.
  virtual void PasteText(std::string_view text) = 0;
  virtual void ClearSelection() = 0;
  virtual bool TerminalHasFocus() = 0;
};

// A widget showing terminals (the terminal panel, a terminal tab): the current one.
class TerminalHolder {
 public:
  virtual ~TerminalHolder() = default;
  virtual std::shared_ptr<TerminalClipboardTarget> ActiveTerminal() = 0;
};

}  // namespace zuv::ui
