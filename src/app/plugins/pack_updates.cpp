/*
 * Fetches newer translations for language packs that plugins contributed and swaps them in.
 * CheckLanguagePackUpdates groups the packs by plugin on the UI side and schedules a worker that
 * fetches one group at a time from copied data. The results return to the UI loop, where
 * applyLanguageUpdate compares each with the current settings, checks its files, replaces them and
 * then records the new versions. A failure for one plugin is logged and leaves the others to go
 * on.
 */
#include "app/plugins/pack_updates.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/plugins/contributions.h"
#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "app/shell/language_updates.h"
#include "base/text.h"
#include "config/paths.h"
#include "config/settings.h"
#include "i18n/i18n.h"
#include "plugin/language_sources.h"
#include "view/status.h"

namespace zuv::app {

namespace {

using Packs = std::vector<config::LanguagePackSetting>;

// The packs of each contributing plugin with a repository, in settings order, keeping
// only plugins with at least one pack made for an older program.
std::vector<Packs> outOfDatePlugins(const Packs& packs, const std::string& version) {
  std::vector<Packs> groups;
  // Maps a plugin's name to its place in groups, which keeps the groups in settings order while
  // packs of one plugin may lie apart.
  std::map<std::string, size_t> index;
  for (const auto& pack : packs) {
    if (pack.Plugin.empty() || pack.Repo.empty()) continue;
    auto [it, fresh] = index.emplace(pack.Plugin, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(pack);
  }
  // A group stays or goes as a whole. With 1.4.0 running, packs for 1.3.0 and 1.4.0 of one plugin
  // both stay, since an update must bring a file for each pack.
  std::erase_if(groups, [&](const Packs& g) {
    return std::none_of(g.begin(), g.end(),
                        [&](const auto& p) { return plugin::LanguageNeedsUpdate(version, p.ZUVVersion); });
  });
  return groups;
}

Packs packsOf(const Packs& packs, const std::string& name) {
  Packs out;
  for (const auto& p : packs)
    if (p.Plugin == name) out.push_back(p);
  return out;
}

}  // namespace

base::Error checkLanguageUpdateFiles(const Packs& packs, const plugin::LanguageUpdate& u) {
  std::map<std::string, const plugin::Language*> records;
  for (const auto& l : u.Languages) records.emplace(l.Locale, &l);
  // The swap leaves exactly these files: a pack without one would lose its catalog.
  for (const auto& p : packs)
    if (!u.Files.count(p.Locale + ".json")) return base::Errorf("no file for the locale {}", base::Quote(p.Locale));
  // The loop above finds a file for each pack; this one finds a pack for each file. Together they
  // leave no room for extras such as ../x.json.
  for (const auto& entry : u.Files) {
    const std::string& file = entry.first;
    const std::string& data = entry.second;
    auto pack = std::find_if(packs.begin(), packs.end(), [&](const auto& p) {
      // The locale becomes a file name, so it must already be in normalized form and a plain name;
      // otherwise no file can match the pack.
      auto tag = i18n::NormalizeLocale(p.Locale);
      return tag.ok() && *tag == p.Locale && isPlainName(p.Locale) && file == p.Locale + ".json";
    });
    if (pack == packs.end()) return base::Errorf("unexpected file {}", base::Quote(file));
    if (data.size() > plugin::kMaxLanguageData)
      return base::Errorf("file {} is larger than {} bytes", base::Quote(file), plugin::kMaxLanguageData);
    std::string source;
    // Without a source commit the catalog is parsed against an empty source. With one, the source
    // must be in the cache under the config directory, the same base the fetch was given, or the
    // whole update is refused.
    if (auto r = records.find(pack->Locale); r != records.end() && !r->second->SourceCommit.empty()) {
      auto src = plugin::ReadLanguageSource(config::UserConfigDir(), r->second->SourceCommit);
      if (!src.ok()) return src.error();
      source = std::move(*src);
    }
    if (auto parsed = i18n::ParseCatalog(data, source); !parsed.ok())
      return base::Errorf("file {}: {}", base::Quote(file), parsed.error().message());
  }
  return {};
}

void CheckLanguagePackUpdates(App& a) {
  // Only an explicit false switches this off; an unset value counts as on.
  if (a.Settings.Language.AutoUpdate == std::optional<bool>(false)) return;
  auto groups = outOfDatePlugins(a.Settings.Language.Packs, a.Version);
  if (groups.empty()) return;
  if (!a.language.updates) a.language.updates = NewTask<std::vector<LanguageUpdateResult>>(a, {});
  auto fetch = a.language.fetch;
  if (!fetch) fetch = plugin::FetchLanguageUpdate;
  // The worker gets copies only: the packs as they are now, the version, the cache.
  auto work = [groups = std::move(groups), fetch = std::move(fetch), version = a.Version,
               cache = config::UserConfigDir()](
                  const base::Context& ctx) -> base::Result<std::vector<LanguageUpdateResult>> {
    auto client = plugin::DefaultLanguageClient();
    std::vector<LanguageUpdateResult> out;
    for (const auto& g : groups) {
      // A stop is noticed between plugins, and the results gathered so far are dropped with it.
      if (auto err = ctx.Err()) return err;
      plugin::LanguageUpdateRequest req;
      // front() is valid because a group is only created together with its first pack. That pack's
      // repository and path stand for the whole plugin.
      req.Repo = g.front().Repo;
      req.RepoPath = g.front().RepoPath;
      req.CacheBase = cache;
      for (const auto& p : g) {
        plugin::Language installed;
        installed.Locale = p.Locale;
        installed.ZUVVersion = p.ZUVVersion;
        req.Installed.push_back(std::move(installed));
      }
      LanguageUpdateResult r;
      // The packs as they were at the start travel with the result, so that applyLanguageUpdate
      // can tell whether they changed meanwhile.
      r.source = g;
      auto got = fetch(ctx, client, version, req);
      if (got.ok()) {
        r.update = std::move(*got);
      } else {
        r.err = got.error();
      }
      out.push_back(std::move(r));
    }
    return out;
  };
  App* ap = &a;
  a.language.updates->Schedule(std::move(work), [ap](std::vector<LanguageUpdateResult> results, base::Error err) {
    // The setting is read again because it may have been switched off while the worker ran.
    if (err || ap->Settings.Language.AutoUpdate == std::optional<bool>(false)) return;
    for (const auto& r : results) applyLanguageUpdate(*ap, r);
  });
}

void applyLanguageUpdate(App& a, const LanguageUpdateResult& r) {
  if (r.err) return a.LogOutput("warn", "languages", r.err.message());
  if (r.update.Languages.empty() || r.source.empty()) return;
  const std::string name = r.source.front().Plugin;
  const Packs current = packsOf(a.Settings.Language.Packs, name);
  // The whole records are compared, not just versions: a plugin reinstalled or removed since the
  // check started must not get files meant for its former packs.
  if (current != r.source) return;
  if (auto err = checkLanguageUpdateFiles(current, r.update))
    return a.LogOutput("warn", "languages", "update languages of " + name + ": " + err.message());
  // Files are replaced only after all checks, and the records change only after the files. If the
  // replacement fails, the settings still ask for an update at the next check.
  if (auto err = replacePluginContributionFiles("languages", name, r.update.Files))
    return a.LogOutput("error", "languages", err.message());
  bool active = false;
  for (const auto& l : r.update.Languages) {
    for (auto& pack : a.Settings.Language.Packs) {
      // Both must match, as another plugin may contribute a pack for the same locale.
      if (pack.Plugin != name || pack.Locale != l.Locale) continue;
      pack.ZUVVersion = l.ZUVVersion;
      pack.Name = l.Name;
      pack.SourceCommit = l.SourceCommit;
      active = active || pack.Locale == a.language.locale;
    }
  }
  // A failed save is only logged: the new files are already in place, so the restart notice is
  // still due.
  if (auto err = a.saveSettings(a.Settings)) a.LogOutput("error", "languages", err.message());
  if (active) a.statusMessage(std::string(i18n::Text("status.languagePackUpdatedRestart")), view::NotifyInfo);
}

}  // namespace zuv::app
