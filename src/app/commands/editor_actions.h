// The actions behind the fold and language-service commands, and the helpers that
// collect the active document's identity and cursor for every language request.
// UI loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/language_actions.h"

namespace zuv::app {

class App;

// The active tab's file path and detected language; the language is empty unless the
// active tab is a text tab.
std::pair<std::string, std::string> editorPathLang(App& app);
// Calls op with editorPathLang and the active text tab's cursor (0, 0 otherwise).
void withEditorLSP(App& app,
                   const std::function<void(const std::string& path, const std::string& language, int64_t line,
                                            int64_t col)>& op);
// The identifier (ASCII letters, digits, "_") around the active text tab's cursor.
std::string wordAtCursor(App& app);
// The application's language services, or the stand-in that finds no server.
LanguageActions& languageActions(App& app);

void OpenFold(App& app);
void CloseFold(App& app);
void ToggleFold(App& app);
void FoldAll(App& app);
void UnfoldAll(App& app);
void TriggerAutocomplete(App& app);
void RenameSymbol(App& app);
void FormatSelection(App& app);

// What the commands get while no language services are connected: no server serves
// anything, and requests say so the way a missing server does.
std::unique_ptr<LanguageActions> NewNoLanguageServices(App& app);

}  // namespace zuv::app
