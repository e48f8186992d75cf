// The top of the widget tree: every key and mouse event enters here and is routed in
// a fixed order (send-next-key request, forced keys, pointer capture, overlays, the
// main widget, raw-key focus, interceptor, Escape, chords, focus, global keys). The
// root owns the overlay stack, keyboard focus, the shortcut tables, the chord in
// progress and the pointer capture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tui/event.h"
#include "ui/surface/surface.h"
#include "ui/workbench/capabilities.h"
#include "widgets/widget.h"

namespace zuv::image {
class Layer;
}

namespace zuv::ui {

struct GlobalKeyBinding {
  int Key = 0;        // key code; 256 is the character key
  uint16_t Mod = 0;   // modifier mask
  char32_t Rune = 0;  // for the character key
  std::function<void()> Handler;
  bool TerminalOnly = false;
  bool WhileForwarding = false;
};

struct ChordKeyBinding {
  std::vector<GlobalKeyBinding> Steps;  // only Key, Mod and Rune are read
  std::function<void()> Handler;
  bool EditorOnly = false;
};

struct Overlay {
  widgets::WidgetPtr Widget;
  bool Modal = false;
  std::weak_ptr<widgets::Widget> returnFocus{};  // set by the root
};

// Key comparison of a (control-translated) event with a binding: Ctrl+Space and
// Ctrl+` as key 0, Ctrl+/ and Ctrl+_ as 31, Backspace 8 and 127 alike, masks exact.
bool matchKey(const tui::KeyEvent& ev, const GlobalKeyBinding& b);
// The same with both characters lower-cased (chord steps).
bool matchKeyChord(const tui::KeyEvent& ev, const GlobalKeyBinding& b);

class Root {
 public:
  widgets::WidgetPtr Main;
  std::vector<Overlay> Overlays;  // bottom first
  widgets::WidgetPtr Focused;
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<GlobalKeyBinding> GlobalKeys;
  std::vector<GlobalKeyBinding> ForceKeys;
  std::vector<ChordKeyBinding> ChordKeys;
  image::Layer* ImageLayer = nullptr;  // borrowed; only while no overlay is open
  std::function<bool(const tui::KeyEvent&)> KeyInterceptor;
  // Which modifiers act as Control: Ctrl (2), Meta (8) or both; 0 counts as Ctrl.
  // Shared with the adapters the root focuses.
  const std::shared_ptr<uint16_t> ControlModifiers = std::make_shared<uint16_t>(2);
  bool ForwardShortcuts = false;
  std::function<void(int64_t x, int64_t y)> OnRightClick;
  std::vector<std::function<bool()>> EscapeDismissers;
  std::function<void()> EscapeFallback;

  explicit Root(widgets::WidgetPtr main) : Main(std::move(main)) {}

  // Cancels the capture and resets Main's pointer interaction when the size changes;
  // always sets Main's rectangle.
  void SetSize(int64_t w, int64_t h);
  widgets::EventResult HandleEvent(const tui::Event& ev);
  void Render(CellGrid& cells);
  widgets::CursorPos CursorPosition();
  std::string PointerShapeAt(int64_t x, int64_t y);

  void PushOverlay(Overlay o);
  // The focus to restore, or null.
  widgets::WidgetPtr PopOverlay();
  widgets::WidgetPtr RemoveOverlay(const widgets::Widget* w);
  bool HasOverlay() const { return !Overlays.empty(); }
  bool HasModalOverlay() const;
  widgets::WidgetPtr TopOverlayWidget() const;

  void SetFocus(widgets::WidgetPtr w);
  void ClaimFocus() { focusClaimed_ = true; }
  bool FocusClaimed() const { return focusClaimed_; }

  bool CancelPointerCapture();
  bool PointerCaptureActive();

  void SendNextTerminalKey(const std::shared_ptr<TerminalKeyTarget>& t);
  bool AwaitingTerminalKey();

  // Forgets a pending send-next-key request and a half-typed chord.
  void DropPendingKeys();
  void SetForwardShortcuts(bool on);
  void SetControlModifiers(uint16_t mask);

  void AddGlobalKey(GlobalKeyBinding b);
  void AddForceKey(GlobalKeyBinding b);
  void AddTerminalForceKey(GlobalKeyBinding b);
  void AddTerminalToggleKey(GlobalKeyBinding b);
  void AddChordKey(ChordKeyBinding b);
  void AddEditorChordKey(ChordKeyBinding b);
  void ClearKeys();

  void TrackEditorLinkHover(const std::shared_ptr<LinkHoverPane>& pane);
  void ClearEditorLinkHover();

  bool ChordInProgress() const { return chord_.has_value(); }
  // Main's notice that its capture ended by itself.
  void CancelPointerCaptureNotice();

 private:
  struct chordState {
    std::vector<size_t> candidates;
    size_t stepIdx = 1;
  };

  widgets::EventResult dispatch(const tui::Event& ev);
  widgets::EventResult handleMouse(const tui::Event& ev);
  widgets::EventResult handleChord(const tui::KeyEvent& ev);
  bool matchesChordStep(const tui::KeyEvent& ev) const;
  bool runGlobal(const std::vector<GlobalKeyBinding>& table, const tui::KeyEvent& ev);
  void releasePressTarget(const tui::Event& ev, const widgets::WidgetPtr& target, bool targetModal);
  void reconcileCapture();
  bool focusedWantsRawKeys();
  void dropTerminalKeyRequest();

 public:
  // Cross-casts of a focused widget to a raw-key consumer so far; for tests.
  size_t RawKeyCasts() const { return rawKey_.Casts(); }

 private:
  void dropChord() { chord_.reset(); }

  std::optional<chordState> chord_;
  std::weak_ptr<TerminalKeyTarget> nextTerminalKey_;
  bool nextTerminalKeySet_ = false;
  std::weak_ptr<widgets::Widget> capturedWidget_;
  std::weak_ptr<widgets::Widget> pressTarget_;
  std::weak_ptr<widgets::Widget> mouseReceiver_;
  bool button1Held_ = false;
  bool focusClaimed_ = false;
  std::weak_ptr<LinkHoverPane> linkHover_;
  // The focused widget's raw-key side, cast once per focused widget.
  widgets::CachedCast<RawKeyConsumer> rawKey_;
  // The cursor side of the focused widget and of the top overlay, asked every frame.
  widgets::CachedCast<CursorProvider> focusedCursor_, overlayCursor_;

 public:
  // Cross-casts of the focused widget or top overlay to a cursor provider; for tests.
  uint64_t CursorCasts() const { return focusedCursor_.Casts() + overlayCursor_.Casts(); }
};

// A root around main; a main widget that reports the end of its own capture clears
// the root's.
std::shared_ptr<Root> NewRoot(widgets::WidgetPtr main);

}  // namespace zuv::ui
