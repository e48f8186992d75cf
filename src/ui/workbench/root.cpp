/*
 * Routes input, keeps focus and the overlay stack, and draws the main widget with the overlays
 * above it. HandleEvent follows the primary button and the link hover, then dispatch offers the
 * event to receivers in a fixed order until one consumes it. An armed terminal key and a
 * half-typed chord are state carried between keys; pushing an overlay, moving focus or clearing
 * the tables drops both. The capture holder is kept as a weak reference and checked before it is
 * used. Handlers are copied before they run, because they may change the tables or members they
 * came from.
 */
#include "ui/workbench/root.h"

#include "base/log.h"
#include "image/layer.h"
#include "term/keys.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "unicode/unicode.h"

namespace zuv::ui {

using widgets::EventResult;
using widgets::WidgetPtr;

namespace {

// Treats the two backspace codes as one key on both sides of a comparison.
int normKey(int k) { return k == tui::KeyBackspace2 ? tui::KeyBackspace : k; }

// Modifiers have to match exactly. Ctrl with a space or a backquote is compared as KeyNUL, and
// Ctrl with a slash or an underscore as KeyCtrlUnderscore, so a binding for one of these must name
// the key code: a rune binding does not match them. With fold, runes are compared in lower case.
bool matchKeyImpl(const tui::KeyEvent& ev, const GlobalKeyBinding& b, bool fold) {
  if (ev.key == tui::KeyRune && (ev.mod & tui::ModCtrl) && ev.text.size() == 1) {
    int code = -1;
    switch (ev.text[0]) {
      case ' ':
      case '`':
        code = tui::KeyNUL;
        break;
      case '/':
      case '_':
        code = tui::KeyCtrlUnderscore;
        break;
      default:
        break;
    }
    if (code >= 0) return b.Key != tui::KeyRune && normKey(b.Key) == code && ev.mod == b.Mod;
  }
  if (b.Key != tui::KeyRune) return normKey(ev.key) == normKey(b.Key) && ev.mod == b.Mod;
  if (ev.key != tui::KeyRune || ev.mod != b.Mod) return false;
  char32_t r = ev.Rune();
  char32_t want = b.Rune;
  if (fold) {
    r = unicode::ToLower(r);
    want = unicode::ToLower(want);
  }
  return r == want;
}

bool logging() { return base::LogEnabled(base::LogLevel::kDebug); }

}  // namespace

bool matchKey(const tui::KeyEvent& ev, const GlobalKeyBinding& b) { return matchKeyImpl(ev, b, false); }
// Chord steps ignore letter case, while matchKey tells "k" from "K"; the modifiers count in both.
bool matchKeyChord(const tui::KeyEvent& ev, const GlobalKeyBinding& b) { return matchKeyImpl(ev, b, true); }

std::shared_ptr<Root> NewRoot(WidgetPtr main) {
  auto root = std::make_shared<Root>(std::move(main));
  // The main widget keeps the callback and the root keeps the main widget. A weak reference avoids
  // that ownership cycle and makes a late notice harmless once the root is gone.
  std::weak_ptr<Root> weak = root;
  widgets::SetPointerCaptureInvalidated(root->Main.get(), [weak] {
    if (auto r = weak.lock()) r->CancelPointerCaptureNotice();
  });
  return root;
}

// Only forgets the holder. It does not call into the widgets the way CancelPointerCapture does,
// since the notice comes from there.
void Root::CancelPointerCaptureNotice() { capturedWidget_.reset(); }

void Root::SetSize(int64_t w, int64_t h) {
  // A new size moves things under the pointer, so a running drag and the interaction state end
  // before the new rectangle is set. The same size leaves them alone.
  if (w != Width || h != Height) {
    CancelPointerCapture();
    widgets::InvalidatePointerInteraction(Main.get());
  }
  Width = w;
  Height = h;
  if (Main) Main->SetRect({0, 0, w, h});
}

bool Root::HasModalOverlay() const {
  for (const auto& o : Overlays) {
    if (o.Modal) return true;
  }
  return false;
}

WidgetPtr Root::TopOverlayWidget() const { return Overlays.empty() ? nullptr : Overlays.back().Widget; }

bool Root::focusedWantsRawKeys() {
  if (!Focused) return false;
  // Asked twice for every key: the cross-cast is made once per focused widget.
  RawKeyConsumer* c = rawKey_.Of(Focused);
  return c && c->WantsRawKeys();
}

// ---- Overlays and focus ----

void Root::PushOverlay(Overlay o) {
  // Whatever the widgets below were in the middle of ends here; their drag or chord would
  // otherwise go on behind the overlay.
  dropTerminalKeyRequest();
  dropChord();
  ClearEditorLinkHover();
  CancelPointerCapture();
  // Remembers the focus but does not move it; focusing the overlay is left to the caller. The
  // reference is weak, so a widget destroyed in the meantime comes back as null.
  o.returnFocus = Focused;
  Overlays.push_back(std::move(o));
  if (logging()) {
    base::LogDebug("root", {{"action", "pushOverlay"}, {"count", Overlays.size()}, {"modal", Overlays.back().Modal}});
  }
}

// Returns the widget that was focused at the push, or null when the stack is empty or that widget
// is gone. The caller has to hand it to SetFocus, as Focused is not changed here.
WidgetPtr Root::PopOverlay() {
  if (Overlays.empty()) return nullptr;
  // A drag held by some other widget survives the pop.
  if (auto held = capturedWidget_.lock(); held && held == Overlays.back().Widget) CancelPointerCapture();
  Overlay top = std::move(Overlays.back());
  Overlays.pop_back();
  if (logging()) base::LogDebug("root", {{"action", "popOverlay"}, {"count", Overlays.size()}});
  return top.returnFocus.lock();
}

// Removes an overlay from any depth and, like PopOverlay, returns the focus to restore. Null or a
// widget that is not on the stack changes nothing.
WidgetPtr Root::RemoveOverlay(const widgets::Widget* w) {
  size_t i = 0;
  while (i < Overlays.size() && Overlays[i].Widget.get() != w) i++;
  if (i == Overlays.size() || !w) return nullptr;
  if (auto held = capturedWidget_.lock(); held && held.get() == w) CancelPointerCapture();
  Overlay removed = std::move(Overlays[i]);
  Overlays.erase(Overlays.begin() + static_cast<std::ptrdiff_t>(i));
  // Overlays above may be due to return focus to the removed widget. If A was opened from the
  // editor and B from A, removing A makes B return to the editor.
  for (size_t j = i; j < Overlays.size(); j++) {
    auto rf = Overlays[j].returnFocus.lock();
    if (rf && rf.get() == w) Overlays[j].returnFocus = removed.returnFocus;
  }
  if (logging()) base::LogDebug("root", {{"action", "removeOverlay"}, {"count", Overlays.size()}});
  return removed.returnFocus.lock();
}

void Root::SetFocus(WidgetPtr w) {
  // Done before the early return, so an adapter that already has the focus receives the mask too.
  if (auto* ad = dynamic_cast<WidgetAdapter*>(w.get())) ad->SetControlModifiers(ControlModifiers);
  if (w == Focused) return;
  dropTerminalKeyRequest();
  ClearEditorLinkHover();
  dropChord();
  if (PointerCaptureActive()) CancelPointerCapture();
  WidgetPtr old = Focused;
  // The old widget loses the focus before the new one gains it, so the two are not focused at
  // once. Either may be null or not focusable; the cast then skips the call.
  if (auto* f = dynamic_cast<widgets::FocusableWidget*>(old.get())) f->SetFocused(false);
  Focused = w;
  if (auto* f = dynamic_cast<widgets::FocusableWidget*>(w.get())) f->SetFocused(true);
}

// ---- Pointer capture ----

bool Root::CancelPointerCapture() {
  auto holder = capturedWidget_.lock();
  bool had = holder != nullptr;
  // The main widget is told even when no holder is recorded, and a holder outside it, such as an
  // overlay, is told as well. The result is true if there was a holder or either call cancelled
  // something.
  WidgetPtr main = Main;
  bool r = widgets::CancelPointerCapture(main.get());
  if (holder && holder != main) r = widgets::CancelPointerCapture(holder.get()) || r;
  capturedWidget_.reset();
  return had || r;
}

bool Root::PointerCaptureActive() {
  reconcileCapture();
  return capturedWidget_.lock() != nullptr;
}

// A holder can end its drag by itself, so one that reports its ownership is asked. A holder
// without that interface keeps the capture until the buttons are released or it is cancelled.
void Root::reconcileCapture() {
  auto holder = capturedWidget_.lock();
  if (!holder) {
    capturedWidget_.reset();
    return;
  }
  auto* owner = dynamic_cast<widgets::PointerCaptureOwner*>(holder.get());
  if (owner && !owner->OwnsPointerCapture()) capturedWidget_.reset();
}

// ---- Terminal key and modes ----

void Root::dropTerminalKeyRequest() {
  if (auto t = nextTerminalKey_.lock()) t->SetSendNextKey(false);
  nextTerminalKey_.reset();
  // The flag is separate from the weak pointer, so dispatch still notices a request whose terminal
  // has been destroyed and clears the rest of it.
  nextTerminalKeySet_ = false;
}

// Arms one terminal at a time: the previous request is dropped first, even if the new one is
// refused because the target is null, unfocused or not running.
void Root::SendNextTerminalKey(const std::shared_ptr<TerminalKeyTarget>& t) {
  dropTerminalKeyRequest();
  dropChord();
  if (!t || !t->TerminalFocused() || !t->TerminalRunning()) return;
  t->SetSendNextKey(true);
  nextTerminalKey_ = t;
  nextTerminalKeySet_ = true;
}

// Asks the terminal afresh each time, so the request lapses as soon as it loses focus, stops or
// disarms itself.
bool Root::AwaitingTerminalKey() {
  auto t = nextTerminalKey_.lock();
  return t && t->SendNextKey() && t->TerminalFocused() && t->TerminalRunning();
}

void Root::DropPendingKeys() {
  dropTerminalKeyRequest();
  dropChord();
}

// A half-typed chord belongs to the old mode and is dropped, while setting the same value again
// disturbs nothing.
void Root::SetForwardShortcuts(bool on) {
  if (on == ForwardShortcuts) return;
  dropTerminalKeyRequest();
  dropChord();
  ForwardShortcuts = on;
}

void Root::SetControlModifiers(uint16_t mask) {
  if (mask == *ControlModifiers) return;
  dropTerminalKeyRequest();
  dropChord();
  *ControlModifiers = mask;
}

// ---- Tables ----

void Root::AddGlobalKey(GlobalKeyBinding b) { GlobalKeys.push_back(std::move(b)); }

// The adders overwrite both flags, so what the caller put there does not count. A key added here
// also works over overlays but is skipped when shortcuts are forwarded and no overlay is open.
void Root::AddForceKey(GlobalKeyBinding b) {
  b.TerminalOnly = false;
  b.WhileForwarding = false;
  ForceKeys.push_back(std::move(b));
}

void Root::AddTerminalForceKey(GlobalKeyBinding b) {
  b.TerminalOnly = true;
  b.WhileForwarding = false;
  ForceKeys.push_back(std::move(b));
}

// Works even while shortcuts are forwarded, so it can serve to switch the forwarding off again.
// With an overlay open it is skipped like the other terminal keys.
void Root::AddTerminalToggleKey(GlobalKeyBinding b) {
  b.TerminalOnly = true;
  b.WhileForwarding = true;
  ForceKeys.push_back(std::move(b));
}

void Root::AddChordKey(ChordKeyBinding b) {
  b.EditorOnly = false;
  ChordKeys.push_back(std::move(b));
}

void Root::AddEditorChordKey(ChordKeyBinding b) {
  // handleChord passes over such a binding while the focused widget wants raw keys.
  b.EditorOnly = true;
  ChordKeys.push_back(std::move(b));
}

// The pending chord has to go with the tables: its candidates are indices into ChordKeys and would
// point at other bindings after a refill.
void Root::ClearKeys() {
  dropTerminalKeyRequest();
  GlobalKeys.clear();
  ForceKeys.clear();
  ChordKeys.clear();
  dropChord();
}

// ---- Link hover ----

void Root::TrackEditorLinkHover(const std::shared_ptr<LinkHoverPane>& pane) {
  auto old = linkHover_.lock();
  // One pane is tracked at a time; the one before it loses its hover mark.
  if (old && old != pane) old->clearLinkHover();
  linkHover_ = pane;
}

void Root::ClearEditorLinkHover() {
  auto pane = linkHover_.lock();
  if (!pane) {
    linkHover_.reset();
    return;
  }
  pane->clearLinkHover();
  // A pane with a link press in progress stays tracked, so that HandleEvent can swallow the rest
  // of that press up to the release.
  if (!pane->LinkPressActive()) linkHover_.reset();
}

// ---- Drawing ----

void Root::Render(CellGrid& cells) {
  bool overlays = !Overlays.empty();
  if (overlays && ImageLayer) ImageLayer->UnlockAll();
  // While an overlay is open the surface carries no image layer, for the main widget as well as
  // for the overlays.
  RenderSurface s(&cells, {0, 0, Width, Height}, overlays ? nullptr : ImageLayer);
  if (WidgetPtr main = Main) main->Render(s);
  // Drawing may have ended a drag, so the recorded holder is checked again.
  reconcileCapture();
  std::vector<Overlay> stack = Overlays;  // a render may not change it, but stays safe if it does
  // Bottom to top, so later overlays cover earlier ones. Each is offered the whole window as its
  // rectangle.
  for (const auto& o : stack) {
    if (!o.Widget) continue;
    o.Widget->SetRect({0, 0, Width, Height});
    o.Widget->Render(s);
  }
}

// The top overlay comes first. If it is modal and hides its cursor, no cursor is shown; if it
// cannot place one at all, the focused widget still decides.
widgets::CursorPos Root::CursorPosition() {
  if (!Overlays.empty()) {
    Overlay top = Overlays.back();
    if (auto* cp = overlayCursor_.Of(top.Widget)) {
      auto pos = cp->CursorPosition();
      if (pos.Show) return pos;
      if (top.Modal) return {};
    }
  }
  if (auto* cp = focusedCursor_.Of(Focused)) return cp->CursorPosition();
  return {};
}

std::string Root::PointerShapeAt(int64_t x, int64_t y) {
  // Only the topmost layer is asked, modal or not; an empty answer does not pass down to the
  // layers below.
  WidgetPtr w = Overlays.empty() ? Main : Overlays.back().Widget;
  std::string shape = widgets::PointerShapeAt(w.get(), x, y);
  return shape.empty() ? "default" : shape;
}

// ---- Events ----

EventResult Root::HandleEvent(const tui::Event& ev) {
  bool linkPress = false;
  if (auto pane = linkHover_.lock()) {
    // Read before the pane sees the event. The release ends the press inside observeLinkInput, yet
    // it still has to be swallowed below as part of it.
    linkPress = pane->LinkPressActive();
    pane->observeLinkInput(ev);
    if (!pane->LinkHoverActive() && !pane->LinkPressActive()) linkHover_.reset();
  }
  const auto* m = widgets::AsMouse(ev);
  if (!m) return dispatch(ev);

  bool primary = (m->buttons & tui::ButtonPrimary) != 0;
  // Compares with the button state of the previous event, so a press and its release each count
  // once and the drag between them is neither.
  bool newPress = primary && !button1Held_;
  bool release = !primary && button1Held_;
  if (newPress) focusClaimed_ = false;
  button1Held_ = primary;
  if (linkPress) {
    if (release) pressTarget_.reset();
    return widgets::EventHandled;
  }
  // Notes who would receive this event before dispatch runs, because a handler may open or close
  // overlays.
  WidgetPtr target = Main;
  bool targetModal = false;
  if (!capturedWidget_.lock() && !Overlays.empty()) {
    target = Overlays.back().Widget;
    targetModal = Overlays.back().Modal;
  }
  mouseReceiver_.reset();
  EventResult r = dispatch(ev);
  if (newPress) {
    // Remembers the receiver of the press, so the matching release can still reach it if an
    // overlay opens in between.
    pressTarget_ = mouseReceiver_;
  } else if (release) {
    releasePressTarget(ev, target, targetModal);
  }
  return r;
}

// A press on the editor may open a modal menu, which then receives the release. The editor is sent
// that release too, so it does not go on believing the button is down. Nothing is sent if the
// press target is the current target, if that target is not modal, or if the press target has left
// the window.
void Root::releasePressTarget(const tui::Event& ev, const WidgetPtr& target, bool targetModal) {
  WidgetPtr pt = pressTarget_.lock();
  pressTarget_.reset();
  if (!pt || pt == target || !targetModal) return;
  bool live = pt == Main;
  for (const auto& o : Overlays) live = live || o.Widget == pt;
  if (live) pt->HandleEvent(ev);
}

// The first matching binding wins and consumes the key even when its handler is empty. A key that
// ControlKeyEvent turns into nothing matches no binding.
bool Root::runGlobal(const std::vector<GlobalKeyBinding>& table, const tui::KeyEvent& ev) {
  auto t = term::ControlKeyEvent(ev, ControlModifiers.get());
  if (!t) return false;
  for (const auto& b : table) {
    if (!matchKey(*t, b)) continue;
    auto h = b.Handler;  // the handler may rebuild the tables
    if (h) h();
    return true;
  }
  return false;
}

// Only looks and changes no state, so dispatch can ask it before choosing between the chord and
// the terminal.
bool Root::matchesChordStep(const tui::KeyEvent& ev) const {
  if (!chord_) return false;
  for (size_t idx : chord_->candidates) {
    if (idx >= ChordKeys.size()) continue;
    const auto& steps = ChordKeys[idx].Steps;
    if (chord_->stepIdx < steps.size() && matchKeyChord(ev, steps[chord_->stepIdx])) return true;
  }
  return false;
}

EventResult Root::dispatch(const tui::Event& ev) {
  const auto* key = widgets::AsKey(ev);
  const auto* mouse = widgets::AsMouse(ev);

  // 1. A terminal armed to receive the next key unchanged.
  if (nextTerminalKeySet_) {
    // A click means the user has turned elsewhere, so the armed key is given up and the click
    // takes its normal path.
    if (mouse && mouse->buttons != 0) {
      dropTerminalKeyRequest();
      dropChord();
    } else if (AwaitingTerminalKey()) {
      if (key) {
        // A chord begun by the key that armed the terminal takes precedence if this key continues
        // it. Keys with Ctrl, Alt or Meta skip the test and go to the terminal.
        if (chord_ && !(key->mod & (tui::ModCtrl | tui::ModAlt | tui::ModMeta))) {
          std::vector<tui::KeyEvent> cands{*key};
          // A capital may arrive with Shift set while the chord step names the bare letter. For
          // "K" with Shift a copy without modifiers is tried as well, and it matches a step "k"
          // because chords ignore case.
          if (key->key == tui::KeyRune && key->mod == tui::ModShift) cands.push_back({tui::KeyRune, key->text, 0});
          for (const auto& c : cands) {
            if (matchesChordStep(c)) {
              dropTerminalKeyRequest();
              return handleChord(c);
            }
          }
        }
        // The target is locked before the request is dropped, which clears the pointer. Dropping
        // it before sending also limits the request to this one key.
        auto t = nextTerminalKey_.lock();
        dropTerminalKeyRequest();
        dropChord();
        if (t) t->SendKey(*key);
        return widgets::EventHandled;
      }
    } else {
      dropTerminalKeyRequest();
      dropChord();
    }
  }

  // 2. Forced keys, before a raw-key widget or an overlay sees the key.
  if (key && (focusedWantsRawKeys() || HasOverlay())) {
    if (auto t = term::ControlKeyEvent(*key, ControlModifiers.get())) {
      bool overlay = HasOverlay();
      for (const auto& b : ForceKeys) {
        if (b.TerminalOnly && overlay) continue;
        // Forwarding turns off the forced keys not marked for it, but only while the raw-key
        // widget is in front; under an overlay they stay active.
        if (ForwardShortcuts && !overlay && !b.WhileForwarding) continue;
        if (!matchKey(*t, b)) continue;
        auto h = b.Handler;
        if (h) h();
        // If the handler has just armed the terminal, its key is also offered as a chord's first
        // step. The next key can then complete the chord instead of going to the terminal.
        if (AwaitingTerminalKey()) handleChord(*key);
        return widgets::EventHandled;
      }
    }
  }

  // 3. A mouse event while the capture is held goes to the holder.
  if (!key && capturedWidget_.lock()) {
    mouseReceiver_ = Main;
    return handleMouse(ev);
  }

  // 4. The top overlay; a modal one consumes everything.
  if (!Overlays.empty()) {
    Overlay top = Overlays.back();  // keeps the widget alive through its own dispatch
    if (logging()) {
      base::LogDebug("root", {{"action", "overlayIntercept"}, {"modal", top.Modal}, {"count", Overlays.size()}});
    }
    EventResult r = top.Widget ? top.Widget->HandleEvent(ev) : widgets::EventNotHandled;
    // The overlay may have closed itself or opened another while handling the press. Only one that
    // is still on top may hold the capture.
    if (r == widgets::EventCapture && !Overlays.empty() && Overlays.back().Widget == top.Widget) {
      capturedWidget_ = top.Widget;
      if (logging()) base::LogDebug("root", {{"action", "mouseCapture"}, {"state", "set"}});
    }
    // An overlay that is not modal lets an event it did not handle continue to the steps below.
    if (r == widgets::EventCapture || r == widgets::EventHandled || top.Modal) {
      mouseReceiver_ = top.Widget;
      return widgets::EventHandled;
    }
  }

  // 5. Any other event goes to the main widget.
  if (!key) {
    mouseReceiver_ = Main;
    return handleMouse(ev);
  }

  // 6. A focused raw-key widget: chords first unless shortcuts are forwarded.
  if (focusedWantsRawKeys()) {
    if (!ForwardShortcuts && handleChord(*key) == widgets::EventHandled) return widgets::EventHandled;
    WidgetPtr f = Focused;
    // The widget's answer is final: the interceptor, the Escape handling and the global keys below
    // are not tried for it.
    return f->HandleEvent(ev);
  }

  // 7. The key interceptor.
  if (!chord_ && KeyInterceptor) {
    auto ic = KeyInterceptor;
    if (ic(*key)) return widgets::EventHandled;
  }

  // 8. Escape never reaches chords or global keys.
  if (key->key == tui::KeyEsc) {
    // Dismissers run in table order until one reports success, then the focused widget gets
    // Escape, then the fallback. The key counts as handled whichever of them acted.
    auto dismissers = EscapeDismissers;
    for (const auto& d : dismissers) {
      if (d && d()) return widgets::EventHandled;
    }
    if (WidgetPtr f = Focused; f && f->HandleEvent(ev) == widgets::EventHandled) return widgets::EventHandled;
    if (auto fb = EscapeFallback) fb();
    return widgets::EventHandled;
  }

  // 9. Chords.
  if (handleChord(*key) == widgets::EventHandled) return widgets::EventHandled;

  // 10. The focused widget.
  if (WidgetPtr f = Focused; f && f->HandleEvent(ev) == widgets::EventHandled) return widgets::EventHandled;

  // 11. Global keys.
  if (runGlobal(GlobalKeys, *key)) return widgets::EventHandled;
  return widgets::EventNotHandled;
}

// Feeds one key to the chord tables. With "Ctrl+K S" and "Ctrl+K W" bound, Ctrl+K keeps both as
// candidates and is consumed; "s" then runs the first. Handled means the key began, continued or
// completed a chord.
EventResult Root::handleChord(const tui::KeyEvent& ev) {
  bool raw = focusedWantsRawKeys();
  auto t = term::ControlKeyEvent(ev, ControlModifiers.get());
  if (!t) {
    dropChord();
    return widgets::EventNotHandled;
  }
  if (chord_) {
    std::vector<size_t> stayed;
    size_t step = chord_->stepIdx;
    for (size_t idx : chord_->candidates) {
      // A handler may have rebuilt the table since the chord began, so an index is checked before
      // use.
      if (idx >= ChordKeys.size()) continue;
      const auto& b = ChordKeys[idx];
      if (b.EditorOnly && raw) continue;
      if (step >= b.Steps.size() || !matchKeyChord(*t, b.Steps[step])) continue;
      // The first binding completed wins at once, so a longer chord that begins with the same
      // steps cannot be reached. The chord is dropped before the handler runs, which may then
      // start or clear one itself.
      if (step + 1 == b.Steps.size()) {
        auto h = b.Handler;
        dropChord();
        if (h) h();
        return widgets::EventHandled;
      }
      stayed.push_back(idx);
    }
    if (!stayed.empty()) {
      chord_->candidates = std::move(stayed);
      chord_->stepIdx++;
      return widgets::EventHandled;
    }
    // A key that continues nothing ends the chord and is then tried below as the first step of a
    // new one, so it is not lost.
    dropChord();
  }
  chordState st;
  for (size_t i = 0; i < ChordKeys.size(); i++) {
    const auto& b = ChordKeys[i];
    // Bindings of fewer than two steps are not chords and are ignored.
    if (b.Steps.size() < 2 || (b.EditorOnly && raw)) continue;
    if (matchKeyChord(*t, b.Steps[0])) st.candidates.push_back(i);
  }
  if (st.candidates.empty()) return widgets::EventNotHandled;
  chord_ = std::move(st);
  return widgets::EventHandled;
}

EventResult Root::handleMouse(const tui::Event& ev) {
  const auto* m = widgets::AsMouse(ev);
  if (!m) return widgets::EventNotHandled;
  // Checked first, so a drag the holder has already ended does not swallow this event.
  reconcileCapture();
  if (WidgetPtr holder = capturedWidget_.lock()) {
    if (logging()) base::LogDebug("root", {{"action", "mouseCapture"}, {"state", "active"}});
    // The holder receives the event wherever the pointer is, and its answer does not matter. The
    // first event without buttons is delivered and then frees the capture.
    holder->HandleEvent(ev);
    if (m->buttons == 0) {
      capturedWidget_.reset();
      if (logging()) base::LogDebug("root", {{"action", "mouseCapture"}, {"state", "released"}});
    }
    return widgets::EventHandled;
  }
  // Comes before the main widget, which does not see secondary-button events while a handler is
  // set. During a capture the holder gets them instead.
  if ((m->buttons & tui::ButtonSecondary) && OnRightClick) {
    if (logging()) base::LogDebug("root", {{"action", "rightClick"}, {"x", m->x}, {"y", m->y}});
    auto cb = OnRightClick;
    cb(m->x, m->y);
    return widgets::EventHandled;
  }
  WidgetPtr main = Main;
  if (!main) return widgets::EventNotHandled;
  EventResult r = main->HandleEvent(ev);
  if (logging()) base::LogDebug("root", {{"action", "mouseToMain"}, {"result", r}});
  // The widget asked for the rest of the drag. The caller sees plain handled, as the capture is
  // the root's own business.
  if (r == widgets::EventCapture) {
    capturedWidget_ = main;
    if (logging()) base::LogDebug("root", {{"action", "mouseCapture"}, {"state", "set"}});
    return widgets::EventHandled;
  }
  return r;
}

}  // namespace zuv::ui
