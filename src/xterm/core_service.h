// Modes, the kitty keyboard state and the service that sends replies to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xterm/event.h"
#include "xterm/options.h"

namespace zuv::xterm {

struct Modes {
  bool InsertMode = false;
};

struct DecPrivateModes {
  bool ApplicationCursorKeys = false;
  bool ApplicationKeypad = false;
  bool BracketedPasteMode = false;
  bool ColorSchemeUpdates = false;
  // An empty optional means that no value was set, which differs from an explicit false.
  std::optional<bool> CursorBlink;
  std::optional<bool> CursorBlinkOverride;
  std::optional<std::string> CursorStyle;
  std::string MouseEncoding;
  std::string MouseTrackingMode;
  bool Origin = false;
  bool ReverseWraparound = false;
  bool SendFocus = false;
  bool SynchronizedOutput = false;
  bool Win32InputMode = false;
  // The one flag here that starts as true.
  bool Wraparound = true;
};

// Replaced as a whole by CoreService::Reset, which also empties both stacks.
struct KittyKeyboardState {
  int Flags = 0;
  int MainFlags = 0;
  int AltFlags = 0;
  std::vector<int> MainStack;
  std::vector<int> AltStack;
};

class CoreService {
 public:
  explicit CoreService(OptionsService& options);

  bool IsCursorInitialized = false;
  bool IsCursorHidden = false;
  // The member has the same name as its type, so the type needs the namespace in front.
  xterm::Modes Modes;
  xterm::DecPrivateModes DecPrivateModes;
  KittyKeyboardState KittyKeyboard;

  EventEmitter<std::string_view> OnDataEmitter;
  EventEmitter<> OnUserInputEmitter;
  EventEmitter<std::string_view> OnBinaryEmitter;
  EventEmitter<> OnRequestScrollToBottomEmitter;

  // Sends text to the host, unless stdin is disabled.
  void TriggerDataEvent(std::string_view data, bool wasUserInput = false,
                        bool viewportScrolled = false);
  void Reset();
  void Dispose();
  OptionsService& options() { return options_; }

 private:
  // Held by reference, so the options must outlive this service. They are read on each call, and a
  // changed option takes effect with the next one.
  OptionsService& options_;
};

}  // namespace zuv::xterm
