/*
 * Turns mouse events into the reports a program has asked for. A protocol name picks a table
 * entry, whose event mask and restrict function decide whether an event is reported at all; a
 * separate encoding name decides how it is written. TriggerMouseEvent passes the event to
 * EncodeMouseEvent, which filters it, calls mouseEventCode and formats the text, and then hands
 * the result to the core service. At the start and after Reset the protocol is NONE, which reports
 * nothing.
 */
#include "xterm/mouse_state.h"

#include <fmt/format.h>

#include "xterm/core_service.h"
#include "xterm/utf8_encode.h"

namespace zuv::xterm {

namespace {

struct Protocol {
  std::string_view name;
  int events;
  // May edit the event as well as refuse it: X10 strips the modifiers, which is why
  // EncodeMouseEvent works on a copy.
  bool (*restrict)(CoreMouseEvent&);
};

bool eventType(const CoreMouseEvent& e, int mask) {
  int t;
  if (e.Button == MB_WHEEL) {
    t = ET_WHEEL;
  } else if (e.Action == MA_MOVE) {
    t = e.Button == MB_NONE ? ET_MOVE : ET_DRAG;
  } else {
    t = e.Action == MA_DOWN ? ET_DOWN : ET_UP;
  }
  return (t & mask) != 0;
}

constexpr Protocol kProtocols[] = {
    {"NONE", 0, [](CoreMouseEvent&) { return false; }},
    {"X10", ET_DOWN,
     [](CoreMouseEvent& e) {
       if (e.Button == MB_WHEEL || e.Action != MA_DOWN) return false;
       e.Ctrl = e.Alt = e.Shift = false;
       return true;
     }},
    {"VT200", ET_DOWN | ET_UP | ET_WHEEL, [](CoreMouseEvent& e) { return e.Action != MA_MOVE; }},
    {"DRAG", ET_DOWN | ET_UP | ET_DRAG | ET_WHEEL,
     [](CoreMouseEvent& e) { return !(e.Action == MA_MOVE && e.Button == MB_NONE); }},
    {"ANY", ET_DOWN | ET_UP | ET_DRAG | ET_MOVE | ET_WHEEL, [](CoreMouseEvent&) { return true; }},
};

const Protocol* findProtocol(std::string_view name) {
  for (const Protocol& p : kProtocols)
    if (p.name == name) return &p;
  return nullptr;
}

bool knownEncoding(std::string_view n) { return n == "DEFAULT" || n == "SGR" || n == "SGR_PIXELS"; }

}  // namespace

// Modifiers, button bits and the move flag add up: button 1 moved with Ctrl held is 1 + 16 + 32 =
// 49. Without SGR a release sets the low two bits, so letting that button go gives 17 | 3 = 19 and
// its number is lost.
int mouseEventCode(const CoreMouseEvent& e, bool sgr) {
  int m = (e.Ctrl ? 16 : 0) + (e.Shift ? 4 : 0) + (e.Alt ? 8 : 0);
  if (e.Button == MB_WHEEL) return 64 + m + e.Action;
  int code = (e.Button & 3) + m;
  if (e.Button & 4) code += 64;
  if (e.Button & 8) code += 128;
  if (e.Action == MA_MOVE) {
    code += 32;
  } else if (e.Action == MA_UP && !sgr) {
    code |= 3;
  }
  return code;
}

MouseStateService::MouseStateService(CoreService* core) : core_(core) {
  SetActiveProtocol("NONE");
  activeEncoding_ = "DEFAULT";
}

void MouseStateService::SetActiveProtocol(std::string_view name) {
  const Protocol* p = findProtocol(name);
  if (!p) return;
  activeProtocol_ = std::string(name);
  OnProtocolChangeEmitter.Fire(p->events);
}

void MouseStateService::SetActiveEncoding(std::string_view name) {
  if (knownEncoding(name)) activeEncoding_ = std::string(name);
}

bool MouseStateService::AreMouseEventsActive() const {
  const Protocol* p = findProtocol(activeProtocol_);
  return p && p->events != 0;
}

std::optional<std::string> MouseStateService::EncodeMouseEvent(CoreMouseEvent e) const {
  const Protocol* p = findProtocol(activeProtocol_);
  if (!p || !eventType(e, p->events) || !p->restrict(e)) return std::nullopt;
  if (activeEncoding_ == "SGR" || activeEncoding_ == "SGR_PIXELS") {
    bool pixels = activeEncoding_ == "SGR_PIXELS";
    // A wheel event uses Action as part of its code, so MA_UP there is no release and the ending
    // stays M.
    char final = e.Action == MA_UP && e.Button != MB_WHEEL ? 'm' : 'M';
    return fmt::format("\x1b[<{};{};{}{}", mouseEventCode(e, true), pixels ? e.X : e.Col,
                       pixels ? e.Y : e.Row, final);
  }
  int code = mouseEventCode(e, false) + 32, col = e.Col + 32, row = e.Row + 32;
  // Each value is offset by 32 and must stay within 255, so column 223 is the last that can be
  // sent; beyond it the event is dropped.
  if (code > 255 || col > 255 || row > 255) return std::nullopt;
  std::string s = "\x1b[M";
  appendUtf8(s, static_cast<uint32_t>(code));
  appendUtf8(s, static_cast<uint32_t>(col));
  appendUtf8(s, static_cast<uint32_t>(row));
  return s;
}

bool MouseStateService::TriggerMouseEvent(const CoreMouseEvent& e) {
  auto report = EncodeMouseEvent(e);
  if (!report) return false;
  if (core_) core_->TriggerDataEvent(*report, true);
  return true;
}

void MouseStateService::Reset() {
  SetActiveProtocol("NONE");
  activeEncoding_ = "DEFAULT";
}

}  // namespace zuv::xterm
