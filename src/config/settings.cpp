/*
 * Turns the text of settings.json into a Settings record and back, carrying top-level keys it does
 * not know from load to save. Reading tries each folder of the read path, decodes the file over
 * the built-in defaults and then normalises, even after a failure, so callers get usable values.
 * Saving first reads the target again to make sure it is not replacing a file it could not
 * understand, then writes the new text atomically. The key table below decides on both ways which
 * members belong to the record and which are kept as raw text.
 */
#include "config/settings.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "config/fileio.h"
#include "config/json_bind.h"
#include "config/json_raw.h"
#include "config/paths.h"

namespace zuv::config {

namespace {

// Has to hold the same keys as the BindFields overload for Settings. A key bound there but missing
// here would not be decoded from an object; its text would go to Extra instead.
constexpr std::array<std::string_view, 23> kKnownKeys = {
    "version",  "theme",      "debugMode", "reuseWindow",  "appearance", "editor",
    "language", "search",     "quickOpen", "explorer",     "sidebar",    "panel",
    "git",      "terminal",   "lsp",       "autocomplete", "markdown",   "image",
    "plugins",  "formatters", "welcome",   "applications", "keyboard",
};

bool OneOf(const std::string& v, std::initializer_list<std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), v) != accepted.end();
}

bool OneOf(const std::string& v, const std::vector<std::string>& accepted) {
  return std::find(accepted.begin(), accepted.end(), v) != accepted.end();
}

// The comparison is exact, case included: a border style of "Rounded" is not "rounded" and becomes
// "default".
void Fallback(std::string& v, const std::vector<std::string>& accepted, std::string_view fallback) {
  if (!OneOf(v, accepted)) v = fallback;
}

void Fallback(std::string& v, std::initializer_list<std::string_view> accepted, std::string_view fallback) {
  if (!OneOf(v, accepted)) v = fallback;
}

// An empty glyph and the two triangles are dropped for either icon, and a non-empty override
// already present wins. With no override, a collapsed glyph of ">" becomes
// Overrides["chevron-right"] = ">".
void MoveChevron(AppearanceSettings& a, const std::string& glyph, const char* icon) {
  if (glyph.empty() || glyph == "\u25B6" || glyph == "\u25BC") return;
  auto it = a.Overrides.find(icon);
  if (it != a.Overrides.end() && !it->second.empty()) return;
  a.Overrides[icon] = glyph;
}

}  // namespace

AutoClosingSettings DefaultAutoClosingSettings() { return AutoClosingSettings{}; }

// Flag and column are replaced independently. With a section column of 80 and an entry that sets
// just WordWrap to true, the result is {true, 80}. An empty language skips the lookup.
std::pair<bool, int> EditorSettings::ResolveWordWrap(std::string_view language) const {
  bool wrap = WordWrap;
  int column = WordWrapColumn;
  if (!language.empty()) {
    auto it = LanguageOverrides.find(std::string(language));
    if (it != LanguageOverrides.end()) {
      if (it->second.WordWrap) wrap = *it->second.WordWrap;
      if (it->second.WordWrapColumn) column = *it->second.WordWrapColumn;
    }
  }
  return {wrap, std::max(column, 0)};
}

std::string EditorSettings::ResolveWordWrapBreak(std::string_view language) const {
  std::string mode = WordWrapBreak;
  if (!language.empty()) {
    auto it = LanguageOverrides.find(std::string(language));
    if (it != LanguageOverrides.end() && !it->second.WordWrapBreak.empty()) mode = it->second.WordWrapBreak;
  }
  // An unknown mode in the entry gives "word", not the section's mode: section "character" with
  // entry "line" resolves to "word". After NormalizeSettings such an entry is empty and the
  // section's mode applies.
  if (mode != "word" && mode != "character") mode = "word";
  return mode;
}

int64_t EditorSettings::WordWrapMaxBytes() const {
  if (!LargeFiles || !LargeFiles->WordWrapMaxMB) return 0;
  // Widened before multiplying, because 2048 MB is already 2147483648 bytes, one more than a
  // 32-bit int holds.
  return static_cast<int64_t>(*LargeFiles->WordWrapMaxMB) * 1048576;
}

bool EditorSettings::IsGitGutterEnabled() const { return GitGutter.value_or(true); }
bool LSPSettings::ShouldNotifyAvailability() const { return NotifyAvailability.value_or(true); }
bool WelcomeSettings::IsRecentFoldersEnabled() const { return RecentFolders.value_or(true); }

Settings DefaultSettings() { return Settings{}; }

// Exact spelling only, unlike NamesSetting below, which also takes "Editor" for "editor".
bool IsKnownSettingsKey(std::string_view key) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

std::string CanonicalSettingsKey(std::string_view key) {
  return json::CanonicalPath(json::CodecOf<Settings>::Get(), key);
}

bool NamesSettingsKey(std::string_view key) { return json::NamesPlace(json::CodecOf<Settings>::Get(), key); }

namespace {

// True when the decoder would take key for a setting (keys match without case).
bool NamesSetting(std::string_view key) {
  for (std::string_view k : kKnownKeys)
    if (json::KeyMatchesFold(key, k)) return true;
  return false;
}

}  // namespace

const std::vector<std::string>& GutterStyles() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> v{"minimal", "compact", "extended"};
  return v;
}

const std::vector<std::string>& BorderStyles() {
  static const std::vector<std::string> v{"default", "theme", "rounded", "sharp",
                                          "double",  "bold",  "ascii",   "none"};
  return v;
}

const std::vector<std::string>& SelectionStyles() {
  static const std::vector<std::string> v{"background", "invert"};
  return v;
}

// Running it twice gives the same result as once: each fallback is itself an accepted value, and
// the chevrons are gone after the first run.
void NormalizeSettings(Settings& s) {
  Fallback(s.Keyboard.ModifierKey, {"control", "control+super", "super"}, "control");
  s.Editor.WordWrapColumn = std::max(s.Editor.WordWrapColumn, 0);
  Fallback(s.Editor.WordWrapBreak, {"word", "character"}, "word");
  for (auto& [lang, o] : s.Editor.LanguageOverrides) {
    // A negative column stays set as 0 and so still overrides the section's column, while a bad
    // break mode is cleared so that the entry inherits the section's.
    if (o.WordWrapColumn && *o.WordWrapColumn < 0) o.WordWrapColumn = 0;
    if (!o.WordWrapBreak.empty() && !OneOf(o.WordWrapBreak, {"word", "character"})) o.WordWrapBreak.clear();
  }
  Fallback(s.Editor.GutterStyle, GutterStyles(), "compact");
  Fallback(s.Editor.BorderStyle, BorderStyles(), "default");
  Fallback(s.Editor.SelectionStyle, SelectionStyles(), "background");
  Fallback(s.Terminal.SelectionStyle, SelectionStyles(), "background");
  s.Terminal.PaddingX = std::max(s.Terminal.PaddingX, 0);
  Fallback(s.Plugins.SelectionStyle, SelectionStyles(), "invert");

  std::vector<std::string> order;
  std::set<std::string> seen;
  // Keeps the first of each id and drops empty ones: "git", "", "files", "git" becomes "git",
  // "files". The set takes its copy of the id before the string is moved out.
  for (auto& id : s.Sidebar.PanelOrder)
    if (!id.empty() && seen.insert(id).second) order.push_back(std::move(id));
  s.Sidebar.PanelOrder = std::move(order);
  s.Sidebar.Width = std::max(s.Sidebar.Width, 0);
  s.Sidebar.CommitHistoryHeight = std::max(s.Sidebar.CommitHistoryHeight, 0);
  Fallback(s.Sidebar.TabStyle, {"label", "label-icon", "icon"}, "label");

  if (s.Appearance.Chevrons) {
    LegacyChevrons c = *s.Appearance.Chevrons;
    MoveChevron(s.Appearance, c.Collapsed, "chevron-right");
    MoveChevron(s.Appearance, c.Expanded, "chevron-down");
    s.Appearance.Chevrons.reset();
  }

  Fallback(s.Editor.DiffMode, {"split", "unified"}, "split");
  Fallback(s.Editor.DiffContext, {"changes", "full"}, "changes");
  Fallback(s.Git.FileView, {"tree", "list"}, "list");
  Fallback(s.Image.Protocol, {"auto", "kitty", "none"}, "auto");
  Fallback(s.Appearance.Icons, {"nerd-font", "none"}, "none");
  Fallback(s.Appearance.ScrollbarGlyphs, {"blocks", "legacy"}, "blocks");
}

// Members are split as text first, and each known one is parsed before anything is decoded, so a
// syntax error in one of them leaves the record untouched. A failing Decode gives no such promise;
// ReadSettingsFile therefore goes back to the defaults.
base::Error Settings::UnmarshalJSON(std::string_view text) {
  std::vector<json::RawMember> members;
  if (!json::SplitObject(text, members)) {
    // Not an object (or not JSON): the parser's verdict and wording.
    json::Value v;
    if (auto err = json::Parse(text, v)) return err;
    if (auto err = json::Decode(v, *this)) return err;
    if (v.is_object())
      for (const auto& [key, val] : v.items())
        if (!IsKnownSettingsKey(key)) Extra[key] = json::Dump(val, -1);
    return {};
  }
  // Only members that name a setting are converted; the rest stay text, so a value no
  // number type holds fails neither the file nor a later save.
  json::Value known = json::Value::object();
  for (const auto& m : members) {
    if (!NamesSetting(m.key)) continue;
    json::Value v;
    if (auto err = json::Parse(m.value, v)) return base::Error::Wrap(m.key, err);
    json::AppendKey(known, m.key, std::move(v));
  }
  if (auto err = json::Decode(known, *this)) return err;
  // Runs after decoding has succeeded. When an unknown key occurs twice, the later value replaces
  // the earlier one.
  for (const auto& m : members)
    if (!IsKnownSettingsKey(m.key)) Extra[m.key] = std::string(m.value);
  return {};
}

base::Result<std::string> Settings::MarshalJSON() const {
  json::Value known;
  json::Encode(*this, known);
  // Without extras there is nothing to merge, so the encoded record is printed directly.
  if (Extra.empty()) return json::Dump(known, 2);
  // Every top-level key in byte order, each value laid out one level down; unknown
  // values keep their tokens as read.
  std::map<std::string, std::string> all;
  for (auto& [key, val] : known.items()) {
    std::string text;
    json::AppendIndented(json::Dump(val, -1), 1, text);
    all[key] = std::move(text);
  }
  for (const auto& [key, raw] : Extra) {
    // A known key that found its way into Extra must not replace the value held in the record's
    // own field.
    if (IsKnownSettingsKey(key)) continue;
    std::string text;
    // Raw text that is not valid JSON stops the save here, before it can spoil the whole file.
    if (!json::AppendIndented(raw, 1, text)) return base::Errorf("settings: key {}: invalid JSON value", key);
    all[key] = std::move(text);
  }
  std::string out = "{";
  for (const auto& [key, text] : all) {
    // A length of 1 means just the opening brace has been written, so the first member gets no
    // comma before it.
    out += out.size() == 1 ? "\n  " : ",\n  ";
    // Dumping the key as a JSON string adds the quotes and escapes characters such as a quote
    // inside it.
    out += json::Dump(json::Value(key), -1);
    out += ": ";
    out += text;
  }
  out += "\n}";
  return out;
}

SettingsRead ReadSettingsFile(const std::string& path) {
  SettingsRead r;
  auto data = ReadFile(path);
  if (!data.ok()) {
    r.error = data.error();
  } else if (auto err = r.settings.UnmarshalJSON(*data)) {
    r.error = base::Error::Wrap(path, err);
    // Decoding may have filled some fields before it failed; half-read settings are thrown away.
    r.settings = DefaultSettings();
  }
  NormalizeSettings(r.settings);
  return r;
}

SettingsRead ReadSettings() {
  for (const auto& dir : ConfigPaths()) {
    SettingsRead r = ReadSettingsFile(dir + "/settings.json");
    // A missing file alone leads on to the next folder. A broken or unreadable first copy is
    // returned with its error, where ReadFirst would pass over an unreadable one.
    if (r.error && IsNotExist(r.error)) continue;
    return r;
  }
  SettingsRead r;
  NormalizeSettings(r.settings);
  return r;
}

base::Error SaveSettingsFile(const std::string& path, const Settings& s) {
  // Read just for its error. Unknown keys found in the file are not merged; those written come
  // from s.Extra.
  SettingsRead existing = ReadSettingsFile(path);
  if (existing.error && !IsNotExist(existing.error)) return existing.error;
  auto text = s.MarshalJSON();
  if (!text.ok()) return text.error();
  return WriteFileAtomic(path, *text + "\n");
}

}  // namespace zuv::config
