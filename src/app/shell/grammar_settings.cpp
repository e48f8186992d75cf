/*
 * Resolves the paths in the grammar list and hands the whole list to the highlighter at once.
 * applyGrammarSettings stops when the list equals app.loadedGrammars, while reloadGrammars loads
 * it regardless. After a load, errors go to the output log and the open editors renew their
 * highlighters.
 */
#include "app/shell/grammar_settings.h"

#include <filesystem>

#include "app/shell/app.h"
#include "config/paths.h"
#include "config/settings.h"
#include "highlight/catalog.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

std::string configDir() {
  auto path = config::ConfigFilePath("settings.json");
  // With no folder known, a relative grammar path stays relative to the working directory.
  if (!path) return "";
  return std::filesystem::path(*path).parent_path().string();
}

std::string resolveGrammarPath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  // With the folder "/cfg", "g/x.json" becomes "/cfg/g/x.json".
  return (std::filesystem::path(configDir()) / path).string();
}

std::vector<base::Error> loadGrammarSettings(const std::vector<config::GrammarSetting>& list) {
  std::vector<highlight::ExternalGrammar> grammars;
  grammars.reserve(list.size());
  for (const auto& g : list) grammars.push_back({resolveGrammarPath(g.Path), g.Language, g.FileTypes});
  return highlight::SetExternalGrammars(grammars);
}

bool sameGrammarList(const std::vector<config::GrammarSetting>& a,
                     const std::vector<config::GrammarSetting>& b) {
  return a == b;
}

void reportGrammarErrors(App& app, const std::vector<base::Error>& errs) {
  for (const auto& e : errs) app.LogOutput("error", "grammars", e.message());
}

void applyGrammarSettings(App& app, const std::vector<config::GrammarSetting>& list) {
  if (sameGrammarList(list, app.loadedGrammars)) return;
  reloadGrammars(app, list);
}

void reloadGrammars(App& app, const std::vector<config::GrammarSetting>& list) {
  // Recorded before loading and whatever the outcome, so a list with a broken file also counts as
  // loaded.
  app.loadedGrammars = list;
  reportGrammarErrors(app, loadGrammarSettings(list));
  if (app.EditorGroup) app.EditorGroup->RefreshHighlighters();
}

}  // namespace zuv::app
