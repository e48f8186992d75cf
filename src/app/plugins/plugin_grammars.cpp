/*
 * Installs and removes the grammar files that plugins contribute. Installing starts from a clean
 * slate: the plugin's old entries and copied folder go first, then each manifest grammar is
 * checked, copied and appended, and the finished list is saved and loaded once at the end. The
 * live editor.grammars list is the shared state, and it stays untouched until that last step,
 * through which uninstalling goes as well. Failures become Output lines and do not stop the
 * remaining work.
 */
#include "app/plugins/plugin_grammars.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "app/shell/grammar_settings.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "config/settings.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"
#include "workspace/fileops.h"

namespace zuv::app {

namespace {

void grammarsLine(App& a, const std::string& text) { a.LogOutput("error", "grammars", text); }

bool namesPlugin(const std::vector<config::GrammarSetting>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& g) { return g.Plugin == name; });
}

// Where the grammar goes: inside grammars/<plugin> beside the settings file, whatever
// the record's path says.
base::Result<std::string> grammarDestination(const std::string& plugin, const std::string& entry) {
  if (configDir().empty()) return base::Error::New("configuration directory unknown");
  std::string dst = resolveGrammarPath(entry);
  // An entry that begins with grammars/<plugin> can still climb out: for plugin p,
  // "../other/x.json" ends up in grammars/other.
  if (!plugin::withinDir(resolveGrammarPath(base::Join("grammars", plugin)), dst))
    return base::Error::New("grammar path leaves the plugin's grammar folder");
  return dst;
}

}  // namespace

void installPluginGrammars(App& a, const plugin::Plugin& p) {
  // A plugin that no longer lists grammars still goes on while old entries carry its name, so that
  // those get dropped.
  if (p.Manifest.Grammars.empty() && !namesPlugin(a.Settings.Editor.Grammars, p.Name)) return;
  std::vector<config::GrammarSetting> list = dropPluginGrammars(a, p.Name);
  for (const auto& g : p.Manifest.Grammars) {
    // Cleaning makes the record canonical: "./y.json" from plugin p is stored as
    // "grammars/p/y.json".
    const std::string cleaned = base::Clean(g.Path);
    const std::string entry = base::Join({"grammars", p.Name, cleaned});
    auto copy = [&]() -> base::Error {
      if (!isPlainName(p.Name)) return base::Error::New("plugin name is not a valid folder name");
      auto src = plugin::contributionFile(p.Dir, g.Path);
      if (!src.ok()) return src.error();
      auto dst = grammarDestination(p.Name, entry);
      if (!dst.ok()) return dst.error();
      return copyGrammarFile(*src, *dst);
    };
    if (auto err = copy()) {
      grammarsLine(a, "install " + cleaned + " from " + p.Name + ": " + err.message());
      continue;
    }
    // Recorded only after the copy succeeded, so a failed grammar leaves no entry behind.
    list.push_back({entry, g.Language, g.FileTypes, p.Name});
  }
  saveGrammarSettings(a, std::move(list));
}

void uninstallPluginGrammars(App& a, const std::string& name) {
  if (!namesPlugin(a.Settings.Editor.Grammars, name)) return;
  saveGrammarSettings(a, dropPluginGrammars(a, name));
}

std::vector<config::GrammarSetting> dropPluginGrammars(App& a, const std::string& name) {
  std::vector<config::GrammarSetting> kept;
  for (const auto& g : a.Settings.Editor.Grammars)
    if (g.Plugin != name) kept.push_back(g);
  // The name steers a recursive removal, so one that is not a plain folder name skips it; its
  // entries are dropped all the same.
  if (isPlainName(name) && !configDir().empty())
    if (auto err = workspace::RemoveTree(resolveGrammarPath(base::Join("grammars", name))))
      grammarsLine(a, "remove grammars of " + name + ": " + err.message());
  return kept;
}

void saveGrammarSettings(App& a, std::vector<config::GrammarSetting> list) {
  a.Settings.Editor.Grammars = list;
  if (auto err = a.saveSettings(a.Settings)) grammarsLine(a, "save " + err.message());
  reloadGrammars(a, list);
}

base::Error copyGrammarFile(const std::string& src, const std::string& dst) {
  // Read before any folder is made, so an unreadable source leaves no empty folder behind.
  auto data = base::ReadRegularFile(src);
  if (!data.ok()) return data.error();
  const std::string dir = base::Dir(dst);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::PathError("mkdir", dir, ec.value());
  // O_NOFOLLOW makes the open fail when dst itself is a symbolic link, instead of writing through
  // it.
  base::UniqueFd fd(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return base::PathError("open", dst, errno);
  if (auto err = base::WriteAll(fd.get(), *data)) return err;
  // Closed by hand because a write error may surface only here; release keeps fd from closing the
  // descriptor a second time.
  if (::close(fd.release()) != 0) return base::PathError("close", dst, errno);
  return {};
}

std::string grammarLabel(const plugin::Grammar& g) {
  std::string label = g.Language.empty() ? base::Base(g.Path) : g.Language;
  if (g.FileTypes.empty()) return label;
  label += " (";
  for (size_t i = 0; i < g.FileTypes.size(); ++i) label += (i ? ", " : "") + g.FileTypes[i];
  return label + ")";
}

}  // namespace zuv::app
