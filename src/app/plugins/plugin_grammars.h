// Grammar files plugins contribute: copied beside the settings file into
// grammars/<plugin>/ and recorded in editor.grammars with the plugin's name; the
// plugin's folder is rebuilt from scratch on every install and removed with it.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::config {
struct GrammarSetting;
}  // namespace zuv::config
namespace zuv::plugin {
class Plugin;
struct Grammar;
}  // namespace zuv::plugin

namespace zuv::app {

class App;

// A grammar that cannot be copied is left out with one Output line; the others still
// install.
void installPluginGrammars(App& a, const plugin::Plugin& p);
void uninstallPluginGrammars(App& a, const std::string& name);
// The grammar list without the plugin's entries; its copied files are removed (links
// inside removed themselves). The settings are not changed.
std::vector<config::GrammarSetting> dropPluginGrammars(App& a, const std::string& name);
// Makes list the live editor.grammars, saves, and loads it even when saving failed.
void saveGrammarSettings(App& a, std::vector<config::GrammarSetting> list);
// Copies a regular file (never a FIFO or device, which could block) to dst, making its
// folders.
base::Error copyGrammarFile(const std::string& src, const std::string& dst);
// The language, else the file name, then the file types in brackets:
// "lisp.json (lisp, cl)".
std::string grammarLabel(const plugin::Grammar& g);

}  // namespace zuv::app
