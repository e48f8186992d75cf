// What the save and Escape commands need beyond App::hooks from subsystems that join
// the window later (language services, source control). An unset hook does nothing.
#pragma once

#include <functional>
#include <string>

namespace zuv::app {

// Around a save of the active document.
struct SaveHooks {
  // Before the write, for a document with a language.
  std::function<void()> RunCodeActionsOnSave;
  // True when an external formatter handled the file.
  std::function<bool()> FormatExternalOnSave;
  std::function<void()> FormatOnSave;
  // After a successful write, for a document with a language.
  std::function<void()> NotifyLSPSave;
  std::function<void(const std::string& path)> InvalidateRepositoryPath;
  // The steps after a successful save, for saves made outside the save commands (a
  // rename's edits); the save commands fill it.
  std::function<void(const std::string& path, const std::string& language)> AfterSave;
};

// Whether the popups that Escape closes first are showing.
struct PopupHooks {
  std::function<bool()> completionShown;
  std::function<void()> CloseAutocomplete;
  std::function<bool()> signatureHelpShown;
  std::function<bool()> hoverShown;  // closed through App::DismissHover
};

}  // namespace zuv::app
