/*
 * Turns the settings table into a tabbed form, keeps edits on a working copy and merges them into
 * the live settings on Apply. ShowSettings creates the view and fills its categories; buildPane
 * and buildRow then make one control per field, and the control builders leave closures in
 * refresh, inputs, selects and shortcuts for later use. Checkboxes and selects write to working at
 * once, whereas text fields reach it only when apply runs their commits. The closures find a field
 * by its category and field index, so categories must keep its order and size once the panes are
 * built.
 */
#include "app/commands/settings_view.h"

#include <charconv>
#include <utility>

#include "app/shell/app.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/scroll_view.h"
#include "widgets/select.h"
#include "widgets/tabs.h"

namespace zuv::app {

namespace {

constexpr const char* kTabID = "settings";

std::shared_ptr<widgets::DividerWidget> divider() { return std::make_shared<widgets::DividerWidget>(); }

// An optional sign and digits, nothing else; false when it does not fit.
bool parseDecimal(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool negative = false;
  // from_chars takes no leading plus, and no minus for an unsigned target, so the sign is removed
  // first. A lone "-" leaves an empty string and is refused just below.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive one: "-9223372036854775808" passes,
  // while the same digits without the minus are refused.
  if (magnitude > kMax + (negative ? 1 : 0)) return false;
  // Negating while still unsigned avoids signed overflow at the lowest value. For "-5", 0 - 5
  // wraps to 2^64 - 5, which converts to -5.
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The result points into the argument's characters, so the caller's string must outlive it. For "
// 12 " the first kept position is 1 and the last 2, which makes the length 2 - 1 + 1 = 2.
std::string_view trimSpace(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

void focusView(App& app, const std::shared_ptr<settingsView>& v) {
  app.focusEditor();
  if (v->adapter) v->adapter->SetFocused(true);
}

}  // namespace

widgets::WidgetPtr sectionHeading(const std::string& title) {
  auto label = widgets::NewLabelWidget({title, "", widgets::StyleMuted});
  // Pinned to the title's own measured width, so the divider gets what remains of the line.
  label->FixedWidth = textwidth::String(title);
  auto line = widgets::NewHStackWidget({label, divider()});
  line->Gap = 1;
  line->FixedHeight = 1;
  line->Box.PaddingRight = 2;
  return line;
}

// status stays null until ShowSettings has built the panes; a text set before then is dropped.
void settingsView::setStatus(const std::string& t) {
  if (status) status->Config.Text = t;
}

// A null keep matches no entry and so closes every list.
void settingsView::closeSelectsExcept(const widgets::SelectWidget* keep) {
  for (const auto& s : selects)
    if (s.get() != keep) s->ClosePopup();
}

widgets::WidgetPtr settingsView::boolControl(size_t c, size_t i) {
  const settingField& f = categories[c].Fields[i];
  // Empty unless a shared_ptr already owns the view, which is why ShowSettings creates it with
  // make_shared before building panes. A strong pointer would form a cycle: the view owns the
  // widgets through adapter, and their callbacks would own the view.
  std::weak_ptr<settingsView> self = weak_from_this();
  widgets::CheckboxConfig cfg;
  cfg.Checked = f.GetBool(working);
  // Looks the field up by index on each change instead of capturing f, which refers into the
  // view's own vectors.
  cfg.OnChange = [self, c, i](bool on) {
    if (auto v = self.lock()) v->categories[c].Fields[i].SetBool(v->working, on);
  };
  auto box = widgets::NewCheckboxWidget(std::move(cfg));
  std::weak_ptr<widgets::CheckboxWidget> weakBox = box;
  // A plain assignment to the config, so OnChange does not run and nothing is written back to
  // working.
  refresh.push_back([self, weakBox, c, i] {
    auto v = self.lock();
    auto b = weakBox.lock();
    if (v && b) b->Config.Checked = v->categories[c].Fields[i].GetBool(v->working);
  });
  return box;
}

widgets::WidgetPtr settingsView::enumControl(size_t c, size_t i) {
  const settingField& f = categories[c].Fields[i];
  std::weak_ptr<settingsView> self = weak_from_this();
  widgets::SelectConfig cfg;
  // The choices are fetched once, while the form is being built, from the working values of that
  // moment.
  if (f.Options) cfg.Items = f.Options(working);
  cfg.Collapsible = true;
  auto select = widgets::NewSelectWidget(std::move(cfg));
  std::weak_ptr<widgets::SelectWidget> weakSelect = select;
  // The callbacks are set after construction because they need a weak pointer to the select
  // itself.
  select->Config.OnOpen = [self, weakSelect] {
    auto v = self.lock();
    auto s = weakSelect.lock();
    if (v && s) v->closeSelectsExcept(s.get());
  };
  select->Config.OnSelect = [self, weakSelect, c, i](const std::string& id) {
    auto v = self.lock();
    if (!v) return;
    v->categories[c].Fields[i].SetString(v->working, id);
    if (auto s = weakSelect.lock()) s->SetSelectedID(id);
  };
  select->FixedWidth = 34;
  select->SetSelectedID(f.GetString(working));
  selects.push_back(select);
  refresh.push_back([self, weakSelect, c, i] {
    auto v = self.lock();
    auto s = weakSelect.lock();
    if (v && s) s->SetSelectedID(v->categories[c].Fields[i].GetString(v->working));
  });
  return select;
}

widgets::WidgetPtr settingsView::textControl(size_t c, size_t i) {
  std::weak_ptr<settingsView> self = weak_from_this();
  widgets::InputConfig cfg;
  cfg.Prefix = " \u276F ";
  auto input = widgets::NewInputWidget(std::move(cfg));
  std::weak_ptr<widgets::InputWidget> weakInput = input;
  // Serves the first fill, the refresh after Apply and the reset of a refused entry. Integers come
  // back in plain form: "+5" is stored as 5 and shows as "5" once Apply has succeeded.
  auto load = [self, weakInput, c, i] {
    auto v = self.lock();
    auto in = weakInput.lock();
    if (!v || !in) return;
    const settingField& f = v->categories[c].Fields[i];
    in->SetText(f.Kind == settingInt ? std::to_string(f.GetInt(v->working)) : f.GetString(v->working));
  };
  load();
  refresh.push_back(load);
  inputs.push_back([self, weakInput, load, c, i]() -> std::string {
    auto v = self.lock();
    auto in = weakInput.lock();
    if (!v || !in) return "";
    const settingField& f = v->categories[c].Fields[i];
    const std::string typed = in->Text();
    // Text is stored exactly as typed, outer spaces included, and this branch never reports an
    // error.
    if (f.Kind == settingText) {
      f.SetString(v->working, typed);
      return "";
    }
    int64_t n = 0;
    // Both bounds are inclusive. n is compared only after a successful parse, so the initial 0 is
    // never mistaken for input.
    if (parseDecimal(trimSpace(typed), n) && n >= f.Min && n <= f.Max) {
      f.SetInt(v->working, n);
      return "";
    }
    // Falls back to the value in working, which may be newer than the live one. If 12 was accepted
    // during an Apply that failed on another field, a later "3x" here brings back 12.
    load();
    return v->categories[c].Title + " \u2192 " + f.Label;
  });
  return input;
}

widgets::WidgetPtr settingsView::buildRow(size_t c, size_t i) {
  const settingField& f = categories[c].Fields[i];
  std::string label = f.Label;
  if (f.Restart) label += i18n::TextString("settings.restart");
  auto name = widgets::NewLabelWidget({label});
  name->FixedWidth = 30;
  widgets::WidgetPtr control;
  switch (f.Kind) {
    case settingBool:
      control = boolControl(c, i);
      break;
    case settingEnum:
      control = enumControl(c, i);
      break;
    // The binding is no part of the working copy: the button only hands its command to the
    // keybindings hook, and Cancel has nothing to undo here. Without a hook the click does
    // nothing.
    case settingShortcut: {
      App* a = app;
      std::string command = f.Command;
      widgets::ButtonConfig cfg;
      cfg.OnClick = [a, command] {
        if (a->viewHooks.showKeybindings) a->viewHooks.showKeybindings(command);
      };
      auto button = widgets::NewButtonWidget(std::move(cfg));
      std::weak_ptr<widgets::ButtonWidget> weakButton = button;
      // Run once now and again through refreshSettingsShortcutLabels. It holds the app as a raw
      // pointer, so the app must outlive the view.
      auto relabel = [a, weakButton, command] {
        auto b = weakButton.lock();
        if (!b) return;
        std::string key = a->KeyFor(command);
        b->SetLabel(key.empty() ? i18n::TextString("settings.setShortcut") : key);
      };
      relabel();
      shortcuts.push_back(relabel);
      control = button;
      break;
    }
    // Text and integer fields share one control, which picks the conversion by Kind. Headings must
    // not get here; buildPane handles them itself.
    default:
      control = textControl(c, i);
      break;
  }
  auto line = widgets::NewHStackWidget({name, control});
  line->Gap = 2;
  line->FixedHeight = 1;
  return line;
}

widgets::WidgetPtr settingsView::buildPane(size_t c) {
  std::vector<widgets::WidgetPtr> rows;
  // Rows before the first heading stand flush left; every row after it is indented by 2.
  int64_t indent = 0;
  const auto& fields = categories[c].Fields;
  for (size_t i = 0; i < fields.size(); i++) {
    if (fields[i].Kind == settingHeading) {
      if (i > 0) rows.push_back(widgets::NewLabelWidget({}));
      rows.push_back(sectionHeading(fields[i].Label));
      indent = 2;
      continue;
    }
    auto row = buildRow(c, i);
    if (auto* b = dynamic_cast<widgets::BaseWidget*>(row.get())) b->Box.PaddingLeft = indent;
    rows.push_back(row);
  }
  auto stack = widgets::NewVStackWidget(std::move(rows));
  stack->Box.PaddingTop = 1;
  stack->Box.PaddingLeft = 1;
  stack->MeasureGrow = true;
  return widgets::NewVStackWidget({divider(), widgets::NewScrollViewWidget(stack)});
}

// Compares row by row instead of copying working whole, so a setting changed elsewhere while the
// form is open survives unless its own row was edited too. A row toggled on and off again equals
// baseline and counts as untouched.
void settingsView::commitTo(config::Settings& dst) const {
  for (const auto& cat : categories) {
    for (const auto& f : cat.Fields) {
      switch (f.Kind) {
        case settingBool:
          if (f.GetBool(working) != f.GetBool(baseline)) f.SetBool(dst, f.GetBool(working));
          break;
        case settingInt:
          if (f.GetInt(working) != f.GetInt(baseline)) f.SetInt(dst, f.GetInt(working));
          break;
        case settingText:
        case settingEnum:
          if (f.GetString(working) != f.GetString(baseline)) f.SetString(dst, f.GetString(working));
          break;
        // Headings and shortcut buttons have no value to copy.
        default:
          break;
      }
    }
  }
}

void settingsView::apply() {
  // Keeps the view alive until return, even if the app lets go of its own pointer during the calls
  // below.
  auto keep = shared_from_this();
  // The Apply button does the command's work, and needs what the command needs.
  if (!app->mayRun("settings.apply")) return;
  std::vector<std::string> bad;
  // Runs every commit even after a failure, so the status can name all bad fields at once. The
  // valid ones have then already reached working.
  for (const auto& commit : inputs) {
    std::string r = commit();
    if (!r.empty()) bad.push_back(std::move(r));
  }
  if (!bad.empty()) {
    std::string items;
    for (const auto& b : bad) items += (items.empty() ? "" : ", ") + b;
    setStatus(i18n::Format("settings.invalidValueFor", {{"items", items}}));
    return;
  }
  commitTo(app->Settings);
  // After a failed save the live settings keep the new values, but baseline stays as it was. The
  // edited rows therefore still differ, and the next Apply writes them again.
  if (!app->SaveAndApplySettings()) {
    setStatus(i18n::TextString("settings.notSaved"));
    return;
  }
  // Taken from the live settings rather than from the form, to pick up values changed elsewhere.
  // The refresh closures read working, so they must run after this assignment.
  working = app->Settings;
  baseline = working;
  for (const auto& r : refresh) r();
  setStatus(i18n::TextString("settings.settingsApplied"));
}

void settingsView::cancel() {
  // The reset below may release the last other owner, and the function still uses members after
  // it.
  auto keep = shared_from_this();
  if (app->settingsView.get() == this) app->settingsView.reset();
  if (app->EditorGroup) app->EditorGroup->ClosePluginTab(kTabID);
}

void ShowSettings(App& app) {
  if (!app.EditorGroup) return;
  if (auto v = app.settingsView) {
    // If the view exists but its tab cannot be focused, a tab is opened on the same adapter, which
    // brings back the controls with their edits.
    if (!app.EditorGroup->FocusPluginTab(kTabID))
      app.EditorGroup->OpenPluginTab(kTabID, i18n::TextString("general.settings"), v->adapter);
    focusView(app, v);
    return;
  }
  auto v = std::make_shared<settingsView>();
  v->app = &app;
  v->working = app.Settings;
  v->baseline = app.Settings;
  // The panes read working and categories while they are built, so both must be filled before the
  // loop below.
  v->categories = settingsCategories(app);
  app.settingsView = v;

  std::vector<widgets::TabItem> items;
  std::vector<widgets::WidgetPtr> panes;
  for (size_t c = 0; c < v->categories.size(); c++) {
    const std::string& title = v->categories[c].Title;
    items.push_back({title, title, c == 0});
    panes.push_back(v->buildPane(c));
  }
  widgets::TabsConfig tc;
  tc.Items = std::move(items);
  tc.Align = "left";
  auto tabbed =
      widgets::NewTabbedWidget(std::make_shared<widgets::TabsWidget>(std::move(tc)), std::move(panes));
  tabbed->Fill = true;

  v->status = widgets::NewLabelWidget({"", "", widgets::StyleMuted});
  std::weak_ptr<settingsView> self = v;
  widgets::ButtonConfig cancel;
  cancel.Label = i18n::TextString("general.cancel");
  cancel.OnClick = [self] {
    if (auto s = self.lock()) s->cancel();
  };
  widgets::ButtonConfig apply;
  apply.Label = i18n::TextString("general.apply");
  apply.OnClick = [self] {
    if (auto s = self.lock()) s->apply();
  };
  auto bar = widgets::NewHStackWidget(
      {v->status, widgets::NewButtonWidget(std::move(cancel)), widgets::NewButtonWidget(std::move(apply))});
  bar->Gap = 1;
  bar->FixedHeight = 1;
  bar->Box.PaddingLeft = 1;
  bar->Box.PaddingRight = 1;

  v->adapter = ui::NewWidgetAdapter(widgets::NewVStackWidget({tabbed, divider(), bar}));
  v->adapter->EnableScrollIntoView();
  app.EditorGroup->OpenPluginTab(kTabID, i18n::TextString("general.settings"), v->adapter);
  focusView(app, v);
}

void ApplySettingsView(App& app) {
  if (auto v = app.settingsView) {
    v->apply();
  } else {
    app.statusMessage(i18n::TextString("settings.noSettingsEditorOpen"), view::NotifyInfo);
  }
}

void CancelSettingsView(App& app) {
  if (auto v = app.settingsView) {
    v->cancel();
  } else {
    app.statusMessage(i18n::TextString("settings.noSettingsEditorOpen"), view::NotifyInfo);
  }
}

void wireSettingsView(App& app) {
  App* a = &app;
  // Drops the app's reference only; code that still holds the view, such as a running cancel, can
  // finish with it.
  app.hooks.forgetSettingsView = [a] { a->settingsView.reset(); };
  app.refreshSettingsShortcutLabels = [a] {
    if (auto v = a->settingsView)
      for (const auto& f : v->shortcuts) f();
  };
}

}  // namespace zuv::app
