/*
 * Turns the JSON of a plugin folder's manifest into a checked record and finds the files it
 * contributes. LoadManifest reads the bytes and passes them to DecodeManifest, which maps keys to
 * members through the BindFields overloads and then runs Validate, the step that also normalises
 * values. Paths are checked in two stages: by their text while decoding, when the files need not
 * exist, and by their real location in contributionFile, when a file is about to be used.
 */
#include "plugin/manifest.h"

#include <errno.h>
#include <stdlib.h>

#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "plugin/permissions_json.h"

namespace zuv::plugin {

namespace json = config::json;

void BindFields(json::Fields& f, Grammar& g) {
  f.Add("path", g.Path).Add("language", g.Language, json::Write::kWhenSet).Add("fileTypes", g.FileTypes, json::Write::kWhenSet);
}

void BindFields(json::Fields& f, Theme& t) { f.Add("path", t.Path).Add("name", t.Name, json::Write::kWhenSet); }

void BindFields(json::Fields& f, Language& l) {
  f.Add("locale", l.Locale)
      .Add("name", l.Name)
      .Add("path", l.Path)
      .Add("sourceCommit", l.SourceCommit, json::Write::kWhenSet)
      .Add("zuvVersion", l.ZUVVersion, json::Write::kWhenSet);
}

// Binding does not refuse a missing key; the member keeps its default. Required fields are
// therefore checked in Validate, where an empty string counts as missing.
void BindFields(json::Fields& f, Manifest& m) {
  constexpr auto kSet = json::Write::kWhenSet;
  f.Add("name", m.Name)
      .Add("displayName", m.DisplayName, kSet)
      .Add("description", m.Description)
      .Add("version", m.Version)
      .Add("author", m.Author)
      .Add("entry", m.Entry)
      .Add("api", m.API, kSet)
      .Add("permissions", m.Permissions)
      .Add("grammars", m.Grammars, kSet)
      .Add("themes", m.Themes, kSet)
      .Add("languages", m.Languages, kSet);
}

namespace {

// Accepts exactly 40 lower-case hexadecimal digits: 40 times "a" passes, 40 times "A" does not.
bool ValidCommit(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Stops at the first problem, so the order of the checks decides which error is reported: a bad
// host is named before an unsupported API version. It also changes m, rewriting locales and the
// default API.
base::Error Validate(Manifest& m, std::string_view dir) {
  if (m.Name.empty()) return base::Error::New("manifest missing required field: name");
  // The entry script is required only when the plugin contributes nothing else, so a manifest with
  // just a grammar is complete.
  if (m.Entry.empty() && m.Grammars.empty() && m.Themes.empty() && m.Languages.empty())
    return base::Error::New("manifest missing required field: entry");
  for (const auto& g : m.Grammars) {
    if (g.Path.empty()) return base::Error::New("grammar missing required field: path");
    // Compares text only: "sub/../g.json" is accepted, "../g.json" and "." are refused.
    if (!withinDir(dir, base::Join(dir, g.Path)))
      return base::Errorf("grammar path {} escapes plugin directory", base::Quote(g.Path));
  }
  std::set<std::string> themes;
  for (const auto& t : m.Themes) {
    if (!base::IsLocal(t.Path)) return base::Errorf("invalid theme path {}", base::Quote(t.Path));
    // Uniqueness goes by ID, not path: "a/x.json" and "b/x.json" both give "x" and collide.
    std::string id = t.ID();
    // The name must be a single path element. "a/b" fails because its base is "b", and "." would
    // name the folder itself.
    if (id == "." || !base::IsLocal(id) || base::Base(id) != id)
      return base::Errorf("invalid theme name {}", base::Quote(id));
    if (!themes.insert(id).second) return base::Errorf("duplicate theme name {}", base::Quote(id));
  }
  std::set<std::string> locales;
  for (auto& l : m.Languages) {
    auto tag = i18n::NormalizeLocale(l.Locale);
    // "en" cannot be contributed. The ok test comes before the dereference, which needs a valid
    // tag.
    if (l.Locale.empty() || !tag.ok() || *tag == "en")
      return base::Errorf("invalid contributed locale {}", base::Quote(l.Locale));
    if (l.Name.empty() || !base::IsLocal(l.Path) || (!l.SourceCommit.empty() && !ValidCommit(l.SourceCommit)))
      return base::Errorf("invalid language contribution for {}", base::Quote(*tag));
    // Compares normalised tags, so "de" and "DE" count as the same locale.
    if (!locales.insert(*tag).second) return base::Errorf("duplicate contributed locale {}", base::Quote(*tag));
    l.Locale = *tag;
  }
  if (auto err = m.Permissions.NetworkHTTP.Validate()) return err;
  // A manifest without the key has 0 here and means version 1. This must come before the range
  // check, which would refuse 0.
  if (m.API == 0) m.API = 1;
  if (m.API != 1 && m.API != 2)
    return base::Errorf("plugin {} requires plugin API v{}; this version of zuv supports v{}", base::Quote(m.Name),
                        m.API, kCurrentAPI);
  return {};
}

}  // namespace

// Ext includes the dot, so "a.b.json" loses five characters and gives "a.b"; without an extension
// nothing is cut.
std::string Theme::ID() const {
  if (!Name.empty()) return Name;
  std::string file = base::Base(Path);
  return file.substr(0, file.size() - base::Ext(file).size());
}

std::string Manifest::Title() const { return DisplayName.empty() ? Name : DisplayName; }

// Looks at the relative path from dir. For "/p", the path "/p/../q" gives "../q" and is outside,
// while "/p/..x" gives "..x" and is inside, hence the test for "../" with its slash. Mixing an
// absolute and a relative path gives no relative path and counts as outside.
bool withinDir(std::string_view dir, std::string_view path) {
  auto rel = base::Rel(base::Clean(dir), base::Clean(path));
  if (!rel.ok()) return false;
  return *rel != "." && *rel != ".." && rel->rfind("../", 0) != 0;
}

base::Result<Manifest> DecodeManifest(std::string_view data, std::string_view dir) {
  Manifest m;
  if (auto err = json::Unmarshal(data, m)) return base::Error::Wrap("parse manifest", err);
  if (auto err = Validate(m, dir)) return err;
  return m;
}

base::Result<Manifest> LoadManifest(const std::string& dir) {
  auto data = base::ReadRegularFile(base::Join(dir, kManifestFile));
  if (!data.ok()) return base::Error::Wrap("read manifest", data.error());
  return DecodeManifest(*data, dir);
}

namespace {

// realpath allocates the result with malloc, so it must be released with free. It fails for a path
// that does not exist.
base::Result<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return base::PathError("realpath", path, errno);
  return std::string(real.get());
}

}  // namespace

// Resolves the folder as well as the file. If the folder were itself reached through a link,
// comparing the real file with the unresolved folder would refuse files that are inside.
base::Result<std::string> contributionFile(const std::string& dir, std::string_view rel) {
  auto root = RealPath(dir);
  if (!root.ok()) return root.error();
  auto file = RealPath(base::Join(dir, rel));
  if (!file.ok()) return file.error();
  if (!withinDir(*root, *file))
    return base::Errorf("contribution path {} resolves outside plugin directory", base::Quote(rel));
  return file;
}

base::Result<std::string> GrammarFile(const std::string& dir, const Grammar& g) { return contributionFile(dir, g.Path); }
base::Result<std::string> ThemeFile(const std::string& dir, const Theme& t) { return contributionFile(dir, t.Path); }
base::Result<std::string> LanguageFile(const std::string& dir, const Language& l) {
  return contributionFile(dir, l.Path);
}

}  // namespace zuv::plugin
