// A plugin folder's manifest, "plugin.zuv.json": its record, the one reader that
// validates it, and the containment rules for the files it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "plugin/permissions.h"

namespace zuv::plugin {

inline constexpr std::string_view kManifestFile = "plugin.zuv.json";
// Scripting-API versions 1 and 2 are supported; 2 is current.
inline constexpr int kCurrentAPI = 2;

struct Grammar {
  std::string Path;
  std::string Language;
  std::vector<std::string> FileTypes;
};

struct Theme {
  std::string Path;
  std::string Name;

  // Name, else the file name of Path without its last extension.
  std::string ID() const;
};

struct Language {
  std::string Locale;  // normalised by LoadManifest
  std::string Name;
  std::string Path;
  std::string SourceCommit;
  std::string ZUVVersion;
};

struct Manifest {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string Version;
  std::string Author;
  std::string Entry;
  int API = 0;
  PermissionSet Permissions;
  std::vector<Grammar> Grammars;
  std::vector<Theme> Themes;
  std::vector<Language> Languages;

  // DisplayName, else Name.
  std::string Title() const;
};

// Reads dir/plugin.zuv.json and validates it; "read manifest: …" when it cannot be
// read, else what DecodeManifest says.
base::Result<Manifest> LoadManifest(const std::string& dir);
// Decodes and validates manifest bytes of the plugin folder dir: "parse manifest: …",
// the required fields, contribution paths, themes, languages, HTTP hosts and the API
// version, in that order; locales come back normalised and API 0 as 1.
base::Result<Manifest> DecodeManifest(std::string_view data, std::string_view dir);

// path lies strictly inside dir, compared lexically (no link is followed).
bool withinDir(std::string_view dir, std::string_view path);

// The real path of the contribution file rel of the plugin folder dir, links followed;
// refused when it resolves outside the folder.
base::Result<std::string> contributionFile(const std::string& dir, std::string_view rel);
base::Result<std::string> GrammarFile(const std::string& dir, const Grammar& g);
base::Result<std::string> ThemeFile(const std::string& dir, const Theme& t);
base::Result<std::string> LanguageFile(const std::string& dir, const Language& l);

}  // namespace zuv::plugin
