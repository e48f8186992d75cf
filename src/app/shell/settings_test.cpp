/*
 * Checks how a settings record reaches the running window and how the settings file is read, saved
 * and opened. Most tests build an `Applied` window, change a copy of its current settings and pass
 * that to ApplySettings, then look at the widgets, the hooks called or the Output lines. Because
 * each application becomes the new current record, changes add up within a test and the order of
 * table rows matters. Icon mode and highlight time limit are set through free functions rather
 * than the window, so tests that change them put them back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/testing_shell_test.h"
#include "command/command.h"
#include "config/keys.h"
#include "highlight/highlighter.h"
#include "icons/icons.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/containers.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

// Binary mode keeps the bytes as they are for exact comparisons. A file that cannot be opened
// reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so a read
// that follows sees all the text.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Lists the ten characters in the order the border tests spell them: the two lines, the corners
// from top left to bottom right, then the top, bottom, left and right tees. The double set gives
// "═║╔╗╚╝╦╩╠╣".
std::u32string chars(const term::BorderSet& b) {
  return {b.Horizontal, b.Vertical, b.TopLeft, b.TopRight, b.BottomLeft, b.BottomRight,
          b.TopTee,     b.BottomTee, b.LeftTee, b.RightTee};
}

// The Output lines of one source, messages only.
std::vector<std::string> outputOf(const App& a, const std::string& source) {
  std::vector<std::string> out;
  for (const auto& l : a.Output->Lines)
    if (l.PluginName == source) out.push_back(l.Message);
  return out;
}

// A window over the sandbox's work folder with two commands bound to keys.
struct Applied {
  // Member order matters: the sandbox is made before the window, and both it and the registry,
  // which the app points to, are destroyed after the window.
  testing::Sandbox sb;
  command::Registry reg;
  std::unique_ptr<testing::Window> w;
  App* a = nullptr;

  explicit Applied(config::AppConfig cfg = {}) {
    w = std::make_unique<testing::Window>(std::vector<std::string>{}, std::move(cfg));
    w->Init();
    a = w->app.get();
    a->Reg = &reg;
    for (const char* id : {"file.save", "view.palette", "view.unbound"}) {
      command::Command c;
      c.ID = id;
      c.Title = id;
      reg.Register(c);
    }
    // One binding for each path through the relabelling: a single key, a two-step chord, an empty
    // key that yields no label, and a command the registry lacks.
    for (auto [key, id] : {std::pair{"ctrl+s", "file.save"}, {"ctrl+k p", "view.palette"}, {"", "view.unbound"},
                           {"ctrl+q", "not.registered"}})
      a->Keybindings.push_back(config::KeyBinding{key, id, {}});
    (void)config::ParseKeyBindings(a->Keybindings);
  }
  std::string shortcut(const std::string& id) { return reg.Get(id).first.Shortcut; }
  // Starts from the settings now in force, so earlier changes in the same test stay unless
  // `change` resets them.
  config::Settings with(const std::function<void(config::Settings&)>& change) {
    config::Settings s = a->Settings;
    change(s);
    return s;
  }
};

// Stands in for a terminal that is focused and running, so the root has a target for a
// send-next-key request. `armed` shows whether that request is still pending.
class KeyTerminal : public ui::TerminalKeyTarget {
 public:
  void SendKey(const tui::KeyEvent&) override {}
  bool SendNextKey() override { return armed; }
  void SetSendNextKey(bool on) override { armed = on; }
  bool TerminalFocused() override { return true; }
  bool TerminalRunning() override { return true; }
  bool armed = false;
};

// `drops` says whether pending keys must be gone after the change. "super" moves the mask from
// control to super and drops them; "same again" changes nothing and keeps them; "SUPER" is not
// recognized and falls back to control. "forwarding" leaves the mask alone, so its drop can come
// only from the forwarding check in applyShortcutModifier.
TEST(ApplySettings, ModifierChangeRelabelsAndDropsPendingKeys) {
  struct Case {
    std::string name;
    std::function<void(config::Settings&)> change;
    bool drops;
    uint16_t mask;
    std::string save, palette;
  } cases[] = {
      {"super", [](config::Settings& s) { s.Keyboard.ModifierKey = "super"; }, true, tui::ModMeta, "Super+S",
       "Super+K P"},
      {"same again", [](config::Settings&) {}, false, tui::ModMeta, "Super+S", "Super+K P"},
      {"capitals are not super", [](config::Settings& s) { s.Keyboard.ModifierKey = "SUPER"; }, true, tui::ModCtrl,
       "Ctrl+S", "Ctrl+K P"},
      {"both", [](config::Settings& s) { s.Keyboard.ModifierKey = "control+super"; }, true,
       tui::ModCtrl | tui::ModMeta, "Mod+S", "Mod+K P"},
      {"forwarding", [](config::Settings& s) { s.Terminal.ForwardShortcuts = !s.Terminal.ForwardShortcuts; }, true,
       tui::ModCtrl | tui::ModMeta, "Mod+S", "Mod+K P"},
  };
  // The cases run in order, once with a half-typed chord and once with a terminal
  // waiting for the next key.
  for (bool chord : {true, false}) {
    // A new window for each pass, so both passes walk through the same sequence of masks.
    Applied t;
    auto& root = *t.a->Root;
    ui::GlobalKeyBinding k{'K', tui::ModCtrl, 0, nullptr}, p{256, 0, U'p', nullptr};
    // Registers Ctrl+K followed by p, so that the first key alone leaves a chord half typed.
    root.AddChordKey({{k, p}, [] {}, false});
    auto term = std::make_shared<KeyTerminal>();
    for (const auto& c : cases) {
      const std::string what = c.name + (chord ? " (chord)" : " (send)");
      // "same again" leaves its chord or request pending; without this drop the next case would
      // start from that state.
      root.DropPendingKeys();
      if (chord) {
        // Ctrl+K as the current mask reads it.
        root.HandleEvent(*root.ControlModifiers & tui::ModCtrl ? widgets::testing::Key('K', "", tui::ModCtrl)
                                                               : widgets::testing::Char("k", tui::ModMeta));
        ASSERT_TRUE(root.ChordInProgress()) << what;
      } else {
        root.SendNextTerminalKey(term);
        ASSERT_TRUE(term->armed) << what;
      }
      t.a->ApplySettings(t.with(c.change));
      // Only the kind of pending input this pass set up is looked at: it must survive exactly when
      // the case does not drop.
      EXPECT_EQ(chord ? root.ChordInProgress() : term->armed, !c.drops) << what;
      EXPECT_EQ(*root.ControlModifiers, c.mask) << what;
      EXPECT_EQ(root.ForwardShortcuts, t.a->Settings.Terminal.ForwardShortcuts) << what;
      EXPECT_EQ(t.shortcut("file.save"), c.save) << what;
      EXPECT_EQ(t.shortcut("view.palette"), c.palette) << what;
      EXPECT_EQ(t.shortcut("view.unbound"), "") << what;
    }
  }
}

// Built with forwarding on, the first application that turns it off turns the root's
// flag off: the build leaves the record it used as the one applied.
TEST(ApplySettings, FirstApplicationComparesWithWhatTheBuildApplied) {
  config::AppConfig cfg;
  cfg.Settings.Terminal.ForwardShortcuts = true;
  cfg.Settings.Search.Debounce = 0;
  cfg.Settings.Editor.GitGutter = true;
  Applied t(cfg);
  ASSERT_TRUE(t.a->Root->ForwardShortcuts);
  std::vector<std::string> calls;
  t.a->settingsHooks.syncApps = [&] { calls.push_back("syncApps"); };
  t.a->hooks.RequestGitGutterForActiveFile = [&] { calls.push_back("gitGutter"); };
  t.a->DismissHover = [&] { calls.push_back("hover"); };
  // Applies the settings the build ended with. No value differs, so the hooks that act on a change
  // must stay silent.
  t.a->ApplySettings(t.a->Settings);
  // The message operand is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(calls.empty()) << calls.front();
  EXPECT_TRUE(t.a->Root->ForwardShortcuts);
  t.a->ApplySettings(t.with([](config::Settings& s) { s.Terminal.ForwardShortcuts = false; }));
  EXPECT_FALSE(t.a->Root->ForwardShortcuts);
}

TEST(ApplySettings, ValuesTakenFromTheRecord) {
  Applied t;
  struct Limit {
    int ms;
    std::chrono::milliseconds want;
  } limits[] = {{-5, std::chrono::milliseconds(100)}, {0, std::chrono::milliseconds(100)},
                {250, std::chrono::milliseconds(250)}};
  // Zero and negative limits both become 100 ms, while 250 is taken as given.
  for (const auto& l : limits) {
    t.a->ApplySettings(t.with([&](config::Settings& s) { s.Editor.HighlightTimeLimit = l.ms; }));
    EXPECT_EQ(highlight::tokenizeOptions().TimeLimit, l.want) << l.ms;
  }
  // The limit lives outside the window, so the last case's 250 ms would otherwise carry over into
  // later tests.
  highlight::SetTimeLimit(std::chrono::milliseconds(100));

  // The setting counts megabytes and the group holds bytes: 5 becomes 5 << 20 = 5,242,880. Absent
  // means 32 MB, and zero or a negative number gives 0.
  struct Wrap {
    std::optional<int> mb;
    int64_t want;
  } wraps[] = {{std::nullopt, int64_t{32} << 20}, {0, 0}, {-1, 0}, {5, int64_t{5} << 20}};
  for (const auto& w : wraps) {
    t.a->ApplySettings(t.with([&](config::Settings& s) {
      // The copied settings still hold the previous case's limit; resetting it makes the absent
      // case truly absent.
      s.Editor.LargeFiles.reset();
      if (w.mb) s.Editor.LargeFiles = config::LargeFileSettings{w.mb, std::nullopt};
    }));
    EXPECT_EQ(t.a->EditorGroup->WordWrapMaxBytes, w.want) << (w.mb ? *w.mb : -99);
  }

  // Several values at once, chosen to cover plain copies, names turned into enums, optional flags
  // set to false and the menu bar's visibility.
  t.a->ApplySettings(t.with([](config::Settings& s) {
    s.Editor.TabSize = 3;
    s.Editor.DiffMode = "unified";
    s.Editor.DiffContext = "full";
    s.Editor.PreviewTabs = false;
    s.Editor.AutoIndent = false;
    s.Editor.BracketPairColorization = true;
    s.Editor.MenuBar = false;
  }));
  auto& g = *t.a->EditorGroup;
  // The group's value and the open pane's value are separate copies, set by two functions, so both
  // are checked.
  EXPECT_EQ(g.TabSize, 3);
  EXPECT_EQ(g.Editor->TabSize, 3);
  EXPECT_EQ(g.DiffMode, ui::DiffMode::Unified);
  EXPECT_EQ(g.DiffContext, ui::DiffContextMode::Full);
  EXPECT_FALSE(g.PreviewTabs);
  EXPECT_FALSE(g.Editor->AutoIndent);
  EXPECT_TRUE(g.Editor->BracketPairColorization);
  EXPECT_EQ(t.a->RootBox->Children.size(), 2u) << "menu bar hidden";
}

// Keeps the last cursor shape the screen was given.
class ShapeScreen : public term::SimScreen {
 public:
  using SimScreen::SimScreen;
  // Records the shape instead of passing it on, so the test can read what TcellScreen asked for.
  void SetCursorStyle(tui::CursorShape shape) override { last = shape; }
  tui::CursorShape last = tui::CursorShape::Default;
};

TEST(ApplySettings, CursorShapeAndPointerShapes) {
  auto sim = std::make_shared<ShapeScreen>(std::make_shared<tui::EventQueue>(16));
  auto screen = term::TcellScreen::NewTcellScreenFrom(sim);
  // A bare app with only a screen: no root, registry, editor group or sidebar. Applying must skip
  // each missing part, so this also runs the null checks.
  App a;
  a.Screen = screen.get();
  // Style names are matched with their case: "block" is known, but "Block" is not and gets the
  // blinking bar, as the empty name does.
  struct Case {
    const char* style;
    tui::CursorShape want;
  } cases[] = {
      {"Block", tui::CursorShape::BlinkingBar},       {"", tui::CursorShape::BlinkingBar},
      {"steadyBar", tui::CursorShape::SteadyBar},     {"block", tui::CursorShape::BlinkingBlock},
      {"steadyBlock", tui::CursorShape::SteadyBlock}, {"blinkingUnderline", tui::CursorShape::BlinkingUnderline},
      {"steadyUnderline", tui::CursorShape::SteadyUnderline},
  };
  for (const auto& c : cases) {
    config::Settings s;
    s.Editor.CursorStyle = c.style;
    s.Appearance.PointerShapes = false;
    a.ApplySettings(s);
    EXPECT_EQ(sim->last, c.want) << c.style;
    EXPECT_FALSE(screen->PointerShapesEnabled());
  }
  config::Settings s;
  // The loop left pointer shapes off on the screen, so this shows that an absent value turns them
  // on again and does not merely keep the last state.
  s.Appearance.PointerShapes.reset();
  a.ApplySettings(s);
  EXPECT_TRUE(screen->PointerShapesEnabled()) << "absent means on";
}

TEST(ApplySettings, NewDisplayLanguageAsksForARestartOnce) {
  Applied t;
  const std::string msg = "Display language changes take effect after restarting zuv";
  // The counts are running totals. With English running, the first "de" gives one notice and the
  // second none; "en" is the running language, so it is silent; "fr-ca" gives the second. "not a
  // tag" normalizes to nothing, which differs from the running locale and gives the third.
  struct Step {
    const char* locale;
    size_t messages;
  } steps[] = {{"de", 1}, {"de", 1}, {"en", 1}, {"fr-ca", 2}, {"not a tag", 3}};
  for (const auto& st : steps) {
    t.a->ApplySettings(t.with([&](config::Settings& s) { s.Language.Locale = st.locale; }));
    auto notices = outputOf(*t.a, "notice");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), msg), static_cast<long>(st.messages)) << st.locale;
  }
}

// Each case once with the settings file of the configuration folder and once with a
// --config file: the same file is written, reloaded and opened.
TEST(SettingsFile, SaveReloadAndOpenUseOneFile) {
  // `path` is the file this round must use and `other` the one the opposite round uses; `other`
  // must never come into being, which would show a step picking the wrong file.
  for (bool named : {false, true}) {
    config::AppConfig cfg;
    if (named) cfg.SettingsFile = "x.json";
    Applied t(cfg);
    const std::string path = named ? t.sb.Work("x.json") : t.sb.dir.Join("config/settings.json");
    const std::string other = named ? t.sb.dir.Join("config/settings.json") : t.sb.Work("x.json");
    SCOPED_TRACE(path);

    // Opening creates the file as an empty object.
    t.a->OpenSettingsFile();
    EXPECT_EQ(readFile(path), "{}\n");
    EXPECT_EQ(t.a->EditorGroup->activeTab()->FilePath, path);
    EXPECT_FALSE(std::filesystem::exists(other));

    // A broken file is never overwritten, but the window takes the new values.
    writeFile(path, "{ broken");
    // Edited in place, as ToggleMenuBar does. SaveAndApplySettings applies before it tries to
    // write, so the group has 7 although the call returns false.
    t.a->Settings.Editor.TabSize = 7;
    EXPECT_FALSE(t.a->SaveAndApplySettings());
    EXPECT_EQ(readFile(path), "{ broken");
    EXPECT_EQ(t.a->EditorGroup->TabSize, 7);
    auto notices = outputOf(*t.a, "notice");
    ASSERT_FALSE(notices.empty());
    // rfind with position 0 can match only at the start, so a result of 0 means the notice begins
    // with this text.
    EXPECT_EQ(notices.back().rfind("Could not save settings: ", 0), 0u) << notices.back();
    EXPECT_TRUE(notices.back().ends_with(". Fix the file and reload settings.")) << notices.back();

    // Reloading it changes nothing.
    t.a->ReloadSettings();
    // ReloadSettings returns on a read error before applying, so the record applied earlier is
    // still the current one.
    EXPECT_EQ(t.a->appliedSettings.Editor.TabSize, 7);
    EXPECT_EQ(outputOf(*t.a, "notice").back().rfind("Could not load settings: " + path, 0), 0u);

    // A good file is applied and left as it is.
    const std::string good = "{\"editor\": {\"tabSize\": 3}}";
    writeFile(path, good);
    t.a->ReloadSettings();
    EXPECT_EQ(outputOf(*t.a, "notice").back(), "Settings reloaded");
    EXPECT_EQ(t.a->Settings.Editor.TabSize, 3);
    EXPECT_EQ(t.a->EditorGroup->TabSize, 3);
    // A reload only reads: the file keeps its exact text and is not written back with all the
    // defaults filled in.
    EXPECT_EQ(readFile(path), good);

    // What the file holds beside the settings survives a reload and a save.
    writeFile(path, "{\"mine\": [1, 2]}");
    t.a->ReloadSettings();
    t.a->Settings.Editor.TabSize = 5;
    EXPECT_TRUE(t.a->SaveAndApplySettings());
    EXPECT_NE(readFile(path).find("\"mine\""), std::string::npos);
    // Read from disk again, so this proves the value was written and not just applied to the
    // window.
    EXPECT_EQ(config::ReadSettingsFile(path).settings.Editor.TabSize, 5);
    EXPECT_FALSE(std::filesystem::exists(other));
  }
}

// Every target applying reaches, recorded with what the window held at that moment.
TEST(ApplySettings, StepsRunInOrder) {
  Applied t;
  App& a = *t.a;
  std::vector<std::string> calls;
  // The inner function copies `name`, because that parameter is gone once `rec` returns; `calls`
  // is captured by reference so that every hook adds to the same list.
  auto rec = [&](std::string name) { return [&calls, name] { calls.push_back(name); }; };
  a.settingsHooks.refreshPluginShortcutLabels = [&](uint16_t mask) {
    calls.push_back("pluginLabels mask=" + std::to_string(mask) + " save=" + t.shortcut("file.save"));
  };
  a.refreshSettingsShortcutLabels = rec("settingsView");
  // Records both the new settings and the group's value, which pins this call between the two:
  // `live=6` is already new while `group=4` is still old.
  a.settingsHooks.syncApps = [&] {
    calls.push_back("syncApps live=" + std::to_string(a.Settings.Editor.TabSize) +
                    " group=" + std::to_string(a.EditorGroup->TabSize));
  };
  a.DismissHover = rec("hover");
  a.hooks.RequestGitGutterForActiveFile = rec("gitGutter");
  a.settingsHooks.applyAppsPanelIcons = [&](const std::string& icons) { calls.push_back("appsIcons " + icons); };
  a.settingsHooks.panelChevrons = {[&](char32_t, char32_t) { calls.push_back("chevrons"); }};
  a.settingsHooks.ApplyPluginPanelIcons = rec("pluginTabs");
  // Includes the explorer's own state, which shows that the explorer took the new values before
  // the Changes panel was called.
  a.settingsHooks.applyChangesPanel = [&](const std::string& view, const std::string& icons) {
    calls.push_back("changes " + view + " " + icons + " explorer hidden=" + (a.Explorer->Settings.ShowHidden ? "1" : "0") +
                    " " + a.Explorer->Icons);
  };
  a.settingsHooks.applyOutlinePanel = [&](const std::string& icons) { calls.push_back("outline " + icons); };
  a.settingsHooks.applyLanguageSettings = [&](const config::Settings&) {
    calls.push_back(std::string("language borders=") + (a.Borders == term::DoubleBorderSet ? "double" : "other"));
  };

  // Changes something for every step that runs only on a difference, so each of them appears in
  // the list once.
  a.ApplySettings(t.with([](config::Settings& s) {
    s.Keyboard.ModifierKey = "super";
    s.Applications.emplace_back().Name = "top";
    s.Editor.TabSize = 6;
    s.Search.Debounce = 90;
    s.Appearance.Icons = "nerd-font";
    s.LSP.Hover = false;
    s.Editor.GitGutter = false;
    s.Explorer.ShowHidden = false;
    s.Git.FileView = "tree";
    s.Editor.BorderStyle = "double";
  }));
  // The first entry already reads "Super+S": the window's own commands are relabelled before the
  // hook for the plugins' bindings runs.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "pluginLabels mask=8 save=Super+S",
                       "settingsView",
                       "syncApps live=6 group=4",
                       "hover",
                       "gitGutter",
                       "appsIcons nerd-font",
                       "chevrons",
                       "pluginTabs",
                       "changes tree nerd-font explorer hidden=0 nerd-font",
                       "outline nerd-font",
                       "language borders=double",
                   }));

  // The same record again: nothing that acts on a change runs.
  calls.clear();
  // Labels, icons and panels are applied every time, so the list is not expected to be empty; only
  // the three entries bound to a change must be missing.
  a.ApplySettings(a.Settings);
  for (const auto& c : calls) {
    EXPECT_NE(c.rfind("syncApps", 0), 0u) << "on an unchanged record";
    EXPECT_NE(c, "hover") << "on an unchanged record";
    EXPECT_NE(c, "gitGutter") << "on an unchanged record";
  }
  // The icon mode is not part of the window; left at "nerd-font" it would reach the tests that
  // follow.
  icons::Configure("none", {});
}

TEST(ApplySettings, ThemeThatFailsToLoadKeepsTheLook) {
  Applied t;
  App& a = *t.a;
  // A set put in by hand, so frames rebuilt from any other source would be noticed.
  a.Borders = term::AsciiBorderSet;
  // Copies taken before the failed load, to compare the look with afterwards.
  const term::StyleMap styles = a.Screen->GetStyleMap();
  const auto palette = a.Palette.Fg;
  // Transparency changes along with the theme name, so the styles would differ if any were built
  // in spite of the failed load.
  a.ApplySettings(t.with([](config::Settings& s) {
    s.Theme = "no-such-theme";
    s.Editor.TransparentBackground = true;
  }));
  EXPECT_EQ(a.Screen->GetStyleMap(), styles);
  EXPECT_EQ(a.Palette.Fg, palette);
  EXPECT_EQ(a.Borders, term::AsciiBorderSet) << "\"default\" keeps the frames without a theme";
  // The missing theme name is still in the copied settings. A named border style needs no theme,
  // so it takes effect while the styles stay as they were.
  a.ApplySettings(t.with([](config::Settings& s) { s.Editor.BorderStyle = "double"; }));
  EXPECT_EQ(a.Borders, term::DoubleBorderSet);
  EXPECT_EQ(a.Screen->GetStyleMap(), styles);
}

TEST(ApplySettings, RejectedIconOverridesAreReportedOneLineEach) {
  Applied t;
  App& a = *t.a;
  // Two overrides are bad, one for its unknown name and one for a double-width character; the
  // other two are good. Good ones must apply even when others are refused, and must not be
  // reported.
  a.ApplySettings(t.with([](config::Settings& s) {
    s.Appearance.Overrides = {{"x", "a"}, {"close", "\u754c"}, {"chevron-right", ">"}, {"panel-search", "S"}};
    s.Sidebar.TabStyle = "icon";
  }));
  EXPECT_EQ(outputOf(a, "settings"), (std::vector<std::string>{
                                         "icon override \"close\" must be one single-width character, got \"\u754c\"",
                                         "unknown icon \"x\" in appearance.overrides",
                                     }));
  for (const auto& l : a.Output->Lines) {
    if (l.PluginName == "settings") {
      EXPECT_EQ(l.Level, "warn");
    }
  }
  EXPECT_EQ(a.EditorGroup->ChevronCollapsed, U'>');
  // The sidebar tab of the search panel shows the overridden icon alone.
  bool found = false;
  // `found` starts false, so a missing search tab fails the test just as a wrong label does.
  for (const auto& tab : a.Sidebar->Tabs->Config.Items) {
    if (tab.ID == "search") found = tab.Label == "S";
  }
  EXPECT_TRUE(found);
  icons::Configure("none", {});
}

// The bold set is passed as the theme's for every named style, so all results but "bold" itself
// show that a named style wins over the theme. The style is written straight into `Settings`,
// where applyBorderStyle reads it.
TEST(ApplyBorderStyle, StylesGiveTheirCharacters) {
  Applied t;
  App& a = *t.a;
  struct Case {
    std::string style;
    std::u32string want;
  } cases[] = {
      {"rounded", U"─│╭╮╰╯┬┴├┤"}, {"sharp", U"─│┌┐└┘┬┴├┤"}, {"double", U"═║╔╗╚╝╦╩╠╣"},
      {"bold", U"━┃┏┓┗┛┳┻┣┫"},    {"ascii", U"-|++++++++"},  {"none", U"          "},
  };
  for (const auto& c : cases) {
    a.Borders = term::SingleBorderSet;
    a.Settings.Editor.BorderStyle = c.style;
    a.applyBorderStyle(term::BoldBorderSet);
    EXPECT_EQ(chars(a.Borders), c.want) << c.style;
  }
  // Covers the cases without a usable named style. "zigzag" is unknown, so the current frames stay
  // even though a theme set is given. "default", "theme" and the empty style take the given set,
  // and then the theme name is not looked at. With no set given, the named theme is loaded:
  // "default-dark" yields rounded frames, while an empty or missing theme keeps the current ones.
  struct Kept {
    std::string style, theme;
    std::optional<term::BorderSet> given;
    term::BorderSet want;
  } kept[] = {
      {"zigzag", "default-dark", term::BoldBorderSet, term::AsciiBorderSet},
      {"default", "", std::nullopt, term::AsciiBorderSet},
      {"default", "no-such-theme", std::nullopt, term::AsciiBorderSet},
      {"", "", term::BoldBorderSet, term::BoldBorderSet},
      {"theme", "no-such-theme", term::DoubleBorderSet, term::DoubleBorderSet},
      {"default", "default-dark", std::nullopt, term::RoundedBorderSet},
  };
  for (const auto& k : kept) {
    // Starts each case from ASCII, so a result of ASCII means that the frames were kept.
    a.Borders = term::AsciiBorderSet;
    a.Settings.Editor.BorderStyle = k.style;
    a.Settings.Theme = k.theme;
    a.applyBorderStyle(k.given);
    EXPECT_EQ(a.Borders, k.want) << k.style << "/" << k.theme;
  }
}

TEST(ApplyBorderStyle, EveryFramedWidgetDrawsTheNewSet) {
  Applied t;
  App& a = *t.a;
  // The sidebar and the bottom panel must be visible, or their frames would not be drawn and the
  // search of the screen text would not cover them.
  a.showSidebar();
  a.ContentSplit->ShowBottom = true;
  a.ApplySettings(t.with([](config::Settings& s) { s.Editor.BorderStyle = "double"; }));
  EXPECT_EQ(*a.SplitPanel->Borders, term::DoubleBorderSet);
  EXPECT_EQ(*a.ContentSplit->Borders, term::DoubleBorderSet);
  EXPECT_EQ(*a.Sidebar->Borders, term::DoubleBorderSet);
  EXPECT_EQ(*a.BottomPanel->Borders, term::DoubleBorderSet);
  EXPECT_EQ(a.EditorGroup->Borders, term::DoubleBorderSet);
  // Lets the loop work through its queue before the screen is read, so the text reflects the new
  // settings.
  t.w->RunQueued();
  const std::string screen = t.w->Screen();
  // A widget still holding an older copy of the borders would leave one of these characters
  // somewhere on the screen.
  for (const char* single : {"─", "│", "┬", "┴", "├", "┤", "╭", "╮"})
    EXPECT_EQ(screen.find(single), std::string::npos) << single << "\n" << screen;
  // Without these two checks an empty screen would also pass, since it contains no single lines
  // either.
  EXPECT_NE(screen.find("═"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║"), std::string::npos) << screen;
}

}  // namespace
}  // namespace zuv::app
