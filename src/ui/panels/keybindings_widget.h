// The key-binding editor: a modal box listing every command with its shortcut, a fuzzy
// filter, and the recording of a new key or two-step chord. It neither parses, stores
// nor applies bindings: the host answers the shortcut texts and takes every change
// through a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/command.h"
#include "term/style.h"
#include "tui/event.h"
#include "ui/panels/hit_region.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"
#include "widgets/input.h"
#include "widgets/widget.h"

namespace zuv::ui {

// The key-string name of a named key ("enter", "pgup", "f5"), empty for others.
std::string specialKeyName(const tui::KeyEvent& k);
// "ctrl", "shift", "alt" as held, then the key's name, its character ("space" for a
// space), the lower-case letter of codes 65 to 90, or "0x<code>"; joined by "+".
std::string describeKeyCombo(const tui::KeyEvent& k);

struct keybindingEntry {
  std::string CmdID;
  std::string Title;
  std::vector<std::string> Keywords;
};

class KeybindingsWidget : public BaseWidget,
                          public widgets::FocusableWidget,
                          public widgets::CursorPositioner,
                          public widgets::PointerCaptureOwner,
                          public widgets::PointerCaptureCanceler {
 public:
  explicit KeybindingsWidget(const std::vector<command::Command>& commands);

  std::optional<term::BorderSet> Borders;  // none: the single-line set
  std::function<void()> OnDismiss;
  std::function<std::string(const std::string& id)> GetShortcut;
  std::function<std::string(const std::string& id)> GetDefault;
  std::function<void(const std::string& id, const std::string& key)> OnEdit;
  std::function<void(const std::string& id)> OnReset;
  std::function<void(const std::string& id)> OnClear;
  std::function<void()> OnHelp;
  std::shared_ptr<const uint16_t> ControlModifiers;

  // Puts text into the filter field and filters.
  void SetFilter(const std::string& text);

  // Widget.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void Render(widgets::Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return true; }
  void SetFocused(bool) override {}
  widgets::CursorPos CursorPosition() override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;

  // State; read by tests.
  std::shared_ptr<widgets::InputWidget> input;
  std::vector<keybindingEntry> allItems;
  std::vector<keybindingEntry> items;
  int64_t selected = 0;
  int64_t scrollOffset = 0;
  bool recording = false;
  std::string recordCombo;
  std::string recordChord;
  int focusedAction = -1;  // -1 none, 0 Cancel, 1 Edit, 2 Reset, 3 Clear, 4 Help
  int64_t boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  int64_t inputX = 0, inputY = 0;
  int64_t visibleItems = 0;
  bool showScroll = false;
  Scrollbar scrollbar;
  HitRegion btnEdit, btnReset, btnClear, btnHelp, btnClose;

  void filter();

 private:
  bool hasSelection() const { return selected >= 0 && selected < static_cast<int64_t>(items.size()); }
  void startRecording();
  void stopRecording();
  void handleRecordKey(const tui::KeyEvent& k);
  void finishRecording(std::string key);
  void resetSelected();
  void clearSelected();
  void activateAction(int action);
  widgets::EventResult handleKey(const tui::KeyEvent& k);
  widgets::EventResult handleMouse(const tui::MouseEvent& m);
  void renderShortcut(widgets::Surface& s, const keybindingEntry& e, int64_t row, int64_t right,
                      bool isSelected);
  void renderFooterActions(widgets::Surface& s, int64_t x, int64_t row, int64_t w, widgets::Point origin);
};

std::shared_ptr<KeybindingsWidget> NewKeybindingsWidget(const std::vector<command::Command>& commands);

// The keyboard tester: names each key, shows what it (or the chord it completes) is
// bound to and what the terminal reported.
class KeyTesterWidget : public BaseWidget, public widgets::FocusableWidget {
 public:
  std::optional<term::BorderSet> Borders;
  std::function<void()> OnDismiss;
  std::function<std::string(const std::string& key)> LookupBinding;
  std::vector<std::string> lines;
  std::string chordFirst;

  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void Render(widgets::Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return true; }
  void SetFocused(bool) override {}

  std::string describeKey(const tui::KeyEvent& k) const { return describeKeyCombo(k); }
  std::vector<std::string> makeLines(const std::string& keyText, const tui::KeyEvent& k) const;
};

// The tester with its starting line.
std::shared_ptr<KeyTesterWidget> NewKeyTesterWidget(std::string firstLine);

}  // namespace zuv::ui
