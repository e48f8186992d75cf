/*
 * Builds an options record from the defaults plus a caller's override, and narrows the change feed
 * to one option. NewOptionsService runs applyOverrides on a fresh record directly, so setting up
 * announces nothing. Handlers added through OnSpecificOptionChange run only for what is fired on
 * OnOptionChangeEmitter.
 */
#include "xterm/options.h"

namespace zuv::xterm {

TerminalOptions DefaultTerminalOptions() { return TerminalOptions{}; }

DisposablePtr OptionsService::OnSpecificOptionChange(std::string name,
                                                     std::function<void()> handler) {
  // The lambda owns its name and handler, since the subscription lives on after this call returns.
  return OnOptionChangeEmitter.Event(
      [name = std::move(name), handler = std::move(handler)](std::string_view changed) {
        if (changed == name) handler();
      });
}

std::unique_ptr<OptionsService> NewOptionsService(const TerminalOptions* override) {
  auto s = std::make_unique<OptionsService>();
  if (override) applyOverrides(s->Options, *override);
  return s;
}

void applyOverrides(TerminalOptions& o, const TerminalOptions& v) {
  // Skips a source equal to its type's zero value, 0 or an empty string, which is not the option's
  // default. A Scrollback of 0 leaves 1000 in place, while a Cols of 80 replaces 100.
  auto nonZero = [](auto& dst, const auto& src) {
    if (src != std::remove_cvref_t<decltype(src)>{}) dst = src;
  };
  nonZero(o.Cols, v.Cols);
  nonZero(o.Rows, v.Rows);
  nonZero(o.CursorStyle, v.CursorStyle);
  nonZero(o.CursorWidth, v.CursorWidth);
  nonZero(o.CursorInactiveStyle, v.CursorInactiveStyle);
  nonZero(o.FontFamily, v.FontFamily);
  nonZero(o.FontSize, v.FontSize);
  nonZero(o.FontWeight, v.FontWeight);
  nonZero(o.FontWeightBold, v.FontWeightBold);
  nonZero(o.LineHeight, v.LineHeight);
  nonZero(o.LetterSpacing, v.LetterSpacing);
  nonZero(o.LogLevel, v.LogLevel);
  nonZero(o.Scrollback, v.Scrollback);
  nonZero(o.ScrollSensitivity, v.ScrollSensitivity);
  nonZero(o.FastScrollSensitivity, v.FastScrollSensitivity);
  nonZero(o.TabStopWidth, v.TabStopWidth);
  nonZero(o.WordSeparator, v.WordSeparator);
  nonZero(o.TermName, v.TermName);
  nonZero(o.MinimumContrastRatio, v.MinimumContrastRatio);
  if (v.CursorBlink) o.CursorBlink = true;
  // From here on false is copied too, so the override must be a fully filled record.
  o.ConvertEol = v.ConvertEol;
  o.DisableStdin = v.DisableStdin;
  o.ScrollOnUserInput = v.ScrollOnUserInput;
  o.ShowCursorImmediately = v.ShowCursorImmediately;
  o.AllowTransparency = v.AllowTransparency;
  o.AllowProposedApi = v.AllowProposedApi;
  o.ScreenReaderMode = v.ScreenReaderMode;
  o.MacOptionIsMeta = v.MacOptionIsMeta;
  o.AltClickMovesCursor = v.AltClickMovesCursor;
  o.MouseEventsRequireAlt = v.MouseEventsRequireAlt;
  // Nested records are replaced whole, not merged field by field.
  o.WindowsPty = v.WindowsPty;
  o.WindowOptions = v.WindowOptions;
  o.VtExtensions = v.VtExtensions;
}

}  // namespace zuv::xterm
