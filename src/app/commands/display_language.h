// Choosing the display language: the picker and the recorded choice, which takes
// effect at the next start.
#pragma once

#include <string>

namespace zuv::app {

class App;

// English and the installed packs; nothing while an overlay is open.
void ShowDisplayLanguagePicker(App& app);
// Normalises the tag, saves it as language.locale and applies the settings.
void SetDisplayLanguage(App& app, const std::string& locale);

}  // namespace zuv::app
