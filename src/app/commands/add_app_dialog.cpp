// The add-application form: validated, appended to the settings, saved and applied.
#include <charconv>
#include <climits>
#include <nlohmann/json.hpp>

#include "app/commands/apps.h"
#include "app/commands/apps_panel.h"
#include "app/shell/app.h"
#include "base/text.h"
#include "config/text.h"
#include "i18n/i18n.h"
#include "term/style.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/labels.h"

namespace zuv::app {

namespace {

// The widgets of one open form. The Add button's callback shares ownership, so they can still be
// read after showAddApp has returned.
struct addAppForm {
  std::shared_ptr<widgets::InputWidget> name, command, args, cwd, icon, commandText, padding;
  std::shared_ptr<widgets::CheckboxWidget> inPanel, keepOpen, openWith;
  std::shared_ptr<widgets::LabelWidget> error;
};

std::shared_ptr<widgets::InputWidget> input(const std::string& placeholder, const std::string& text = "") {
  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = placeholder;
  auto in = widgets::NewInputWidget(std::move(ic));
  in->SetText(text);
  return in;
}

// The fixed label width of 16 makes the inputs of all rows start in the same column.
widgets::WidgetPtr row(std::string_view labelKey, const std::shared_ptr<widgets::InputWidget>& in) {
  auto label = widgets::NewLabelWidget({std::string(i18n::Text(labelKey))});
  label->FixedWidth = 16;
  auto h = widgets::NewHStackWidget({label, in});
  h->FixedHeight = 1;
  return h;
}

// An optional sign and digits within 64 bits, not negative; empty means 1.
std::optional<int> parsePadding(const std::string& text) {
  std::string t = std::string(config::TrimSpace(text));
  if (t.empty()) return 1;
  std::string_view digits = t;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  // Refuses a lone sign and a doubled one; without this test "+-0" would pass, since the plus is
  // skipped below and the parser accepts a minus.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t v = 0;
  // from_chars takes a minus but not a plus, so a plus is stepped over: "+4" gives 4, "-0" gives
  // 0, and "-3" parses but is refused as negative.
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v < 0) return std::nullopt;
  // Values that fit 64 bits but not an int are capped: 5000000000 becomes 2147483647 on platforms
  // with a 32-bit int.
  return static_cast<int>(std::min<int64_t>(v, INT_MAX));
}

// Empty: no arguments; else a JSON array of strings.
std::optional<std::vector<std::string>> parseArgs(const std::string& text) {
  std::string t = std::string(config::TrimSpace(text));
  if (t.empty()) return std::vector<std::string>{};
  auto doc = nlohmann::json::parse(t, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : doc) {
    // One element that is not a string refuses the whole list: ["-n", 5] is an error, not a single
    // argument.
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Checks run in order and stop at the first failure, which shows its message in the form and
// leaves the dialog open with the typed text. Nothing in the settings changes until every check
// has passed and the save has succeeded.
void addFromForm(App& a, const addAppForm& f) {
  auto fail = [&](const std::string& text) { f.error->Config.Text = text; };
  config::Application x;
  // The name is trimmed because validApps trims names too, and the comparison below relies on both
  // sides having the same form. Cwd and Icon are kept exactly as typed.
  x.Name = std::string(config::TrimSpace(f.name->Text()));
  x.CommandText = std::string(config::TrimSpace(f.commandText->Text()));
  x.Command = std::string(config::TrimSpace(f.command->Text()));
  x.Cwd = f.cwd->Text();
  x.Icon = f.icon->Text();
  x.OpenWith = f.openWith->Config.Checked;
  x.KeepOpen = f.keepOpen->Config.Checked;
  if (x.Name.empty() || x.Command.empty()) return fail(std::string(i18n::Text("apps.required")));
  auto padding = parsePadding(f.padding->Text());
  if (!padding) return fail(std::string(i18n::Text("apps.invalidPadding")));
  x.PaddingX = *padding;
  auto args = parseArgs(f.args->Text());
  if (!args) return fail(std::string(i18n::Text("apps.invalidArgs")));
  x.Args = std::move(*args);
  // A second entry with the same name would be dropped by validApps, so it is refused here, before
  // it reaches the settings. Upper and lower case count as different.
  for (const auto& k : a.apps)
    if (k.Name == x.Name) return fail(std::string(i18n::Text("apps.nameTaken")));
  // Otherwise Location keeps its default; appTerminalSpec opens everything but "panel" in the
  // editor.
  if (f.inPanel->Config.Checked) x.Location = "panel";

  // The dialog's Save does the command's work, and needs what the command needs.
  if (!a.mayRun("apps.add")) return;
  // The entry is added to a copy, so a failed save leaves a.Settings as it was.
  config::Settings next = a.Settings;
  next.Applications.push_back(std::move(x));
  if (auto err = a.saveSettings(next))
    return fail(i18n::Format("apps.saveFailed", {{"error", err.message()}}));
  a.ApplySettings(next);
  // The dialog has to go before ShowApps runs, since that moves focus to the panel only when Root
  // has no overlay.
  a.DismissDialog();
  if (a.Apps) {
    // An old search text could hide the new entry, so the search is cleared first.
    a.Apps->SearchInput->SetText("");
    a.Apps->Filter("");
  }
  ShowApps(a);
}

}  // namespace

// Does nothing while another overlay is open. The openWith argument only sets the initial state of
// its checkbox; the user can still change it.
void showAddApp(App& a, bool openWith) {
  if (!a.Root || a.Root->HasOverlay()) return;
  auto f = std::make_shared<addAppForm>();
  f->name = input("");
  f->command = input(std::string(i18n::Text("apps.commandHint")));
  // The hint's own {file} is filled with the literal text {file}, so the user sees the placeholder
  // to type.
  f->args = input(i18n::Format("apps.argsHint", {{"file", "{file}"}}));
  f->cwd = input("{workspace}");
  f->icon = input(std::string(i18n::Text("apps.iconHint")));
  f->commandText = input(std::string(i18n::Text("apps.commandTextHint")));
  // Starts at 1, the same value parsePadding gives for an empty field.
  f->padding = input("", "1");
  f->inPanel = widgets::NewCheckboxWidget({std::string(i18n::Text("apps.inPanel")), false});
  f->keepOpen = widgets::NewCheckboxWidget({std::string(i18n::Text("apps.keepOpen")), true});
  f->openWith = widgets::NewCheckboxWidget({std::string(i18n::Text("apps.openWith")), openWith});
  f->error = widgets::NewLabelWidget({"", "", term::StyleDanger});
  auto content = widgets::NewVStackWidget(
      {row("apps.name", f->name), row("apps.command", f->command), row("apps.args", f->args),
       row("apps.cwd", f->cwd), row("apps.icon", f->icon), row("apps.commandText", f->commandText),
       row("apps.paddingX", f->padding), f->inPanel, f->keepOpen, f->openWith, f->error});
  App* ap = &a;
  auto dlg = widgets::NewDialogWidget(66, a.Borders);
  dlg->Title = std::string(i18n::Text("apps.add"));
  dlg->SetContent(content);
  // The callbacks hold a plain pointer to the App, which must outlive the dialog, and a shared
  // pointer to the form.
  dlg->Buttons = {{std::string(i18n::Text("general.cancelButton")), [ap] { ap->DismissDialog(); }},
                  {std::string(i18n::Text("general.add")), [ap, f] { addFromForm(*ap, *f); }}};
  dlg->OnDismiss = [ap] { ap->DismissDialog(); };
  dlg->Build();
  a.ShowDialog(ui::NewWidgetAdapter(dlg));
}

}  // namespace zuv::app
