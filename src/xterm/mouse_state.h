// The active mouse-tracking protocol and report encoding, with the tables saying which
// events each protocol reports and how each encoding writes them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "xterm/event.h"

namespace zuv::xterm {

class CoreService;

enum CoreMouseButton { MB_LEFT = 0, MB_MIDDLE = 1, MB_RIGHT = 2, MB_NONE = 3, MB_WHEEL = 4 };
enum CoreMouseAction { MA_UP = 0, MA_DOWN = 1, MA_MOVE = 32 };
enum CoreMouseEventType { ET_NONE = 0, ET_DOWN = 1, ET_UP = 2, ET_DRAG = 4, ET_MOVE = 8, ET_WHEEL = 16 };

struct CoreMouseEvent {
  int Col = 0;
  int Row = 0;
  int X = 0;
  int Y = 0;
  int Button = MB_LEFT;
  int Action = MA_DOWN;
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;
};

class MouseStateService {
 public:
  explicit MouseStateService(CoreService* core = nullptr);

  EventEmitter<int> OnProtocolChangeEmitter;

  const std::string& ActiveProtocol() const { return activeProtocol_; }
  const std::string& ActiveEncoding() const { return activeEncoding_; }
  void SetActiveProtocol(std::string_view name);
  // Unknown names are ignored.
  void SetActiveEncoding(std::string_view name);
  bool AreMouseEventsActive() const;
  // Filters the event by the active protocol and encodes it; nullopt when not reported.
  std::optional<std::string> EncodeMouseEvent(CoreMouseEvent e) const;
  // Filters, encodes and sends the event through the core service; false when dropped.
  bool TriggerMouseEvent(const CoreMouseEvent& e);
  void Reset();
  void Dispose() { OnProtocolChangeEmitter.Dispose(); }

 private:
  CoreService* core_;
  std::string activeProtocol_;
  std::string activeEncoding_;
};

int mouseEventCode(const CoreMouseEvent& e, bool sgr);

}  // namespace zuv::xterm
