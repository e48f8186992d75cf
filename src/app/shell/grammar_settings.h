// The user's grammar files from the settings, handed to the highlighter at start-up
// and whenever the list changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::config {
struct GrammarSetting;
}  // namespace zuv::config

namespace zuv::app {

class App;

// The folder of the settings file found on the read path, also when --config named
// another file: relative grammar paths are written against it.
std::string configDir();
std::string resolveGrammarPath(std::string_view path);

// Replaces the highlighter's external grammars; one error per unusable file.
std::vector<base::Error> loadGrammarSettings(const std::vector<config::GrammarSetting>& list);

bool sameGrammarList(const std::vector<config::GrammarSetting>& a,
                     const std::vector<config::GrammarSetting>& b);

void reportGrammarErrors(App& app, const std::vector<base::Error>& errs);
// Reloads only when the list differs from the one loaded last, so an unchanged list
// never re-reads files nor reports a broken one again.
void applyGrammarSettings(App& app, const std::vector<config::GrammarSetting>& list);
void reloadGrammars(App& app, const std::vector<config::GrammarSetting>& list);

}  // namespace zuv::app
