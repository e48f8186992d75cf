/*
 * Exercises the application commands, the sidebar page and the add dialog against a whole window
 * in a sandbox folder. AppsWindow installs the apps, feeds changed settings through ApplySettings
 * and reads back the rows, notifications and output lines. Launch tests start real sh processes,
 * so a POSIX shell must be on the path. Form reaches into the topmost dialog and presses its
 * button by calling the handler directly.
 */
#include "app/commands/apps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/commands/apps_panel.h"
#include "app/shell/testing_shell_test.h"
#include "base/testing/testing.h"
#include "command/command.h"
#include "config/settings.h"
#include "terminal/terminal.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/panels/output_widget.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

// Padding and location stay unset, which the code under test treats as padding 1 and a terminal in
// the editor area.
config::Application appNamed(std::string name, std::string command = "sh",
                             std::vector<std::string> args = {}) {
  config::Application a;
  a.Name = std::move(name);
  a.Command = std::move(command);
  a.Args = std::move(args);
  return a;
}

// A whole window with the apps installed; the settings file is the sandbox's.
struct AppsWindow {
  // Members are destroyed in reverse order, so the window goes before the registry its app points
  // to and before the sandbox folder.
  testing::Sandbox sb;
  command::Registry reg;
  std::unique_ptr<testing::Window> w;
  // Borrowed from w, and valid only as long as the window lives.
  App* a = nullptr;
  std::vector<std::string> menus;  // commands of the rows the last menu offered

  explicit AppsWindow(std::vector<config::Application> apps = {}, std::vector<std::string> args = {}) {
    config::AppConfig cfg;
    cfg.Settings.Applications = std::move(apps);
    w = std::make_unique<testing::Window>(std::move(args), std::move(cfg));
    w->Init();
    a = w->app.get();
    // The registry must be in place before installApps, whose first synchronisation already
    // registers the commands.
    a->Reg = &reg;
    // Records the offered commands instead of opening a menu. The lambda captures this, so the
    // fixture must stay where it was built.
    installApps(*a, [this](App&, const std::vector<ui::ContextMenuItem>& rows, int64_t, int64_t) {
      menus.clear();
      for (const auto& r : rows) menus.push_back(r.Command);
    });
  }
  // Runs before the members are destroyed, while the app still exists, so programs such as "sleep
  // 30" do not keep their terminals open past the test.
  ~AppsWindow() { a->closeEveryTerminal(); }
  std::vector<std::string> output(const std::string& source) {
    std::vector<std::string> out;
    for (const auto& l : a->Output->Lines)
      if (l.PluginName == source) out.push_back(l.Message);
    return out;
  }
  // Names the children by pointer identity. The search field and divider match nothing and are
  // left out, so the result describes just the changing tail.
  std::vector<std::string> panelChildren() {
    std::vector<std::string> out;
    for (const auto& c : a->Apps->content->Children) {
      if (c == a->Apps->Tree) out.push_back("tree");
      if (c == a->Apps->emptyLabel) out.push_back("empty");
      if (c == a->Apps->addButton) out.push_back("button");
    }
    return out;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& n : a->Apps->Tree->FlatList()) out.push_back(n->ID);
    return out;
  }
  void apply(std::vector<config::Application> apps) {
    // Starting from a copy of the current settings means the application list is the one thing
    // that differs.
    config::Settings s = a->Settings;
    s.Applications = std::move(apps);
    a->ApplySettings(s);
  }
  std::string note() const { return a->Status.Notification; }
  // Waits for the program of a terminal to end.
  bool waitExited(const std::string& id) {
    // Polls up to 500 times, 10 ms apart, so it gives up after roughly five seconds. An unknown ID
    // also waits that long before returning false.
    for (int i = 0; i < 500; ++i) {
      auto* t = a->terminalByID(id);
      if (t && t->Term && t->Term->Exited()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// " Edit" is trimmed to "Edit", so the second entry counts as a duplicate and the first one's "vi"
// wins. The empty name and the blank command each add one line of the same text, hence the count
// of 2.
TEST(Apps, ValidationKeepsTheFirstOfANameAndSkipsIncompleteEntries) {
  AppsWindow t({appNamed(" Edit", "vi"), appNamed("Edit", "nano"), appNamed("", "x"), appNamed("Y", "  ")});
  ASSERT_EQ(t.a->apps.size(), 1u);
  EXPECT_EQ(t.a->apps[0].Name, "Edit");
  EXPECT_EQ(t.a->apps[0].Command, "vi");
  auto lines = t.output("settings");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Apps: skipped a second app named \"Edit\""), lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Apps: skipped an entry without a name or a command"), 2);
}

TEST(Apps, FilterAndThePanelsRows) {
  auto editor = appNamed("Editor", "vi");
  auto files = appNamed("Files", "sed");
  // The query becomes "ed", which occurs in "editor" but not in "files".
  auto got = filterApps({editor, files}, " ED ");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "Editor");

  // Without apps both the shown list and the stored list are empty, which brings up the label and
  // the button together.
  AppsWindow none;
  EXPECT_EQ(none.panelChildren(), (std::vector<std::string>{"empty", "button"}));
  AppsWindow two({editor, files});
  EXPECT_EQ(two.panelChildren(), (std::vector<std::string>{"tree"}));
  EXPECT_EQ(two.rows(), (std::vector<std::string>{"Editor", "Files"}));
  two.a->Apps->Filter("zzz");
  EXPECT_EQ(two.panelChildren(), (std::vector<std::string>{"empty"})) << "configured apps hide the button";
  EXPECT_TRUE(two.a->Sidebar->HasPanel("apps"));
}

// The file value "/w/{dir}" itself contains a placeholder. In "{file}:{dir}" the inserted "{dir}"
// must survive while the written one becomes "/w", giving "/w/{dir}:/w". In "{{workspace}}" the
// inner part is replaced and the outer braces stay, giving "{/ws}".
TEST(Apps, TerminalSpecFillsPlaceholdersOnce) {
  struct Case {
    const char* what;
    config::Application app;
    std::string file;
    std::vector<std::string> args;
    bool inEditor;
    int64_t padding;
  } cases[] = {
      {"no file drops the argument needing one", appNamed("A", "p", {"-x", "{file}"}), "", {"-x"}, true, 1},
      {"inserted text is not scanned again",
       appNamed("A", "p", {"{file}:{dir}", "{{workspace}}"}),
       "/w/{dir}",
       {"/w/{dir}:/w", "{/ws}"},
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto spec = appTerminalSpec(c.app, c.file, "/w", "/ws");
    EXPECT_EQ(spec.Args, c.args);
    EXPECT_EQ(spec.InEditor, c.inEditor);
    EXPECT_EQ(spec.PaddingX, c.padding);
    EXPECT_EQ(spec.Label, "A");
  }
  auto loc = appNamed("A");
  // Only the exact lower-case "panel" selects the panel; "Panel" and an empty string both fall
  // back to the editor area.
  for (auto [where, inEditor] : {std::pair{"Panel", true}, {"panel", false}, {"", true}}) {
    loc.Location = where;
    EXPECT_EQ(appTerminalSpec(loc, "", "", "").InEditor, inEditor) << where;
  }
  // An explicit 0 stays 0 and must not be mistaken for an absent value, which gives 1.
  for (auto [pad, want] : {std::pair{-3, 0}, {0, 0}, {4, 4}}) {
    loc.PaddingX = pad;
    EXPECT_EQ(appPadding(loc), want);
  }
  // The placeholder counts anywhere inside an argument, as in "a{file}", while "{dir}" alone does
  // not make an app need a file.
  EXPECT_TRUE(appUsesFile(appNamed("A", "p", {"-x", "a{file}"})));
  EXPECT_FALSE(appUsesFile(appNamed("A", "p", {"{dir}"})));
}

// The title uses the trimmed CommandText, "Browse", but the command ID keeps the app's name. Only
// Files sets OpenWith, so only it gets an openWith command.
TEST(Apps, CommandsKeepTheirShortcutAcrossSynchronisation) {
  auto files = appNamed("Files");
  files.CommandText = "  Browse  ";
  files.OpenWith = true;
  AppsWindow t({files, appNamed("Edit")});
  auto [run, found] = t.reg.Get("apps.run:Files");
  ASSERT_TRUE(found);
  EXPECT_EQ(run.Title, "App: Browse");
  EXPECT_FALSE(run.Hidden);
  EXPECT_TRUE(t.reg.Get("apps.remove:Files").first.Hidden);
  EXPECT_TRUE(t.reg.Get("apps.openWith:Files").first.Hidden);
  EXPECT_FALSE(t.reg.Get("apps.openWith:Edit").second);
  // The shortcut lives in the registry, not in the app entry. Synchronisation must carry it over
  // for Files while dropping the command of Edit, which is no longer listed.
  t.reg.SetShortcut("apps.run:Files", "Ctrl+1");
  t.apply({files});
  EXPECT_EQ(t.reg.Get("apps.run:Files").first.Shortcut, "Ctrl+1");
  EXPECT_FALSE(t.reg.Get("apps.run:Edit").second);

  auto menu = appsOpenWithMenu(*t.a);
  // Three rows: the one app with OpenWith, a separator and the row that adds another.
  ASSERT_EQ(menu.Submenu.size(), 3u);
  EXPECT_EQ(menu.Submenu[0].Command, "apps.openWith:Files");
  EXPECT_TRUE(menu.Submenu[1].IsSep);
  EXPECT_EQ(menu.Submenu[2].Command, "apps.addOpenWith");

  t.a->Apps->OnRowMenu("Files", 3, 4);
  EXPECT_EQ(t.menus, (std::vector<std::string>{"apps.remove:Files"}));
}

TEST(Apps, LaunchReusesARunningTerminalPerFileAndFillsThePlaces) {
  AppsWindow t;
  // The inner folder lies within the outer one and both become workspace folders, so a file below
  // inner belongs to two candidates for {workspace}.
  const std::string outer = t.sb.Work(), inner = t.sb.Work("sub");
  std::filesystem::create_directories(inner);
  ASSERT_FALSE(t.a->addWorkspaceFolders({outer, inner}));
  // With "sh -c", the argument after the script becomes $0. The app therefore uses a file without
  // changing what the script does.
  auto viewer = appNamed("Viewer", "sh", {"-c", "sleep 30", "{file}"});
  auto quick = appNamed("Quick", "sh", {"-c", "exit 0", "{file}"});
  // waitExited needs to find the terminal after its program has ended, so this one must not close
  // by itself.
  quick.KeepOpen = true;
  auto where = appNamed("Where", "sh", {"-c", "sleep 30"});
  where.Cwd = "{workspace}";
  auto dir = appNamed("Dir", "sh", {"-c", "sleep 30"});
  dir.Cwd = "{dir}";
  // A command of "{file}" is not blank in the settings and passes validation, but it becomes empty
  // when launched without a file.
  auto blank = appNamed("Blank", "{file}");
  t.apply({viewer, quick, where, dir, blank});
  const std::string a = t.sb.Write("sub/a.txt", "a"), b = t.sb.Write("b.txt", "b");

  // Terminals are remembered by app name and file. Two launches with the same pair share one
  // terminal, and the same app with another file opens a second.
  launchApp(*t.a, "Viewer", a, true);
  launchApp(*t.a, "Viewer", a, true);
  EXPECT_EQ(t.a->EditorTerminals.size(), 1u) << "the running terminal is focused";
  launchApp(*t.a, "Viewer", b, true);
  EXPECT_EQ(t.a->EditorTerminals.size(), 2u);

  launchApp(*t.a, "Quick", a, true);
  const std::string first = t.a->appTerminals.at({"Quick", a});
  ASSERT_TRUE(t.waitExited(first));
  launchApp(*t.a, "Quick", a, true);
  EXPECT_NE(t.a->appTerminals.at({"Quick", a}), first) << "an exited program gets a new terminal";

  // Launched without a file, the entry is keyed by an empty path, yet the path passed in still
  // decides {workspace}. Of the two folders containing it, the inner one wins.
  launchApp(*t.a, "Where", a, false);
  EXPECT_EQ(t.a->terminalByID(t.a->appTerminals.at({"Where", ""}))->Widget->WorkDir, inner);
  // The path need not exist: for "nothere.txt" the working folder is the folder that would contain
  // it.
  launchApp(*t.a, "Dir", t.sb.Work("nothere.txt"), false);
  EXPECT_EQ(t.a->terminalByID(t.a->appTerminals.at({"Dir", ""}))->Widget->WorkDir, t.sb.Work());

  const size_t before = t.a->EditorTerminals.size();
  // The command is checked again after the placeholders are filled, so the launch ends in a
  // notification and the terminal count stays the same.
  launchApp(*t.a, "Blank", "", false);
  EXPECT_EQ(t.note(), "Apps: skipped an entry without a name or a command");
  EXPECT_EQ(t.a->EditorTerminals.size(), before);
}

// The app needs {file}, so with no source for a path the launch must stop at the notification,
// before opening a terminal.
TEST(Apps, ExplorerLaunchWithoutAFile) {
  AppsWindow t({appNamed("Viewer", "sh", {"-c", "sleep 30", "{file}"})});
  // Nothing under the menu and no row selected.
  t.a->ExplorerContextNode = nullptr;
  t.a->Explorer->Tree->SetItems({});
  ExplorerOpenWith(*t.a, "Viewer");
  EXPECT_EQ(t.note(), "No file selected");
  EXPECT_TRUE(t.a->EditorTerminals.empty());
}

TEST(Apps, PaddingFollowsTheSettingsAndRemovalKeepsTheTerminal) {
  auto edit = appNamed("Edit", "sh", {"-c", "sleep 30"});
  AppsWindow t({edit});
  LaunchApp(*t.a, "Edit");
  ASSERT_EQ(t.a->EditorTerminals.size(), 1u);
  auto& term = t.a->EditorTerminals[0];
  // The terminal is already running when the setting changes. The negative value is raised to 0
  // and must reach both the widget and its tab.
  edit.PaddingX = -3;
  t.apply({edit});
  EXPECT_EQ(term.Widget->PaddingX, 0);
  EXPECT_EQ(term.Tab->PaddingX, 0);

  // A settings file that cannot be written changes nothing.
  t.a->settingsFile = t.sb.Work("no-such-folder/settings.json");
  RemoveApp(*t.a, "Edit");
  // Finding the text at position 0 checks only the prefix, since the rest is the system's error
  // text and may vary.
  EXPECT_EQ(t.note().rfind("Could not remove Edit: ", 0), 0u) << t.note();
  EXPECT_EQ(t.a->apps.size(), 1u);

  t.a->settingsFile = t.sb.Work("settings.json");
  // Removal forgets the link between app and terminal in appTerminals, but the running terminal
  // itself stays open.
  RemoveApp(*t.a, "Edit");
  EXPECT_EQ(t.note(), "Removed app Edit");
  EXPECT_TRUE(t.a->apps.empty());
  EXPECT_EQ(t.a->EditorTerminals.size(), 1u);
  EXPECT_TRUE(t.a->appTerminals.empty());
  const std::string saved = zuv::testing::ReadFile(t.sb.Work("settings.json"));
  EXPECT_FALSE(saved.empty());
  // Searches the whole file, so any other setting containing "Edit" in this spelling would also
  // fail the test.
  EXPECT_EQ(saved.find("Edit"), std::string::npos) << saved;
}

// The add-application dialog's fields by their order in the form.
struct Form {
  std::shared_ptr<widgets::DialogWidget> dlg;
  std::vector<std::shared_ptr<widgets::InputWidget>> inputs;
  std::vector<std::shared_ptr<widgets::CheckboxWidget>> boxes;
  std::shared_ptr<widgets::LabelWidget> error;

  // Leaves dlg null when the top overlay is not a widget adapter, so tests assert dlg before
  // touching the fields. Inputs and checkboxes are collected in stack order, and the tests address
  // them by index.
  explicit Form(App& a) {
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(a.Root->TopOverlayWidget());
    if (!ad) return;
    dlg = std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner());
    auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(dlg->Content);
    for (const auto& c : stack->Children) {
      // Each input sits in a row as the second child, after its caption.
      if (auto h = std::dynamic_pointer_cast<widgets::HStackWidget>(c))
        inputs.push_back(std::dynamic_pointer_cast<widgets::InputWidget>(h->Children[1]));
      if (auto b = std::dynamic_pointer_cast<widgets::CheckboxWidget>(c)) boxes.push_back(b);
      // The last label directly in the stack wins and is taken as the error line.
      if (auto l = std::dynamic_pointer_cast<widgets::LabelWidget>(c)) error = l;
    }
  }
  // name, command, args, cwd, icon, palette text, padding
  void fill(const std::vector<std::string>& texts) {
    // Texts beyond the end of a short list leave the remaining fields as the dialog set them. More
    // than seven texts would run past the inputs.
    for (size_t i = 0; i < texts.size(); ++i) inputs[i]->SetText(texts[i]);
  }
  // Depends on the button order: index 1 must remain the one that adds the app.
  void add() { dlg->Buttons[1].Handler(); }
};

TEST(AddAppDialog, ValidatesEachField) {
  AppsWindow t({appNamed("Edit")});
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::string error;
  } cases[] = {
      {"no command", {"X", " "}, "Enter a name and command"},
      {"negative padding",
       {"X", "sh", "", "", "", "", "-1"},
       "Side padding must be zero or a positive integer"},
      {"fraction", {"X", "sh", "", "", "", "", "1.5"}, "Side padding must be zero or a positive integer"},
      {"word", {"X", "sh", "", "", "", "", "abc"}, "Side padding must be zero or a positive integer"},
      {"null args", {"X", "sh", "null", "", "", "", "1"}, "Arguments must be a JSON array of strings"},
      {"string args", {"X", "sh", "\"a\"", "", "", "", "1"}, "Arguments must be a JSON array of strings"},
      {"number in args",
       {"X", "sh", "[\"a\", 1]", "", "", "", "1"},
       "Arguments must be a JSON array of strings"},
      {"taken", {" Edit ", "sh", "", "", "", "", "1"}, "An app with this name already exists"},
  };
  // Every case opens its own dialog, so nothing typed carries over. Valid JSON is not enough for
  // the arguments: null, a bare string and an array holding a number are each refused. " Edit " is
  // trimmed before the comparison and so collides with the existing "Edit".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AddApp(*t.a);
    Form f(*t.a);
    ASSERT_NE(f.dlg, nullptr);
    ASSERT_EQ(f.inputs.size(), 7u);
    ASSERT_EQ(f.boxes.size(), 3u);
    f.fill(c.fields);
    f.add();
    EXPECT_EQ(f.error->Config.Text, c.error);
    EXPECT_EQ(f.inputs[0]->Text(), c.fields[0]) << "the fields stay as typed";
    // AddApp does nothing while an overlay is open, so the dialog must go before the next case.
    t.a->DismissDialog();
  }
  // None of the refused entries may have reached the settings.
  EXPECT_EQ(t.a->Settings.Applications.size(), 1u);

  // Not over another dialog.
  t.a->ShowInputDialog("Q", "", "", nullptr);
  AddApp(*t.a);
  EXPECT_EQ(t.a->Root->Overlays.size(), 1u);
}

TEST(AddAppDialog, SavesTheEntryAppliesItAndClearsTheSearch) {
  AppsWindow t({appNamed("Other")});
  t.a->settingsFile = t.sb.Work("settings.json");
  // "zzz" hides the one configured app. Saving must clear this search, or the row check below
  // would find neither "Other" nor "edit".
  t.a->Apps->SearchInput->SetText("zzz");
  t.a->Apps->Filter("zzz");
  AddApp(*t.a);
  Form f(*t.a);
  ASSERT_NE(f.dlg, nullptr);
  // The third checkbox is the open-with choice, unticked from AddApp and ticked from
  // AddOpenWithApp further down.
  EXPECT_FALSE(f.boxes[2]->Config.Checked);
  // The name is trimmed on saving, but the folder keeps its spaces, since they can be part of a
  // real path.
  f.fill({"  edit  ", "sh", "", "  /tmp x  ", "", "", "0"});
  f.boxes[0]->Config.Checked = true;
  f.add();
  EXPECT_TRUE(t.a->Root->Overlays.empty());
  ASSERT_EQ(t.a->Settings.Applications.size(), 2u);
  const auto& got = t.a->Settings.Applications[1];
  EXPECT_EQ(got.Name, "edit");
  EXPECT_EQ(got.Cwd, "  /tmp x  ");
  EXPECT_EQ(got.PaddingX, 0);
  EXPECT_EQ(got.Location, "panel");
  EXPECT_TRUE(got.Args.empty());
  EXPECT_TRUE(got.KeepOpen);
  EXPECT_EQ(t.rows(), (std::vector<std::string>{"Other", "edit"}));
  EXPECT_EQ(t.a->Sidebar->ActivePanel, "apps");
  const std::string saved = zuv::testing::ReadFile(t.sb.Work("settings.json"));
  // Zero has to be written out, because a missing padding would load as 1. Empty arguments are
  // left out of the file instead.
  EXPECT_NE(saved.find("\"padding_x\": 0"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\"args\""), std::string::npos) << saved;

  // A failed save keeps the dialog and what was typed.
  t.a->settingsFile = t.sb.Work("no-such-folder/settings.json");
  AddOpenWithApp(*t.a);
  Form g(*t.a);
  ASSERT_NE(g.dlg, nullptr);
  EXPECT_TRUE(g.boxes[2]->Config.Checked);
  // A JSON array of strings and a blank padding both pass validation, so the attempt gets as far
  // as writing the file.
  g.fill({"Third", "sh", "[\"{file}\"]", "", "", "", ""});
  g.add();
  EXPECT_EQ(g.error->Config.Text.rfind("Could not save app: ", 0), 0u) << g.error->Config.Text;
  EXPECT_EQ(t.a->Root->Overlays.size(), 1u);
  EXPECT_EQ(g.inputs[0]->Text(), "Third");
  // The count of 2 shows that the entry is not kept in the running settings when the file could
  // not be written.
  EXPECT_EQ(t.a->Settings.Applications.size(), 2u);
}

}  // namespace
}  // namespace zuv::app
