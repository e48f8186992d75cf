/*
 * Gates data bound for the host on DisableStdin and announces user input before the data itself
 * goes out.
 */
#include "xterm/core_service.h"

namespace zuv::xterm {

CoreService::CoreService(OptionsService& options) : options_(options) {
  IsCursorInitialized = options.Options.ShowCursorImmediately;
}

void CoreService::TriggerDataEvent(std::string_view data, bool wasUserInput, bool viewportScrolled) {
  if (options_.Options.DisableStdin) return;
  if (wasUserInput) {
    if (options_.Options.ScrollOnUserInput && viewportScrolled) OnRequestScrollToBottomEmitter.Fire();
    OnUserInputEmitter.Fire();
  }
  OnDataEmitter.Fire(data);
}

void CoreService::Reset() {
  // Assigning {} restores the declared defaults, so Wraparound comes back on. The two cursor flags
  // keep their values.
  Modes = {};
  DecPrivateModes = {};
  KittyKeyboard = {};
}

void CoreService::Dispose() {
  OnDataEmitter.Dispose();
  OnUserInputEmitter.Dispose();
  OnBinaryEmitter.Dispose();
  OnRequestScrollToBottomEmitter.Dispose();
}

}  // namespace zuv::xterm
