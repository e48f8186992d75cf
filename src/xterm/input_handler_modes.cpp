// Modes, device reports, soft reset, cursor style, window operations, kitty keyboard
// flags and status-string requests. Replies are 7-bit and go through the core service.
#include <fmt/format.h>

#include <algorithm>

#include "xterm/input_handler.h"

namespace zuv::xterm {

namespace {
int firstParam(const Params& p) { return p.Length > 0 ? p.Get(0) : 0; }
// Mode report values: 1 is set and 2 is reset. The request handlers also use 0 for unknown modes,
// 3 for permanently set and 4 for permanently reset.
int state(bool v) { return v ? 1 : 2; }
constexpr size_t kMaxStack = 10;

// Drops the oldest entries beyond kMaxStack, so an eleventh push discards the first.
void pushLimited(std::vector<std::string>& stack, const std::string& v) {
  stack.push_back(v);
  if (stack.size() > kMaxStack) stack.erase(stack.begin(), stack.end() - kMaxStack);
}
}  // namespace

bool InputHandler::setMode(const Params& p) {
  for (int i = 0; i < p.Length; ++i) {
    if (p.Get(i) == 4) coreService_.Modes.InsertMode = true;
    if (p.Get(i) == 20) optionsService_.Options.ConvertEol = true;
  }
  return true;
}

bool InputHandler::resetMode(const Params& p) {
  for (int i = 0; i < p.Length; ++i) {
    if (p.Get(i) == 4) coreService_.Modes.InsertMode = false;
    if (p.Get(i) == 20) optionsService_.Options.ConvertEol = false;
  }
  return true;
}

// Each screen has its own kitty keyboard flags and stack. Flags and MainStack serve whichever
// screen is showing, since set, push, pop and query touch only those, so the swap parks the stack
// of the screen being left in AltStack. switchToNormal is the mirror image.
void InputHandler::switchToAlt() {
  KittyKeyboardState& k = coreService_.KittyKeyboard;
  if (optionsService_.Options.VtExtensions.KittyKeyboard) {
    k.MainFlags = k.Flags;
    k.Flags = k.AltFlags;
    std::swap(k.MainStack, k.AltStack);
  }
  bufferService_.Buffers->ActivateAltBuffer(&eraseAttrData());
  coreService_.IsCursorInitialized = true;
  OnRequestRefreshRowsEmitter.Fire(RowRange{0, 0});
  OnRequestSyncScrollBarEmitter.Fire();
}

void InputHandler::switchToNormal() {
  KittyKeyboardState& k = coreService_.KittyKeyboard;
  if (optionsService_.Options.VtExtensions.KittyKeyboard) {
    k.AltFlags = k.Flags;
    k.Flags = k.MainFlags;
    std::swap(k.MainStack, k.AltStack);
  }
  bufferService_.Buffers->ActivateNormalBuffer();
  coreService_.IsCursorInitialized = true;
  OnRequestRefreshRowsEmitter.Fire(RowRange{0, 0});
  OnRequestSyncScrollBarEmitter.Fire();
}

bool InputHandler::setModePrivate(const Params& p) {
  DecPrivateModes& m = coreService_.DecPrivateModes;
  const VtExtensions& ext = optionsService_.Options.VtExtensions;
  for (int i = 0; i < p.Length; ++i) {
    switch (p.Get(i)) {
      case 1: m.ApplicationCursorKeys = true; break;
      case 6:
        m.Origin = true;
        setCursor(0, 0);
        break;
      case 7: m.Wraparound = true; break;
      // The tracking mode is one string, so a later mode replaces an earlier one. The names are
      // spelled as in kProtocols in mouse_state.cpp, where an unknown name is ignored.
      case 9: m.MouseTrackingMode = "X10"; break;
      case 25: coreService_.IsCursorHidden = false; break;
      case 45: m.ReverseWraparound = true; break;
      case 47:
      case 1047: switchToAlt(); break;
      case 66:
        m.ApplicationKeypad = true;
        OnRequestSyncScrollBarEmitter.Fire();
        break;
      case 1000: m.MouseTrackingMode = "VT200"; break;
      case 1002: m.MouseTrackingMode = "DRAG"; break;
      case 1003: m.MouseTrackingMode = "ANY"; break;
      case 1004:
        m.SendFocus = true;
        OnRequestSendFocusEmitter.Fire();
        break;
      case 1006: m.MouseEncoding = "SGR"; break;
      case 1016: m.MouseEncoding = "SGR_PIXELS"; break;
      case 1048: SaveCursor(); break;
      // The save comes first, while the screen being left is still active, so that the cursor goes
      // into that buffer's SavedState.
      case 1049:
        SaveCursor();
        switchToAlt();
        break;
      case 2004: m.BracketedPasteMode = true; break;
      case 2026: m.SynchronizedOutput = true; break;
      case 2031:
        // An unset option counts as on; only an explicit false disables the mode.
        if (ext.ColorSchemeQuery.value_or(true)) m.ColorSchemeUpdates = true;
        break;
      case 9001:
        if (ext.Win32InputMode) m.Win32InputMode = true;
        break;
      default: break;
    }
  }
  return true;
}

bool InputHandler::resetModePrivate(const Params& p) {
  DecPrivateModes& m = coreService_.DecPrivateModes;
  const VtExtensions& ext = optionsService_.Options.VtExtensions;
  for (int i = 0; i < p.Length; ++i) {
    switch (p.Get(i)) {
      case 1: m.ApplicationCursorKeys = false; break;
      case 6:
        m.Origin = false;
        setCursor(0, 0);
        break;
      case 7: m.Wraparound = false; break;
      // Each of these numbers ends tracking, whichever mode is on: setting 1003 and then resetting
      // 1000 gives NONE.
      case 9:
      case 1000:
      case 1002:
      case 1003: m.MouseTrackingMode = "NONE"; break;
      case 25: coreService_.IsCursorHidden = true; break;
      case 45: m.ReverseWraparound = false; break;
      case 47:
      case 1047: switchToNormal(); break;
      case 66:
        m.ApplicationKeypad = false;
        OnRequestSyncScrollBarEmitter.Fire();
        break;
      case 1004: m.SendFocus = false; break;
      case 1006:
      case 1016: m.MouseEncoding = "DEFAULT"; break;
      case 1048: RestoreCursor(); break;
      case 1049:
        // The opposite order to setting 1049: RestoreCursor reads the SavedState of the buffer
        // active when it runs, so restoring before the switch would read the alternate screen's.
        switchToNormal();
        RestoreCursor();
        break;
      case 2004: m.BracketedPasteMode = false; break;
      case 2026:
        m.SynchronizedOutput = false;
        OnRequestRefreshRowsEmitter.Fire(RowRange{0, 0});
        break;
      case 2031:
        if (ext.ColorSchemeQuery.value_or(true)) m.ColorSchemeUpdates = false;
        break;
      case 9001:
        if (ext.Win32InputMode) m.Win32InputMode = false;
        break;
      default: break;
    }
  }
  return true;
}

// Replies with the queried number and its state, so with insert mode on a query for 4 gives ESC
// [4;1$y. Only the first parameter is looked at, and an unknown mode gets 0 rather than silence.
bool InputHandler::requestModeAnsi(const Params& p) {
  int mode = firstParam(p), v = 0;
  switch (mode) {
    case 2: v = 4; break;
    case 4: v = state(coreService_.Modes.InsertMode); break;
    case 12: v = 3; break;
    case 20: v = state(optionsService_.Options.ConvertEol); break;
    default: v = 0;
  }
  reply(fmt::format("\x1b[{};{}$y", mode, v));
  return true;
}

bool InputHandler::requestModePrivate(const Params& p) {
  const DecPrivateModes& m = coreService_.DecPrivateModes;
  const VtExtensions& ext = optionsService_.Options.VtExtensions;
  // Modes 47, 1047 and 1049 share one answer, taken from the active buffer rather than from a flag
  // of their own.
  bool alt = bufferService_.Buffers->Active() == bufferService_.Buffers->Alt();
  int mode = firstParam(p), v = 0;
  switch (mode) {
    case 1: v = state(m.ApplicationCursorKeys); break;
    case 6: v = state(m.Origin); break;
    case 7: v = state(m.Wraparound); break;
    case 8: v = 3; break;
    case 9: v = state(m.MouseTrackingMode == "X10"); break;
    case 12: v = state(optionsService_.Options.CursorBlink); break;
    case 25: v = coreService_.IsCursorHidden ? 2 : 1; break;
    case 45: v = state(m.ReverseWraparound); break;
    case 47:
    case 1047:
    case 1049: v = state(alt); break;
    case 66: v = state(m.ApplicationKeypad); break;
    case 67: v = 4; break;
    // Only the tracking mode in force reports 1: with DRAG active, 1000 gives 2 and 1002 gives 1.
    case 1000: v = state(m.MouseTrackingMode == "VT200"); break;
    case 1002: v = state(m.MouseTrackingMode == "DRAG"); break;
    case 1003: v = state(m.MouseTrackingMode == "ANY"); break;
    case 1004: v = state(m.SendFocus); break;
    case 1005: v = 4; break;
    case 1006: v = state(m.MouseEncoding == "SGR"); break;
    case 1015: v = 4; break;
    case 1016: v = state(m.MouseEncoding == "SGR_PIXELS"); break;
    case 1048: v = 1; break;
    case 2004: v = state(m.BracketedPasteMode); break;
    case 2026: v = state(m.SynchronizedOutput); break;
    // An unset optional does not equal false, so only an explicit false reports 0, in line with
    // value_or(true) in the setters.
    case 2031: v = ext.ColorSchemeQuery == false ? 0 : state(m.ColorSchemeUpdates); break;
    case 9001: v = !ext.Win32InputMode ? 0 : state(m.Win32InputMode); break;
    default: v = 0;
  }
  reply(fmt::format("\x1b[?{};{}$y", mode, v));
  return true;
}

// Answers only a missing or zero parameter. The terminal name is matched by prefix, so
// xterm-256color counts as xterm; a name that fits no prefix gets no reply.
bool InputHandler::sendDeviceAttributesPrimary(const Params& p) {
  if (firstParam(p) > 0) return true;
  const std::string& t = optionsService_.Options.TermName;
  if (t.starts_with("xterm") || t.starts_with("rxvt-unicode") || t.starts_with("screen")) {
    reply("\x1b[?1;2c");
  } else if (t.starts_with("linux")) {
    reply("\x1b[?6c");
  }
  return true;
}

bool InputHandler::sendDeviceAttributesSecondary(const Params& p) {
  if (firstParam(p) > 0) return true;
  const std::string& t = optionsService_.Options.TermName;
  if (t.starts_with("xterm")) {
    reply("\x1b[>0;276;0c");
  } else if (t.starts_with("rxvt-unicode")) {
    reply("\x1b[>85;95;0c");
  } else if (t.starts_with("linux")) {
    reply(fmt::format("{}c", firstParam(p)));
  } else if (t.starts_with("screen")) {
    reply("\x1b[>83;40003;0c");
  }
  return true;
}

bool InputHandler::sendXtVersion(const Params& p) {
  if (firstParam(p) <= 0) reply("\x1bP>|lumbrel(0.1.0)\x1b\\");
  return true;
}

bool InputHandler::deviceStatus(const Params& p) {
  Buffer& b = buf();
  switch (firstParam(p)) {
    case 5: reply("\x1b[0n"); break;
    // Positions go out counted from 1: Y 4 and X 9 are reported as 5;10.
    case 6: reply(fmt::format("\x1b[{};{}R", b.Y + 1, b.X + 1)); break;
    default: break;
  }
  return true;
}

bool InputHandler::deviceStatusPrivate(const Params& p) {
  Buffer& b = buf();
  switch (firstParam(p)) {
    case 6: reply(fmt::format("\x1b[?{};{}R", b.Y + 1, b.X + 1)); break;
    case 996:
      if (coreService_.DecPrivateModes.ColorSchemeUpdates) OnRequestColorSchemeQueryEmitter.Fire();
      break;
    default: break;
  }
  return true;
}

// Resets margins, attributes, modes and character sets, but the code here neither moves the cursor
// nor clears text.
bool InputHandler::softReset(const Params&) {
  coreService_.IsCursorHidden = false;
  OnRequestSyncScrollBarEmitter.Fire();
  Buffer& b = buf();
  b.ScrollTop = 0;
  b.ScrollBottom = rows() - 1;
  curAttrData_ = DefaultAttrData();
  coreService_.Reset();
  charsetService_.Reset();
  // These lines copy curAttrData_ after it has been set to the default above. The saved row is an
  // absolute line, as in SaveCursor, so storing YBase makes a later RestoreCursor land on row 0.
  b.SavedState.X = 0;
  b.SavedState.Y = b.YBase;
  b.SavedState.CurAttrData.Fg = curAttrData_.Fg;
  b.SavedState.CurAttrData.Bg = curAttrData_.Bg;
  b.SavedState.Charset = nullptr;
  return true;
}

// A missing parameter means 1, a blinking block, while an explicit 0 drops both overrides.
// Otherwise odd numbers blink and even ones are steady, so 4 is a steady underline.
bool InputHandler::setCursorStyle(const Params& p) {
  DecPrivateModes& m = coreService_.DecPrivateModes;
  int ps = p.Length == 0 ? 1 : p.Get(0);
  if (ps == 0) {
    m.CursorStyle.reset();
    m.CursorBlinkOverride.reset();
    return true;
  }
  switch (ps) {
    case 3:
    case 4: m.CursorStyle = "underline"; break;
    case 5:
    case 6: m.CursorStyle = "bar"; break;
    default: m.CursorStyle = "block"; break;
  }
  m.CursorBlinkOverride = ps % 2 == 1;
  return true;
}

// The second parameter of 22 and 23 selects what is stacked: 0 for both names, 1 for the icon
// name, 2 for the window title. The size in rows and columns is answered here, while pixel sizes
// are asked for through events.
bool InputHandler::windowOptions(const Params& p) {
  if (p.Length == 0) return true;
  int second = p.Length > 1 ? p.Get(1) : 0;
  switch (p.Get(0)) {
    case 14:
      if (second != 2) OnRequestWindowsOptionsReportEmitter.Fire(WindowsOptionsReportType::GET_WIN_SIZE_PIXELS);
      break;
    case 16: OnRequestWindowsOptionsReportEmitter.Fire(WindowsOptionsReportType::GET_CELL_SIZE_PIXELS); break;
    case 18: reply(fmt::format("\x1b[8;{};{}t", rows(), cols())); break;
    case 22:
      if (second == 0 || second == 2) pushLimited(windowTitleStack_, windowTitle_);
      if (second == 0 || second == 1) pushLimited(iconNameStack_, iconName_);
      break;
    case 23:
      // An empty stack leaves the current title alone and fires no event.
      if ((second == 0 || second == 2) && !windowTitleStack_.empty()) {
        windowTitle_ = std::move(windowTitleStack_.back());
        windowTitleStack_.pop_back();
        OnTitleChangeEmitter.Fire(windowTitle_);
      }
      if ((second == 0 || second == 1) && !iconNameStack_.empty()) {
        iconName_ = std::move(iconNameStack_.back());
        iconNameStack_.pop_back();
        OnIconNameChangeEmitter.Fire(iconName_);
      }
      break;
    default: break;
  }
  return true;
}

// Mode 1 replaces the flags, 2 adds to them and 3 removes from them: with flags 5, a request of 1
// in mode 3 leaves 4. A missing or zero mode counts as 1; other modes change nothing.
bool InputHandler::kittyKeyboardSet(const Params& p) {
  if (!optionsService_.Options.VtExtensions.KittyKeyboard) return true;
  int flags = std::max(firstParam(p), 0);
  int mode = p.Length > 1 && p.Get(1) > 0 ? p.Get(1) : 1;
  int& f = coreService_.KittyKeyboard.Flags;
  if (mode == 1) {
    f = flags;
  } else if (mode == 2) {
    f |= flags;
  } else if (mode == 3) {
    f &= ~flags;
  }
  return true;
}

bool InputHandler::kittyKeyboardQuery(const Params&) {
  if (!optionsService_.Options.VtExtensions.KittyKeyboard) return true;
  reply(fmt::format("\x1b[?{}u", coreService_.KittyKeyboard.Flags));
  return true;
}

// Flags holds the value in force; the stack holds only earlier values.
bool InputHandler::kittyKeyboardPush(const Params& p) {
  if (!optionsService_.Options.VtExtensions.KittyKeyboard) return true;
  KittyKeyboardState& k = coreService_.KittyKeyboard;
  if (k.MainStack.size() < kMaxStack) k.MainStack.push_back(k.Flags);
  k.Flags = std::max(firstParam(p), 0);
  return true;
}

// Each step goes back one push, and running out resets the flags. With 1 and 3 on the stack and
// flags 5, popping one gives 3, popping two gives 1 and popping three gives 0.
bool InputHandler::kittyKeyboardPop(const Params& p) {
  if (!optionsService_.Options.VtExtensions.KittyKeyboard) return true;
  KittyKeyboardState& k = coreService_.KittyKeyboard;
  // One more than the stack can hold is enough to empty it and reach the zero below, so larger
  // counts are cut to 11.
  int n = firstParam(p) <= 0 ? 1 : std::min(firstParam(p), static_cast<int>(kMaxStack) + 1);
  for (int i = 0; i < n; ++i) {
    if (k.MainStack.empty()) {
      k.Flags = 0;
      break;
    }
    k.Flags = k.MainStack.back();
    k.MainStack.pop_back();
  }
  return true;
}

// The reply is wrapped in ESC P and ESC \, with 1$r for a known request and 0$r for an unknown
// one. Margins are sent counted from 1, so a full 24-row screen answers 1;24r.
bool InputHandler::requestStatusString(std::string_view data, const Params&) {
  const TerminalOptions& o = optionsService_.Options;
  std::string body;
  if (data == "m") {
    body = "P1$r0m";
  } else if (data == "r") {
    body = fmt::format("P1$r{};{}r", buf().ScrollTop + 1, buf().ScrollBottom + 1);
  } else if (data == " q") {
    // The numbers are those setCursorStyle takes, even for steady and one less for blinking: a
    // blinking underline is 4 - 1 = 3.
    int v = o.CursorStyle == "block" ? 2 : o.CursorStyle == "underline" ? 4 : o.CursorStyle == "bar" ? 6 : 0;
    if (o.CursorBlink) v -= 1;
    body = fmt::format("P1$r{} q", v);
  } else if (data == "\"p") {
    body = "P1$r61;1\"p";
  } else if (data == "\"q") {
    body = fmt::format("P1$r{}\"q", curAttrData_.IsProtected() ? 1 : 0);
  } else {
    body = "P0$r";
  }
  reply("\x1b" + body + "\x1b\\");
  return true;
}

}  // namespace zuv::xterm
