/*
 * Drives the palette and the pickers through a window without a terminal, partly by key events and
 * partly by calling the dialog handlers directly. The fixture points the configuration folder at a
 * temporary one, so saved settings, theme files and key bindings can be read back from disk. Most
 * checks come in pairs: what changed on screen or in the tab, and whether anything was saved. The
 * configuration folder and the token theme are shared by the whole process, so they are put back
 * for the tests that follow.
 */
#include "app/commands/palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands/palette_commands.h"
#include "app/commands/testing_commands_test.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/settings.h"
#include "highlight/token_theme.h"
#include "term/tcell_screen.h"
#include "ui/panels/selectdialog_widget.h"
#include "widgets/containers.h"
#include "widgets/select.h"
#include "widgets/tabs.h"

namespace zuv::app {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;

// A window with the palette's commands, its settings and themes in a temporary folder.
struct PaletteWindow {
  testing::EditorWindow w;
  base::TempDir dir{"zuv-palette"};
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string settingsPath = dir.Join("settings.json");
  PaletteWindow() {
    // Set before the commands are registered, so that whatever they look up in the configuration
    // folder is found in the temporary one.
    config::SetConfigDirOverride(dir.path());
    w.app.settingsFile = settingsPath;
    registerPaletteCommands(w.app);
  }
  // The body of a destructor runs before the members go, so the override is changed while the
  // temporary folder still exists.
  ~PaletteWindow() { config::SetConfigDirOverride(""); }

  // Null when the top overlay is another kind of widget, so a test that asserts the result also
  // proves that it is the palette.
  std::shared_ptr<ui::SelectDialogWidget> palette() {
    return std::dynamic_pointer_cast<ui::SelectDialogWidget>(w.app.Root->TopOverlayWidget());
  }
  // A failed read gives an empty string, which the tests take to mean that nothing was saved.
  std::string settingsText() { return base::ReadRegularFile(settingsPath).value_or(""); }
};

TEST(Palette, KeysOpenItInItsThreeModes) {
  PaletteWindow p;
  // The last argument hides the command. The palette must match the registry's list in size and
  // must not contain this id.
  p.w.reg.Register({"hidden.one", "A Hidden Command", "", {}, [] {}, true});
  p.w.key(Key(tui::KeyCtrl_('P'), "", tui::ModCtrl));
  auto pal = p.palette();
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->Input->Text(), ">");
  EXPECT_EQ(pal->Items.size(), p.w.reg.List().size());
  for (const auto& it : pal->Items) EXPECT_NE(it.ID, "hidden.one");
  EXPECT_EQ(p.w.app.Root->Focused, pal);

  // Under a modal overlay nothing opens.
  size_t overlays = p.w.dialogs();
  // Called directly and not by key, so it is the guard inside the function that is tested, not the
  // window's key handling.
  OpenCommandPalette(p.w.app);
  EXPECT_EQ(p.w.dialogs(), overlays);

  p.w.key(Key(tui::KeyEsc));
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(p.w.app.Root->Focused, p.w.app.EditorGroup);

  // Two key events make up one chord; the palette is expected only after the second.
  p.w.key(Key(tui::KeyCtrl_('K'), "", tui::ModCtrl));
  p.w.key(Char("p"));
  ASSERT_TRUE(p.palette());
  EXPECT_EQ(p.palette()->Input->Text(), "");
  EXPECT_EQ(p.palette()->mode, ui::paletteFiles);
  p.w.key(Key(tui::KeyEsc));

  p.w.key(Key(tui::KeyCtrl_('G'), "", tui::ModCtrl));
  ASSERT_TRUE(p.palette());
  EXPECT_EQ(p.palette()->Input->Text(), ":");
}

TEST(Palette, QuickOpenPreparationAndOpeningAFile) {
  PaletteWindow p;
  int prepared = 0;
  // The hook runs before the query is set and the overlay is shown, so the file request it
  // installs is in place when the palette needs its files.
  p.w.app.prepareQuickOpen = [&](const std::shared_ptr<ui::SelectDialogWidget>& pal) {
    ++prepared;
    // The closure is stored in the palette itself; holding a shared pointer there would make a
    // cycle and keep the palette alive for good.
    std::weak_ptr<ui::SelectDialogWidget> weak = pal;
    pal->OnRequestFiles = [weak] {
      if (auto s = weak.lock()) s->SetFiles({{"b.txt", "/w/b.txt"}});
    };
  };
  OpenCommandPalette(p.w.app, true);
  EXPECT_EQ(prepared, 1);
  auto pal = p.palette();
  ASSERT_TRUE(pal);
  ASSERT_EQ(pal->Items.size(), 1u);
  std::string opened;
  p.w.group().OnError = [&](const std::string& m) { opened = m; };
  pal->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(p.w.app.Root->Focused, p.w.app.EditorGroup);
}

TEST(Palette, GoToLineMovesTheCursorAndFocusesTheEditor) {
  PaletteWindow p;
  p.w.tab("a.txt", "1\n2\n3\n4\n5\n");
  OpenCommandPalette(p.w.app, false, ":4");
  p.w.key(Key(tui::KeyEnter));
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(p.w.group().ActiveCursor()->Line, 3);
  EXPECT_EQ(p.w.app.Root->Focused, p.w.app.EditorGroup);
}

TEST(Palette, SendNextKeyGoesBackToTheWidgetThatHadTheFocus) {
  PaletteWindow p;
  // The palette remembers the previous focus only weakly; this shared pointer keeps the widget
  // alive, so that the focus can go back to it.
  auto terminal = std::make_shared<widgets::testing::Leaf>();
  widgets::WidgetPtr focusedWhenRun;
  // Both commands record the focus at the moment they run, which is what tells them apart: only
  // the first id is on the list that returns focus.
  for (const char* id : {"terminal.sendNextKey", "editor.other"})
    p.w.reg.Register({id, id, "", {}, [&] { focusedWhenRun = p.w.app.Root->Focused; }, false});
  p.w.app.Root->SetFocus(terminal);

  OpenCommandPalette(p.w.app);
  // The temporary pointer from palette() lives to the end of the statement, so the handler
  // outlasts the dismissal it performs itself.
  p.palette()->OnExecute("terminal.sendNextKey");
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(focusedWhenRun, terminal);

  // Other commands run wherever dismissing the palette put the focus.
  p.w.app.Root->SetFocus(terminal);
  OpenCommandPalette(p.w.app);
  p.palette()->OnExecute("editor.other");
  EXPECT_EQ(focusedWhenRun, p.w.app.EditorGroup);
}

// Compares field by field, so a field added to the palette has to be added here too, or the
// restore check will not notice it.
bool samePalette(const ui::TerminalColorPalette& a, const ui::TerminalColorPalette& b) {
  return a.Fg == b.Fg && a.Bg == b.Bg && a.SelectionBg == b.SelectionBg && a.SelectionStyle == b.SelectionStyle &&
         a.ANSI == b.ANSI && a.Color256 == b.Color256;
}

TEST(Palette, ThemePickerPreviewsRestoresAndSaves) {
  PaletteWindow p;
  // Without a screen the picker skips the cell styles, so a headless one gives the test a style
  // map to compare. The app gets only a plain pointer; the local variable keeps the screen alive.
  auto screen = term::NewHeadlessScreen(80, 25);
  p.w.app.Screen = screen.screen.get();
  const term::StyleMap before = p.w.app.Screen->GetStyleMap();
  const auto tokensBefore = highlight::CurrentTokenTheme();
  const ui::TerminalColorPalette paletteBefore = p.w.app.Palette;
  // A theme file that does not decode.
  std::filesystem::create_directories(p.dir.Join("themes"));
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // picker lists the themes.
  std::ofstream(p.dir.Join("themes/broken.json")) << "{ not json";

  ShowThemePicker(p.w.app);
  auto sel = p.w.select();
  ASSERT_TRUE(sel);
  EXPECT_EQ(p.w.dialog()->Title, "Select Theme");
  auto names = p.w.selectLabels();
  ASSERT_GE(names.size(), 3u);
  ASSERT_NE(std::find(names.begin(), names.end(), "broken"), names.end());

  // Each move previews its theme.
  term::StyleMap last = before;
  // Each name is checked against the look before it: light against the starting look, then dark
  // against light.
  for (const char* name : {"default-light", "default-dark"}) {
    auto cb = sel->Config.OnChange;
    cb(name);
    EXPECT_NE(p.w.app.Screen->GetStyleMap(), last) << name;
    last = p.w.app.Screen->GetStyleMap();
  }
  auto onChange = sel->Config.OnChange;
  // A theme that fails to load changes nothing, so the look of the last good preview stays.
  onChange("broken");
  EXPECT_EQ(p.w.app.Screen->GetStyleMap(), last);

  // Escape puts back exactly what was there.
  auto dismiss = sel->Config.OnDismiss;
  dismiss();
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(p.w.app.Screen->GetStyleMap(), before);
  // This compares pointers: the very same token theme object must be back, not just an equal one.
  EXPECT_EQ(highlight::CurrentTokenTheme(), tokensBefore);
  EXPECT_TRUE(samePalette(p.w.app.Palette, paletteBefore));

  // Choosing a theme that cannot be loaded saves nothing.
  ShowThemePicker(p.w.app);
  // The handler is copied out first, because running it closes the dialog that holds it.
  auto choose = p.w.select()->Config.OnSelect;
  choose("broken");
  EXPECT_EQ(p.w.dialogs(), 0u);
  // The handler returns before it reaches the settings, so the file was never written and reads as
  // empty.
  EXPECT_EQ(p.settingsText(), "");

  ShowThemePicker(p.w.app);
  choose = p.w.select()->Config.OnSelect;
  choose("default-light");
  EXPECT_EQ(p.w.dialogs(), 0u);
  EXPECT_EQ(config::ReadSettingsFile(p.settingsPath).settings.Theme, "default-light");
  EXPECT_NE(p.w.app.Screen->GetStyleMap(), before);
  // The token theme is shared by the process, so the chosen one would otherwise leak into later
  // tests.
  highlight::SetTokenTheme(tokensBefore);
}

TEST(Palette, LineEndingMarksTheDocumentModified) {
  PaletteWindow p;
  auto& t = p.w.tab("a.txt", "x\n");
  // Cleared so that picking LF for a file already using LF shows that the choice alone sets the
  // flag.
  t.Buf->Dirty = false;
  ShowEolPicker(p.w.app);
  EXPECT_EQ(p.w.dialog()->Title, "Line Ending");
  EXPECT_EQ(p.w.selectLabels(), (std::vector<std::string>{"LF", "CRLF"}));
  auto choose = p.w.select()->Config.OnSelect;
  choose("lf");
  EXPECT_TRUE(t.Buf->Dirty);
  EXPECT_EQ(t.Buf->LineEnding, "\n");
  ShowEolPicker(p.w.app);
  choose = p.w.select()->Config.OnSelect;
  choose("crlf");
  EXPECT_EQ(t.Buf->LineEnding, "\r\n");
}

TEST(Palette, LanguagePickerMarksTheCurrentChoice) {
  PaletteWindow p;
  // A content tab (an image, a diff) has no language to pick: nothing opens.
  auto& text = p.w.tab("a.txt", "x\n");
  text.Content = std::make_shared<widgets::testing::Leaf>();
  ShowLanguagePicker(p.w.app);
  EXPECT_EQ(p.w.dialogs(), 0u);
  text.Content = nullptr;

  ShowLanguagePicker(p.w.app);
  auto labels = p.w.selectLabels();
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "Auto Detect (current)");
  EXPECT_EQ(labels[1], "Plain Text");
  // With an overlay open, it does not open a second time.
  ShowLanguagePicker(p.w.app);
  EXPECT_EQ(p.w.dialogs(), 1u);

  int synced = 0;
  // Counts calls to check that one choice updates the status segment exactly once.
  p.w.app.hooks.SyncLanguageSegment = [&] { ++synced; };
  auto choose = p.w.select()->Config.OnSelect;
  choose("plaintext");
  EXPECT_EQ(p.w.group().ActiveLanguageSelection(), "plaintext");
  EXPECT_EQ(synced, 1);
  ShowLanguagePicker(p.w.app);
  labels = p.w.selectLabels();
  EXPECT_EQ(labels[0], "Auto Detect");
  EXPECT_EQ(labels[1], "Plain Text (current)");
}

// Chooses tabs or spaces and a size in the open indentation dialog and applies.
void applyIndentation(PaletteWindow& p, const std::string& kind, const std::string& size) {
  auto d = p.w.dialog();
  ASSERT_TRUE(d);
  auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content);
  ASSERT_TRUE(stack);
  std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[0])->SetActive(kind);
  std::dynamic_pointer_cast<widgets::TabsWidget>(stack->Children[1])->SetActive(size);
  p.w.press("Apply");
}

TEST(Palette, IndentationPickersAndWhatTheySave) {
  PaletteWindow p;
  p.w.tab("a.txt", "x\n");
  ShowIndentPicker(p.w.app);
  EXPECT_EQ(p.w.dialog()->Title, "File Indentation");
  // Only the active tab changes here; the settings text must still be empty afterwards.
  applyIndentation(p, "tabs", "8");
  EXPECT_EQ(p.w.group().activeTab()->TabSize, 8);
  EXPECT_TRUE(p.w.group().activeTab()->UseTabs);
  EXPECT_EQ(p.settingsText(), "");

  // The settings variant has to reach three places: the active tab, the group's own defaults and
  // the saved file.
  ShowIndentSettings(p.w.app);
  EXPECT_EQ(p.w.dialog()->Title, "Editor Indentation");
  applyIndentation(p, "spaces", "2");
  EXPECT_EQ(p.w.group().activeTab()->TabSize, 2);
  EXPECT_FALSE(p.w.group().activeTab()->UseTabs);
  EXPECT_EQ(p.w.group().TabSize, 2);
  EXPECT_TRUE(p.w.group().InsertSpaces);
  std::string saved = p.settingsText();
  EXPECT_NE(saved.find("\"tabSize\": 2"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"insertSpaces\": true"), std::string::npos) << saved;
}

TEST(Palette, StatusSegmentsOpenTheirPickers) {
  PaletteWindow p;
  p.w.tab("a.txt", "x\n");
  for (const char* id : {"eol", "indent"}) {
    const view::StatusSegment* seg = p.w.app.Status.Segment(id);
    ASSERT_TRUE(seg && seg->OnClick) << id;
    auto click = seg->OnClick;
    click();
    ASSERT_TRUE(p.w.dialog()) << id;
    // Closed in each round, so that the next segment has to open a dialog of its own to pass.
    p.w.app.DismissDialog();
  }
}

TEST(Palette, KeybindingsFileIsCreatedAndOpened) {
  PaletteWindow p;
  p.w.run("keybindings.open");
  EXPECT_EQ(base::ReadRegularFile(p.dir.Join("keybindings.json")).value_or(""), "{}\n");
  EXPECT_EQ(p.w.group().ActiveFilePath(), p.dir.Join("keybindings.json"));
  // An existing file is left as it is.
  std::ofstream(p.dir.Join("keybindings.json")) << "{\"a\": \"b\"}";
  p.w.run("keybindings.open");
  EXPECT_EQ(base::ReadRegularFile(p.dir.Join("keybindings.json")).value_or(""), "{\"a\": \"b\"}");
}

}  // namespace
}  // namespace zuv::app
