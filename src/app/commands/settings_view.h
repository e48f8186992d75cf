// The settings form in the editor tab "settings": a sub-tab per category of the settings
// table, edited on a private copy and written to the live settings by Apply.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/settings_table.h"
#include "config/settings.h"
#include "widgets/widget.h"

namespace zuv::widgets {
class LabelWidget;
class SelectWidget;
}  // namespace zuv::widgets
namespace zuv::ui {
class WidgetAdapter;
}

namespace zuv::app {

class App;

class settingsView : public std::enable_shared_from_this<settingsView> {
 public:
  App* app = nullptr;
  config::Settings working;   // what the controls read and write
  config::Settings baseline;  // what Apply compares working with
  std::vector<settingsCategory> categories;
  std::shared_ptr<ui::WidgetAdapter> adapter;
  std::shared_ptr<widgets::LabelWidget> status;
  // One commit per text field in build order: "" when valid, else "Category → Label".
  std::vector<std::function<std::string()>> inputs;
  std::vector<std::shared_ptr<widgets::SelectWidget>> selects;
  std::vector<std::function<void()>> shortcuts;  // label refreshers of the shortcut buttons
  std::vector<std::function<void()>> refresh;    // reload a control from working

  // Validates every field, writes the changed rows into the live settings, then saves
  // and applies them; an invalid field writes nothing.
  void apply();
  // Drops the view and closes its tab; unapplied edits are lost.
  void cancel();
  // Writes into dst every row whose value differs between working and baseline.
  void commitTo(config::Settings& dst) const;
  void setStatus(const std::string& text);
  void closeSelectsExcept(const widgets::SelectWidget* keep);

  widgets::WidgetPtr buildPane(size_t category);
  widgets::WidgetPtr buildRow(size_t category, size_t field);
  widgets::WidgetPtr boolControl(size_t category, size_t field);
  widgets::WidgetPtr enumControl(size_t category, size_t field);
  widgets::WidgetPtr textControl(size_t category, size_t field);
};

// A muted title followed by a rule to the end of the line.
widgets::WidgetPtr sectionHeading(const std::string& title);

// Opens the settings tab, or brings the existing one to the front with its edits.
void ShowSettings(App& app);
// Apply and Cancel of the open view; without one, "No settings editor open".
void ApplySettingsView(App& app);
void CancelSettingsView(App& app);
// Connects the view to the window: forgotten when its tab closes, shortcut labels
// refreshed after every rebinding.
void wireSettingsView(App& app);

}  // namespace zuv::app
