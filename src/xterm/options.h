// The emulator's options record and the service that owns it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xterm/event.h"

namespace zuv::xterm {

// Equality is defaulted here and in the other nested records because the defaulted operator== of
// TerminalOptions compares member by member and needs one from each.
struct Scrollbar {
  bool ShowScrollbar = true;
  bool operator==(const Scrollbar&) const = default;
};

struct WindowsPty {
  std::string Backend;
  int BuildNo = 0;
  bool operator==(const WindowsPty&) const = default;
};

// Every switch starts false. applyOverrides assigns the whole set, so a switch left false in an
// override also clears one that was on before.
struct WindowOptions {
  bool RestoreWin = false;
  bool MinimizeWin = false;
  bool SetWinPosition = false;
  bool SetWinSizePixels = false;
  bool RaiseWin = false;
  bool LowerWin = false;
  bool RefreshWin = false;
  bool SetWinSizeChars = false;
  bool MaximizeWin = false;
  bool FullscreenWin = false;
  bool GetWinState = false;
  bool GetWinPosition = false;
  bool GetWinSizePixels = false;
  bool GetScreenSizePixels = false;
  bool GetCellSizePixels = false;
  bool GetWinSizeChars = false;
  bool GetScreenSizeChars = false;
  bool GetIconTitle = false;
  bool GetWinTitle = false;
  bool PushTitle = false;
  bool PopTitle = false;
  bool SetWinLines = false;
  bool operator==(const WindowOptions&) const = default;
};

// The two optional fields have three states: unset, true and false. Testing one as a condition
// tells whether it is set, not its value; value_or(true) gives the meaning noted beside them.
struct VtExtensions {
  bool KittyKeyboard = false;
  std::optional<bool> ColorSchemeQuery;  // unset counts as enabled
  bool Win32InputMode = false;
  std::optional<bool> KittySgrBoldFaintControl;  // unset counts as enabled
  bool operator==(const VtExtensions&) const = default;
};

inline constexpr std::string_view kDefaultWordSeparator = " ()[]{}',\"`\\";

// The initializers are the defaults, so a record used as an override already carries 80 columns
// and 24 rows where its maker set nothing. A new field joins operator== at once, but
// applyOverrides carries it only when given a line there.
struct TerminalOptions {
  int Cols = 80;
  int Rows = 24;
  bool ShowCursorImmediately = false;
  bool CursorBlink = false;
  int BlinkIntervalDuration = 0;
  std::string CursorStyle = "block";
  int CursorWidth = 1;
  std::string CursorInactiveStyle = "outline";
  bool DrawBoldTextInBrightColors = true;
  double FastScrollSensitivity = 5;
  std::string FontFamily = "monospace";
  int FontSize = 15;
  std::string FontWeight = "normal";
  std::string FontWeightBold = "bold";
  bool IgnoreBracketedPasteMode = false;
  double LineHeight = 1;
  double LetterSpacing = 0;
  std::string LogLevel = "info";
  // Lines kept beyond the visible rows: 2 rows with a Scrollback of 1 make room for 3 lines.
  int Scrollback = 1000;
  // The type is qualified because the member shares its name, which would otherwise change meaning
  // inside the struct.
  xterm::Scrollbar Scrollbar;
  bool ScrollOnEraseInDisplay = false;
  bool ScrollOnUserInput = true;
  double ScrollSensitivity = 1;
  bool ScreenReaderMode = false;
  int SmoothScrollDuration = 0;
  bool MacOptionIsMeta = false;
  bool MacOptionClickForcesSelection = false;
  double MinimumContrastRatio = 1;
  bool DisableStdin = false;
  bool AllowProposedApi = false;
  bool AllowTransparency = false;
  int TabStopWidth = 8;
  bool ReflowCursorLine = false;
  bool RescaleOverlappingGlyphs = false;
  bool RightClickSelectsWord = false;
  std::string WordSeparator{kDefaultWordSeparator};
  bool AltClickMovesCursor = true;
  bool MouseEventsRequireAlt = false;
  bool ConvertEol = false;
  std::string TermName = "xterm";
  xterm::WindowsPty WindowsPty;
  xterm::WindowOptions WindowOptions;
  xterm::VtExtensions VtExtensions;

  bool operator==(const TerminalOptions&) const = default;
};

// The record every option starts from.
TerminalOptions DefaultTerminalOptions();

// Writing to Options fires nothing by itself. Whoever changes a field must also fire
// OnOptionChangeEmitter with the option's name for listeners to run.
class OptionsService {
 public:
  TerminalOptions Options;
  EventEmitter<std::string_view> OnOptionChangeEmitter;

  // Calls handler only when the announced option is `name`.
  DisposablePtr OnSpecificOptionChange(std::string name, std::function<void()> handler);
  void Dispose() { OnOptionChangeEmitter.Dispose(); }
};

// A service starting from the defaults, with `override` applied when given.
std::unique_ptr<OptionsService> NewOptionsService(const TerminalOptions* override);

// Copies the fields of `override` that the override rules take onto `opts`.
void applyOverrides(TerminalOptions& opts, const TerminalOptions& override);

}  // namespace zuv::xterm
