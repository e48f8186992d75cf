// The rows of the settings form: seven categories of labelled rows, each naming its
// control kind and the accessors of the setting behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "widgets/select.h"

namespace zuv::config {
struct Settings;
}

namespace zuv::app {

class App;

enum settingKind : int {
  settingBool = 0,
  settingInt = 1,
  settingText = 2,
  settingEnum = 3,
  settingHeading = 4,
  settingShortcut = 5,
};

using settingOptions = std::function<std::vector<widgets::SelectItem>(const config::Settings&)>;

struct settingField {
  std::string Label;  // translated
  settingKind Kind = settingHeading;
  bool Restart = false;
  std::string Command;  // shortcut rows
  settingOptions Options;
  int64_t Min = 0;
  // The largest number the setting can hold; a larger entry is refused like one below Min.
  int64_t Max = std::numeric_limits<int64_t>::max();
  // Only the pair of the row's kind is set; none for headings and shortcuts.
  std::function<bool(const config::Settings&)> GetBool;
  std::function<void(config::Settings&, bool)> SetBool;
  std::function<std::string(const config::Settings&)> GetString;
  std::function<void(config::Settings&, const std::string&)> SetString;
  std::function<int64_t(const config::Settings&)> GetInt;
  std::function<void(config::Settings&, int64_t)> SetInt;
  std::string LabelKey;  // the label's message key
  std::string Key;       // the dotted settings key; empty for headings and shortcuts
};

struct settingsCategory {
  std::string Title;  // translated; also the sub-tab's identifier
  std::vector<settingField> Fields;
};

// The whole table, labels translated now. The style lists read app.styleText.
std::vector<settingsCategory> settingsCategories(const App& app);

// A choice list that ignores the record.
settingOptions fixedOptions(std::function<std::vector<widgets::SelectItem>()> build);

// Sets one icon override on a copy of the map (an empty value removes the entry) and
// stores the copy.
void setIconOverride(config::Settings& s, const std::string& name, const std::string& value);

std::vector<widgets::SelectItem> keyboardModifierItems();
std::vector<widgets::SelectItem> gitFileViewItems();
std::vector<widgets::SelectItem> iconModeItems();
std::vector<widgets::SelectItem> sidebarTabStyleItems();
std::vector<widgets::SelectItem> scrollbarGlyphItems();
// "Default" (the empty name) first, then the installed themes.
std::vector<widgets::SelectItem> themeItems();
std::vector<widgets::SelectItem> cursorStyleItems();

}  // namespace zuv::app
