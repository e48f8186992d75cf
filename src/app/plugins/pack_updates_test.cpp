/*
 * Walks the language pack check through its stages by hand: scheduling, the worker's job and the
 * delivery on the UI side. UpdateWindow queues jobs and deliveries instead of running them, so a
 * test can change settings between two stages, and its fetch answers from a table instead of the
 * network. The outcome is read from the catalogs on disk, the pack records, settings.json and the
 * logged lines. The last test skips the stages and hands bad updates straight to
 * applyLanguageUpdate.
 */
#include "app/plugins/pack_updates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "app/plugins/plugin_languages.h"
#include "app/plugins/testing_contributions_test.h"
#include "app/shell/language_updates.h"
#include "config/settings.h"
#include "plugin/language_sources.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;

// The two catalogs differ in their text, so reading a file back shows whether it was replaced.
const std::string kOld = R"({"menu.file": "Fichier"})";
const std::string kNew = R"({"menu.file": "Fichier nouveau"})";

// A window with installed packs whose check runs its jobs and deliveries when the test
// says, and whose fetch answers from a table by repository.
struct UpdateWindow : testing::ContribWindow {
  std::vector<std::function<void()>> jobs, deliveries;
  std::map<std::string, base::Result<plugin::LanguageUpdate>> answers;
  std::vector<std::string> asked;  // repositories, in order

  UpdateWindow() {
    w.app.Version = "1.4.0";
    w.app.tasks.run = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    w.app.tasks.post = [this](std::function<void()> apply) {
      deliveries.push_back(std::move(apply));
      return base::Error();
    };
    w.app.language.fetch = [this](const base::Context&, const plugin::LanguageClient&, std::string_view running,
                                  const plugin::LanguageUpdateRequest& req) -> base::Result<plugin::LanguageUpdate> {
      EXPECT_EQ(running, "1.4.0");
      asked.push_back(req.Repo);
      auto it = answers.find(req.Repo);
      // A repository without an entry answers with an empty update, which applyLanguageUpdate
      // takes as nothing to do.
      if (it == answers.end()) return plugin::LanguageUpdate{};
      return it->second;
    };
  }
  // A pack of plugin for locale, installed with the catalog kOld.
  void pack(const std::string& plugin, const std::string& locale, const std::string& version) {
    config::LanguagePackSetting p;
    p.Locale = locale;
    p.Name = locale;
    p.Path = pluginLanguagePath(plugin, locale);
    p.ZUVVersion = version;
    p.Plugin = plugin;
    // The repository name follows from the plugin, so plugin a is answered by the entry "repo-a".
    // A pack without a plugin gets no repository either.
    p.Repo = plugin.empty() ? "" : "repo-" + plugin;
    cfg.WriteFile(p.Path, kOld);
    w.app.Settings.Language.Packs.push_back(p);
  }
  // New catalogs (kNew) and records of the locales.
  static plugin::LanguageUpdate update(std::initializer_list<std::string> locales) {
    plugin::LanguageUpdate u;
    for (const auto& locale : locales) {
      // The name gains a " 2" so a test can see the record change. The empty field is the source
      // commit, which means no cached English source is needed.
      u.Languages.push_back({locale, locale + " 2", "l/" + locale + ".json", "", "1.4.0"});
      u.Files[locale + ".json"] = kNew;
    }
    return u;
  }
  void check() {
    CheckLanguagePackUpdates(w.app);
    runJobs();
    runDeliveries();
  }
  void runJobs() {
    // The queue is taken over before it runs, so a job that queues another neither disturbs this
    // loop nor runs in the same round. runDeliveries works the same way.
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& j : now) j();
  }
  void runDeliveries() {
    auto now = std::move(deliveries);
    deliveries.clear();
    for (auto& d : now) d();
  }
  std::string catalog(const std::string& plugin, const std::string& locale) {
    return ReadFileText(cfg.Join(pluginLanguagePath(plugin, locale)));
  }
};

TEST(LanguagePackUpdates, WhichPacksAreChecked) {
  struct Case {
    const char* name;
    std::string running, pack;
    bool asks;
  };
  // The rows fix how versions compare: a leading v is accepted, build data after the plus sign
  // makes no difference, and a pack without a version counts as old. A program version of "dev"
  // asks for nothing, even for such a pack.
  const std::vector<Case> cases = {
      {"older prerelease", "1.4.0", "v1.3.9-beta", true},
      {"same release with build", "1.4.0", "1.4.0+build7", false},
      {"newer", "1.4.0", "1.5.0", false},
      {"no version", "1.4.0", "", true},
      {"development build", "dev", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateWindow t;
    t.w.app.Version = c.running;
    // The window's own fetch expects 1.4.0 as the running version, which would not suit the "dev"
    // row, so this one only notes that it was called.
    t.w.app.language.fetch = [&](auto&&...) -> base::Result<plugin::LanguageUpdate> {
      t.asked.push_back("called");
      return plugin::LanguageUpdate{};
    };
    t.pack("p", "fr", c.pack);
    t.check();
    EXPECT_EQ(t.asked.size(), c.asks ? 1u : 0u);
  }

  // Switched off, or packs without a plugin or repository: nothing is asked.
  UpdateWindow off;
  // An empty version would be asked about if updates were on, so the setting alone explains the
  // silence.
  off.pack("p", "fr", "");
  off.w.app.Settings.Language.AutoUpdate = false;
  off.check();
  UpdateWindow hand;
  hand.pack("", "fr", "");
  hand.check();
  EXPECT_TRUE(off.asked.empty());
  EXPECT_TRUE(hand.asked.empty());
  // The check returns before creating its task when no group is left.
  EXPECT_FALSE(hand.w.app.language.updates);
}

TEST(LanguagePackUpdates, AppliesEachPluginOnItsOwn) {
  UpdateWindow t;
  t.pack("a", "fr", "1.3.0");
  // This pack is up to date, but it shares a plugin with an old one, so it is fetched and replaced
  // along with it.
  t.pack("a", "de", "1.4.0");
  t.pack("b", "fr-CA", "1.3.0");
  t.pack("c", "it", "1.3.0");
  t.answers.emplace("repo-a", UpdateWindow::update({"fr", "de"}));
  t.answers.emplace("repo-b", base::Error::New("language download returned status 302"));
  t.answers.emplace("repo-c", UpdateWindow::update({"it"}));
  // Of the updated packs only c's is for this locale, so exactly one restart notice is expected.
  t.w.app.language.locale = "it";
  t.check();

  // Each plugin asked once with all its packs; b's failure is one line, the others apply.
  EXPECT_EQ(std::set<std::string>(t.asked.begin(), t.asked.end()),
            (std::set<std::string>{"repo-a", "repo-b", "repo-c"}));
  EXPECT_EQ(t.catalog("a", "fr"), kNew);
  EXPECT_EQ(t.catalog("a", "de"), kNew);
  EXPECT_EQ(t.catalog("c", "it"), kNew);
  EXPECT_EQ(t.catalog("b", "fr-CA"), kOld);
  const auto& packs = t.w.app.Settings.Language.Packs;
  EXPECT_EQ(packs[0].ZUVVersion, "1.4.0");
  EXPECT_EQ(packs[0].Name, "fr 2");
  EXPECT_EQ(packs[0].Path, pluginLanguagePath("a", "fr"));
  EXPECT_EQ(packs[2].ZUVVersion, "1.3.0");
  // Reading the file back proves the new records were saved and not just changed in memory.
  EXPECT_EQ(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Language.Packs, packs);
  // Only c's pack is the active language.
  EXPECT_EQ(t.lines(), (std::vector<std::string>{
                           "languages warn language download returned status 302",
                           "notice info Language pack updated. Restart zuv to use the updated translations.",
                       }));
}

TEST(LanguagePackUpdates, ResultsOfChangedPacksAreDropped) {
  UpdateWindow t;
  t.pack("a", "fr", "1.3.0");
  t.answers.emplace("repo-a", UpdateWindow::update({"fr"}));
  CheckLanguagePackUpdates(t.w.app);
  // The worker has finished with the packs as they were, but its result is still waiting for
  // delivery.
  t.runJobs();
  // Reinstalled meanwhile with another record.
  t.w.app.Settings.Language.Packs[0].BundleHash = std::string(64, 'b');
  t.runDeliveries();
  EXPECT_EQ(t.catalog("a", "fr"), kOld);
  // The result is dropped before any saving, so no settings file is ever created.
  EXPECT_FALSE(fs::exists(t.cfg.Join("settings.json")));
  EXPECT_TRUE(t.lines().empty());
}

TEST(LanguagePackUpdates, SwitchingOffStopsTheCheck) {
  for (bool afterWork : {false, true}) {
    SCOPED_TRACE(afterWork ? "after the work" : "before the work");
    UpdateWindow t;
    t.pack("a", "fr", "1.3.0");
    t.answers.emplace("repo-a", UpdateWindow::update({"fr"}));
    CheckLanguagePackUpdates(t.w.app);
    // In this round the result is already queued when updates go off, so the delivery has to drop
    // it. In the other round the job itself runs only after the switch.
    if (afterWork) t.runJobs();
    config::Settings s = t.w.app.Settings;
    s.Language.AutoUpdate = false;
    t.w.app.ApplySettings(s);
    t.runJobs();
    t.runDeliveries();
    EXPECT_EQ(t.catalog("a", "fr"), kOld);
    EXPECT_EQ(t.w.app.Settings.Language.Packs[0].ZUVVersion, "1.3.0");
  }
}

TEST(LanguagePackUpdates, UnsafeUpdatesWriteNothing) {
  struct Case {
    const char* name;
    plugin::LanguageUpdate update;
    std::string error;  // after "update languages of a: "
  };
  // Starts from a valid update for fr and spoils one thing, so each row fails for its own reason.
  auto with = [](std::function<void(plugin::LanguageUpdate&)> change) {
    auto u = UpdateWindow::update({"fr"});
    change(u);
    return u;
  };
  // The first row replaces the file list, so fr.json is missing and that is reported first; the
  // second keeps fr.json and gets as far as the extra file. In the size row the value alone is 2
  // << 20 = 2097152 bytes, and the JSON around it goes over the limit. An ellipsis marks messages
  // whose ending is left open.
  const std::vector<Case> cases = {
      {"name leaving the folder",
       with([](auto& u) { u.Files = {{"../x.json", kNew}}; }), "no file for the locale \"fr\""},
      {"extra file", with([](auto& u) { u.Files["../x.json"] = kNew; }), "unexpected file \"../x.json\""},
      {"locale without a pack", with([](auto& u) { u.Files["de.json"] = kNew; }), "unexpected file \"de.json\""},
      {"over 2 MiB",
       with([](auto& u) { u.Files["fr.json"] = R"({"menu.file": ")" + std::string(2 << 20, 'a') + "\"}"; }),
       "file \"fr.json\" is larger than 2097152 bytes"},
      {"invalid catalog", with([](auto& u) { u.Files["fr.json"] = "[1]"; }), "file \"fr.json\": …"},
      {"source not cached", with([](auto& u) { u.Languages[0].SourceCommit = std::string(40, 'a'); }), "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateWindow t;
    t.pack("a", "fr", "1.3.0");
    // The source equals the current packs, so the update is not dropped as outdated and reaches
    // the file checks.
    LanguageUpdateResult r{t.w.app.Settings.Language.Packs, c.update, {}};
    applyLanguageUpdate(t.w.app, r);
    auto got = t.lines();
    ASSERT_EQ(got.size(), 1u);
    const std::string want = "languages warn update languages of a: " + c.error;
    if (want.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8. They are cut off, and rfind from position 0 then
      // tests only whether the line starts with the rest.
      EXPECT_EQ(got[0].rfind(want.substr(0, want.size() - 3), 0), 0u) << got[0];
    } else {
      EXPECT_EQ(got[0], want);
    }
    // The folder must hold the old file and nothing else, so a half-done swap or a leftover file
    // would show up here.
    EXPECT_EQ(testing::EntryNames(t.cfg.Join("languages/plugins/a")), std::vector<std::string>{"fr.json"});
    EXPECT_EQ(t.catalog("a", "fr"), kOld);
    EXPECT_EQ(t.w.app.Settings.Language.Packs[0].ZUVVersion, "1.3.0");
    EXPECT_FALSE(fs::exists(t.cfg.Join("settings.json")));
  }
}

}  // namespace
}  // namespace zuv::app
