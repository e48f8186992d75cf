/*
 * Builds the table behind the settings form as plain data: small row builders fill a settingField,
 * and settingsCategories strings the rows into seven ordered categories. Most settings are named
 * twice in their row, by a path of member pointers that yields the typed getter and setter and by
 * a dotted key held as text. The accessors keep no record of their own; whoever uses a row passes
 * in the Settings to read or change. Row labels are translated while the table is built, whereas
 * choice lists are functions that run when called. Three of those lists read the App, which
 * therefore has to outlive the table.
 */
#include "app/commands/settings_table.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "app/commands/style_pickers.h"
#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "config/settings.h"
#include "config/theme.h"
#include "i18n/i18n.h"

namespace zuv::app {

namespace {

using S = config::Settings;
using config::AppearanceSettings;
using config::AutoClosingSettings;
using config::AutocompleteSettings;
using config::EditorSettings;
using config::ExplorerSettings;
using config::GitSettings;
using config::KeyboardSettings;
using config::LanguageSettings;
using config::MarkdownSettings;
using config::PluginSettings;
using config::QuickOpenSettings;
using config::SearchSettings;
using config::SidebarSettings;
using config::TerminalSettings;
using config::WelcomeSettings;

// The member a chain of member pointers leads to; a key without a member does not compile.
template <auto... Path>
auto& at(S& s) {
  // The left fold starts at the record and applies one pointer after another: &S::Editor,
  // &EditorSettings::AutoClosing, &AutoClosingSettings::Brackets leads to
  // s.Editor.AutoClosing.Brackets, while &S::DebugMode alone leads to s.DebugMode. Each pointer
  // must belong to the type the previous step yields. The result refers into s, so assigning to it
  // changes the record.
  return (s.*....*Path);
}
// Chosen when the record is const, as it is in the getters below, so a getter cannot write through
// the reference it gets back.
template <auto... Path>
const auto& at(const S& s) {
  return (s.*....*Path);
}

// Fills the part that all kinds of row share and leaves Options, Command and the accessors empty
// for the calling builder to add. An accessor left empty throws std::bad_function_call when
// called, so code that walks the table has to look at Kind first.
settingField row(const char* labelKey, settingKind kind, const char* key, bool restart) {
  settingField f;
  // The text is stored, not looked up again later, so a table built before a language change keeps
  // its old labels until it is built anew.
  f.Label = i18n::TextString(labelKey);
  f.LabelKey = labelKey;
  f.Kind = kind;
  f.Key = key;
  f.Restart = restart;
  return f;
}

// A heading owns no rows. It covers those that follow it up to the next heading, so moving a row
// past a heading moves it to another group.
settingField heading(const char* labelKey) { return row(labelKey, settingHeading, "", false); }

// The path is a template argument, so the lambdas need no captures and each path gets accessors of
// its own. Two rows may therefore carry the same label and still reach different members. The
// member has to be a plain bool here: a std::optional<bool> does not convert to bool implicitly,
// so using this builder for one fails to compile.
template <auto... Path>
settingField boolRow(const char* labelKey, const char* key, bool restart = false) {
  settingField f = row(labelKey, settingBool, key, restart);
  f.GetBool = [](const S& s) { return at<Path...>(s); };
  f.SetBool = [](S& s, bool v) { at<Path...>(s) = v; };
  return f;
}

// Absent reads as on; the setter always stores a value.
template <auto... Path>
settingField optionalRow(const char* labelKey, const char* key, bool restart = false) {
  settingField f = row(labelKey, settingBool, key, restart);
  f.GetBool = [](const S& s) { return at<Path...>(s).value_or(true); };
  // Switching on a flag that was absent stores an explicit true. It reads back the same as before,
  // but the record now differs from one in which the flag was never set.
  f.SetBool = [](S& s, bool v) { at<Path...>(s) = std::optional<bool>(v); };
  return f;
}

// Mind the argument order: min comes before restart, so a lone true in third place would be taken
// as a minimum of 1 and leave the restart mark off. Rows that need a restart have to spell out
// both, as the scrollback row does with 1, true.
template <auto... Path>
settingField intRow(const char* labelKey, const char* key, int64_t min = 0, bool restart = false) {
  // The call to at yields a reference, and numeric_limits and the cast in the setter need the bare
  // number type behind it. Taking T from the member keeps the limit right if the member's type
  // changes.
  settingField f = row(labelKey, settingInt, key, restart);
  using T = std::remove_cvref_t<decltype(at<Path...>(std::declval<S&>()))>;
  f.Min = min;
  // The upper limit is what the member's own type can hold. For an int of 32 bits this is
  // 2147483647, well below the int64_t that the form passes around.
  f.Max = std::numeric_limits<T>::max();
  f.GetInt = [](const S& s) { return static_cast<int64_t>(at<Path...>(s)); };
  // Narrows without looking at the range, so the value must already have been checked against Min
  // and Max. Once it lies within them the cast keeps the number as it is.
  f.SetInt = [](S& s, int64_t v) { at<Path...>(s) = static_cast<T>(v); };
  return f;
}

// For free text: the getter hands out a copy of the string, so later changes to the record do not
// show in a value already fetched, and the setter stores what it is given unchanged.
template <auto... Path>
settingField textRow(const char* labelKey, const char* key, bool restart = false) {
  settingField f = row(labelKey, settingText, key, restart);
  f.GetString = [](const S& s) { return at<Path...>(s); };
  f.SetString = [](S& s, const std::string& v) { at<Path...>(s) = v; };
  return f;
}

// Uses the same string accessors as a text row; what sets it apart is the list of choices. The
// setter does not compare the value with that list, so callers should pass the ID of an item, not
// its translated label.
template <auto... Path>
settingField enumRow(const char* labelKey, const char* key, settingOptions options, bool restart = false) {
  settingField f = row(labelKey, settingEnum, key, restart);
  // The parameter is already this row's own copy, so it can be moved. The caller's list, such as
  // the selection list shared by several rows, stays usable.
  f.Options = std::move(options);
  f.GetString = [](const S& s) { return at<Path...>(s); };
  f.SetString = [](S& s, const std::string& v) { at<Path...>(s) = v; };
  return f;
}

// Names a command instead of a setting. With no key and no accessors, there is nothing in Settings
// to read or write through this row.
settingField shortcutRow(const char* labelKey, const char* command) {
  settingField f = row(labelKey, settingShortcut, "", false);
  f.Command = command;
  return f;
}

// Edits one entry of the icon override map, which no member pointer can name, so the accessors
// look it up by name. Both chevron rows carry the key appearance.overrides, which means that Key
// does not identify a row uniquely.
settingField chevronRow(const char* labelKey, const char* entry) {
  settingField f = row(labelKey, settingText, "appearance.overrides", false);
  // An owned string for the lambdas to copy: they live as long as the row, and capturing the bare
  // pointer would tie them to the caller's text.
  std::string name = entry;
  f.GetString = [name](const S& s) {
    // Looks up with find because the record is const and reading must not create an entry. A
    // missing override reads as an empty string, the same value that removes one when set, so
    // writing back what was read leaves the map's contents alone.
    auto it = s.Appearance.Overrides.find(name);
    return it == s.Appearance.Overrides.end() ? std::string() : it->second;
  };
  f.SetString = [name](S& s, const std::string& v) { setIconOverride(s, name, v); };
  return f;
}

// Built by hand because two things differ from enumRow: the choices depend on the language packs
// in the record, and an empty locale is shown as en. Only reading maps the empty value; choosing
// en stores the text en, not an empty string.
settingField localeRow() {
  settingField f = row("settings.displayLanguage", settingEnum, "language.locale", true);
  f.Options = [](const S& s) { return languageItems(s); };
  f.GetString = [](const S& s) { return s.Language.Locale.empty() ? std::string("en") : s.Language.Locale; };
  f.SetString = [](S& s, const std::string& v) { s.Language.Locale = v; };
  return f;
}

// Pairs each stored ID with a message key and translates the key on the spot. The lists built from
// it are made afresh at each call, so their labels follow the language in force then, unlike the
// row labels.
std::vector<widgets::SelectItem> items(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<widgets::SelectItem> out;
  for (const auto& [id, key] : rows) out.push_back({id, i18n::TextString(key)});
  return out;
}

}  // namespace

// Fits a builder that takes no arguments to the settingOptions signature. Nothing is cached: the
// builder runs each time the list is requested, so whatever it reads is read at that moment.
settingOptions fixedOptions(std::function<std::vector<widgets::SelectItem>()> build) {
  return [build = std::move(build)](const S&) { return build(); };
}

// Works on a copy and replaces the stored map in one step at the end, so an exception while
// editing leaves the record as it was. With chevron-right and folder present, setting
// chevron-right to an empty string leaves just folder, and setting it to > keeps both.
void setIconOverride(config::Settings& s, const std::string& name, const std::string& value) {
  config::StringTable copy = s.Appearance.Overrides;
  // An empty value is never stored as an entry. Erasing a name that is not in the map does
  // nothing, so clearing an override twice is harmless.
  if (value.empty()) {
    copy.erase(name);
  } else {
    copy[name] = value;
  }
  s.Appearance.Overrides = std::move(copy);
}

// The first string of each pair is what the setter stores and the second is only a message key for
// display. Changing an ID would leave records that hold the old one without a matching choice;
// changing a label has no such effect.
std::vector<widgets::SelectItem> keyboardModifierItems() {
  return items({{"control", "settings.modifierControl"},
                {"control+super", "settings.modifierControlSuper"},
                {"super", "settings.modifierSuper"}});
}
std::vector<widgets::SelectItem> gitFileViewItems() {
  return items({{"tree", "settings.tree"}, {"list", "settings.list"}});
}
std::vector<widgets::SelectItem> iconModeItems() {
  return items({{"nerd-font", "settings.nerdFont"}, {"none", "settings.none"}});
}
std::vector<widgets::SelectItem> sidebarTabStyleItems() {
  return items(
      {{"label", "settings.label"}, {"label-icon", "settings.labelIcon"}, {"icon", "settings.icon"}});
}
std::vector<widgets::SelectItem> scrollbarGlyphItems() {
  return items({{"blocks", "settings.blocks"}, {"legacy", "settings.legacyComputing"}});
}
std::vector<widgets::SelectItem> themeItems() {
  std::vector<widgets::SelectItem> out{{"", i18n::TextString("settings.default")}};
  // A theme's name serves as both ID and label, so it is shown as it is, without translation.
  for (const auto& name : config::ListThemes()) out.push_back({name, name});
  return out;
}
std::vector<widgets::SelectItem> cursorStyleItems() {
  // The blinking and the steady form of a shape are separate choices, so one string in the record
  // holds both properties.
  return items({{"", "settings.default"},
                {"bar", "settings.barBlinking"},
                {"steadyBar", "settings.barSteady"},
                {"block", "settings.blockBlinking"},
                {"steadyBlock", "settings.blockSteady"},
                {"underline", "settings.underlineBlinking"},
                {"steadyUnderline", "settings.underlineSteady"}});
}

// The order of categories and rows here is the order in the result, and a test compares it line by
// line with a fixture, so adding, moving or renaming a row means updating that fixture and its
// counts. The string key is not derived from the member path, and the compiler checks only the
// path. The two can differ in spelling, as with terminal.padding_x and PaddingX, so each key has
// to be kept in step by hand.
std::vector<settingsCategory> settingsCategories(const App& app) {
  // The style lists copy this pointer and follow it whenever they run, possibly long after this
  // function has returned. The App must neither move nor be destroyed while the table is in use.
  const App* a = &app;
  // One list serves the plugin, editor and terminal rows. Each row gets its own copy of the
  // function and its own member to write, so only the choices are shared, never the chosen value.
  auto selection = fixedOptions([a] { return selectionStyleItems(*a); });
  auto gutter = fixedOptions([a] { return gutterStyleItems(*a); });
  auto border = fixedOptions([a] { return borderStyleItems(*a); });

  std::vector<settingsCategory> out;
  // A category decides where a row is shown, not where it is stored. The row for terminal
  // shortcuts stands under the keyboard heading here but writes s.Terminal.ForwardShortcuts. The
  // restart mark is set row by row: reuseWindow, plugins.enabled and debugMode have it, as does
  // the locale row through its builder.
  out.push_back(
      {i18n::TextString("settings.general"),
       {
           heading("settings.startup"),
           localeRow(),
           optionalRow<&S::Language, &LanguageSettings::AutoUpdate>("settings.autoUpdateLanguagePacks",
                                                                    "language.autoUpdate"),
           boolRow<&S::ReuseWindow>("settings.reuseRunningEditor", "reuseWindow", true),
           boolRow<&S::Welcome, &WelcomeSettings::ShowOnHome>("settings.welcomePageInHomeFolder",
                                                              "welcome.showOnHome"),
           optionalRow<&S::Welcome, &WelcomeSettings::RecentFolders>("settings.recentFolderHistory",
                                                                     "welcome.recentFolders"),
           heading("settings.keyboard"),
           enumRow<&S::Keyboard, &KeyboardSettings::ModifierKey>(
               "settings.shortcutModifier", "keyboard.modifierKey", fixedOptions(keyboardModifierItems)),
           boolRow<&S::Terminal, &TerminalSettings::ForwardShortcuts>("settings.forwardTerminalShortcuts",
                                                                      "terminal.forwardShortcuts"),
           shortcutRow("settings.sendNextTerminalKey", "terminal.sendNextKey"),
           heading("settings.plugins"),
           optionalRow<&S::Plugins, &PluginSettings::Enabled>("settings.enablePlugins", "plugins.enabled",
                                                              true),
           enumRow<&S::Plugins, &PluginSettings::SelectionStyle>("settings.selectionStyle",
                                                                 "plugins.selectionStyle", selection),
           heading("settings.debugging"),
           boolRow<&S::DebugMode>("settings.debugMode", "debugMode", true),
       }});
  // Whether a flag uses boolRow or optionalRow follows from its member's type, and a mix-up does
  // not compile, since a plain bool has no value_or. Tab size passes a minimum of 1, so 0 lies out
  // of range; the other number rows of this category accept 0. The completion rows write to
  // s.Autocomplete, not s.Editor.
  out.push_back(
      {i18n::TextString("settings.editor"),
       {
           heading("settings.indentation"),
           intRow<&S::Editor, &EditorSettings::TabSize>("settings.tabSize", "editor.tabSize", 1),
           boolRow<&S::Editor, &EditorSettings::InsertSpaces>("settings.insertSpaces", "editor.insertSpaces"),
           optionalRow<&S::Editor, &EditorSettings::AutoIndent>("settings.autoIndent", "editor.autoIndent"),
           optionalRow<&S::Editor, &EditorSettings::AutoDedent>("settings.autoDedent", "editor.autoDedent"),
           optionalRow<&S::Editor, &EditorSettings::PreviewTabs>("settings.previewTabs",
                                                                 "editor.previewTabs"),
           heading("settings.autoClosing"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::Brackets>(
               "settings.autoCloseBrackets", "editor.autoClosing.brackets"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::Quotes>(
               "settings.autoCloseQuotes", "editor.autoClosing.quotes"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::SkipClosing>(
               "settings.skipGeneratedClosers", "editor.autoClosing.skipClosing"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::DeletePairs>(
               "settings.deleteEmptyGeneratedPairs", "editor.autoClosing.deletePairs"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::InStrings>(
               "settings.autoCloseInsideStrings", "editor.autoClosing.inStrings"),
           boolRow<&S::Editor, &EditorSettings::AutoClosing, &AutoClosingSettings::PlainText>(
               "settings.autoCloseInPlainText", "editor.autoClosing.plainText"),
           heading("settings.display"),
           boolRow<&S::Editor, &EditorSettings::WordWrap>("settings.wordWrap", "editor.wordWrap"),
           intRow<&S::Editor, &EditorSettings::WordWrapColumn>("settings.wrapColumn0PaneWidth",
                                                               "editor.wordWrapColumn"),
           enumRow<&S::Editor, &EditorSettings::WordWrapBreak>(
               "settings.wordWrapBreak", "editor.wordWrapBreak", fixedOptions(wordWrapBreakItems)),
           intRow<&S::Editor, &EditorSettings::ScrollLines>("settings.scrollLines", "editor.scrollLines"),
           boolRow<&S::Editor, &EditorSettings::LineNumbers>("settings.lineNumbers", "editor.lineNumbers"),
           boolRow<&S::Editor, &EditorSettings::IndentGuides>("settings.indentGuides", "editor.indentGuides"),
           optionalRow<&S::Editor, &EditorSettings::ShowTrailingNewline>("settings.showTrailingNewline",
                                                                         "editor.showTrailingNewline"),
           heading("settings.onSave"),
           boolRow<&S::Editor, &EditorSettings::FormatOnSave>("settings.formatOnSave", "editor.formatOnSave"),
           boolRow<&S::Editor, &EditorSettings::InsertFinalNewline>("settings.insertFinalNewline",
                                                                    "editor.insertFinalNewline"),
           boolRow<&S::Editor, &EditorSettings::TrimTrailingWhitespace>("settings.trimTrailingWhitespace",
                                                                        "editor.trimTrailingWhitespace"),
           heading("settings.onQuit"),
           boolRow<&S::Editor, &EditorSettings::SaveAllOnQuit>("settings.showSaveAllQuitButton",
                                                               "editor.saveAllOnQuit"),
           boolRow<&S::Editor, &EditorSettings::SaveAllOnQuitExceptUnnamed>(
               "settings.exceptWithUnnamedBuffers", "editor.saveAllOnQuitExceptUnnamed"),
           heading("settings.completion"),
           boolRow<&S::Autocomplete, &AutocompleteSettings::Enabled>("settings.enableCompletion",
                                                                     "autocomplete.enabled"),
           boolRow<&S::Autocomplete, &AutocompleteSettings::AutoSuggest>("settings.suggestAsYouType",
                                                                         "autocomplete.autoSuggest"),
           boolRow<&S::Autocomplete, &AutocompleteSettings::SignatureHelp>("settings.signatureHelp",
                                                                           "autocomplete.signatureHelp"),
           intRow<&S::Autocomplete, &AutocompleteSettings::Debounce>("settings.debounceMs",
                                                                     "autocomplete.debounce"),
           heading("settings.behavior"),
           boolRow<&S::Editor, &EditorSettings::FocusOnOpen>("settings.focusEditorOnOpen",
                                                             "editor.focusOnOpen"),
       }});
  // The heading and the first row share the message key settings.theme, so a search by label has
  // to skip headings to find the setting. Many rows here belong to s.Editor even though they are
  // shown under appearance; s.Theme is a direct member of the record and needs a path of one step.
  out.push_back(
      {i18n::TextString("settings.appearance"),
       {
           heading("settings.theme"),
           enumRow<&S::Theme>("settings.theme", "theme", fixedOptions(themeItems)),
           boolRow<&S::Editor, &EditorSettings::TransparentBackground>("settings.transparentBackground",
                                                                       "editor.transparentBackground"),
           heading("settings.window"),
           optionalRow<&S::Editor, &EditorSettings::MenuBar>("settings.menuBar", "editor.menuBar"),
           optionalRow<&S::Appearance, &AppearanceSettings::PointerShapes>("settings.pointerShapes",
                                                                           "appearance.pointerShapes"),
           enumRow<&S::Editor, &EditorSettings::BorderStyle>("settings.borderStyle", "editor.borderStyle",
                                                             border),
           heading("settings.code"),
           optionalRow<&S::Editor, &EditorSettings::SyntaxHighlight>("settings.syntaxHighlight",
                                                                     "editor.syntaxHighlight", true),
           boolRow<&S::Editor, &EditorSettings::BracketPairColorization>("settings.bracketPairColors",
                                                                         "editor.bracketPairColorization"),
           enumRow<&S::Editor, &EditorSettings::CursorStyle>("settings.cursorStyle", "editor.cursorStyle",
                                                             fixedOptions(cursorStyleItems)),
           enumRow<&S::Editor, &EditorSettings::SelectionStyle>("settings.selectionStyle",
                                                                "editor.selectionStyle", selection),
           enumRow<&S::Editor, &EditorSettings::GutterStyle>("settings.gutterStyle", "editor.gutterStyle",
                                                             gutter),
           optionalRow<&S::Editor, &EditorSettings::GitGutter>("settings.gitGutter", "editor.gitGutter"),
           optionalRow<&S::Editor, &EditorSettings::ScrollbarGitMarks>("settings.scrollbarGitMarks",
                                                                       "editor.scrollbarGitMarks"),
           enumRow<&S::Appearance, &AppearanceSettings::ScrollbarGlyphs>(
               "settings.scrollbarGlyphs", "appearance.scrollbarGlyphs", fixedOptions(scrollbarGlyphItems)),
           heading("settings.markdown"),
           intRow<&S::Markdown, &MarkdownSettings::WrapWidth>("settings.wrapWidth", "markdown.wrapWidth", 1),
       }});
  // The labels for hidden and ignored files return in the sidebar category, where they stand for
  // the quick open settings. A label is therefore only meaningful together with its category.
  out.push_back(
      {i18n::TextString("settings.explorer"),
       {
           heading("settings.files"),
           boolRow<&S::Explorer, &ExplorerSettings::UseTrash>("settings.useTrash", "explorer.useTrash"),
           boolRow<&S::Explorer, &ExplorerSettings::ShowHidden>("settings.hiddenFiles",
                                                                "explorer.showHidden"),
           boolRow<&S::Explorer, &ExplorerSettings::ShowGitIgnored>("settings.gitIgnoredFiles",
                                                                    "explorer.showGitIgnored"),
           boolRow<&S::Explorer, &ExplorerSettings::AutoReveal>("settings.revealActiveFile",
                                                                "explorer.autoReveal"),
           boolRow<&S::Explorer, &ExplorerSettings::CompactFolders>("settings.compactFolders",
                                                                    "explorer.compactFolders"),
           heading("settings.appearance"),
           boolRow<&S::Explorer, &ExplorerSettings::GitStatusColors>("settings.gitStatusColors",
                                                                     "explorer.gitStatusColors"),
           boolRow<&S::Explorer, &ExplorerSettings::DimStagedGitColors>("settings.dimStagedColors",
                                                                        "explorer.dimStagedGitColors"),
       }});
  // The debounce row repeats a label from the editor category but sets s.Search.Debounce,
  // independent of the completion delay. The two chevron rows differ only in the entry name they
  // pass, which decides the part of the shared override map each one edits.
  out.push_back({i18n::TextString("settings.sidebar"),
                 {
                     heading("settings.look"),
                     enumRow<&S::Sidebar, &SidebarSettings::TabStyle>("settings.tabStyle", "sidebar.tabStyle",
                                                                      fixedOptions(sidebarTabStyleItems)),
                     enumRow<&S::Appearance, &AppearanceSettings::Icons>("settings.icons", "appearance.icons",
                                                                         fixedOptions(iconModeItems)),
                     chevronRow("settings.chevronCollapsed", "chevron-right"),
                     chevronRow("settings.chevronExpanded", "chevron-down"),
                     heading("settings.sourceControl"),
                     enumRow<&S::Git, &GitSettings::FileView>("settings.fileView", "git.fileView",
                                                              fixedOptions(gitFileViewItems)),
                     heading("settings.quickOpen"),
                     boolRow<&S::QuickOpen, &QuickOpenSettings::ShowHidden>("settings.hiddenFiles",
                                                                            "quickOpen.showHidden"),
                     boolRow<&S::QuickOpen, &QuickOpenSettings::ShowGitIgnored>("settings.gitIgnoredFiles",
                                                                                "quickOpen.showGitIgnored"),
                     heading("settings.search"),
                     intRow<&S::Search, &SearchSettings::Debounce>("settings.debounceMs", "search.debounce"),
                 }});
  // This category and the next have no headings, so code that walks the rows cannot count on one
  // coming first. Scrollback starts at 1, while the padding may be 0.
  out.push_back(
      {i18n::TextString("settings.terminal"),
       {
           intRow<&S::Terminal, &TerminalSettings::PaddingX>("settings.horizontalPadding",
                                                             "terminal.padding_x"),
           boolRow<&S::Terminal, &TerminalSettings::CtrlVPastes>("settings.ctrlVPastes",
                                                                 "terminal.ctrlVPastes"),
           textRow<&S::Terminal, &TerminalSettings::Shell>("settings.shell", "terminal.shell", true),
           boolRow<&S::Terminal, &TerminalSettings::ShellIntegration>("settings.shellIntegration",
                                                                      "terminal.shellIntegration"),
           intRow<&S::Terminal, &TerminalSettings::Scrollback>("settings.scrollback", "terminal.scrollback",
                                                               1, true),
           enumRow<&S::Terminal, &TerminalSettings::SelectionStyle>("settings.selectionStyle",
                                                                    "terminal.selectionStyle", selection),
       }});
  // All rows here are stored in s.Editor, beside the ordinary editor settings. The key
  // editor.diffEmphasizeCollapsedRows goes with the member DiffCollapsedEmphasis, another pair
  // whose names do not match word for word.
  out.push_back(
      {i18n::TextString("settings.diff"),
       {
           enumRow<&S::Editor, &EditorSettings::DiffMode>("settings.diffMode", "editor.diffMode",
                                                          fixedOptions(diffModeItems)),
           enumRow<&S::Editor, &EditorSettings::DiffContext>("settings.diffContext", "editor.diffContext",
                                                             fixedOptions(diffContextItems)),
           boolRow<&S::Editor, &EditorSettings::DiffWordWrap>("settings.diffWordWrap", "editor.diffWordWrap"),
           boolRow<&S::Editor, &EditorSettings::DiffHighContrast>("settings.highContrastDiffs",
                                                                  "editor.diffHighContrast"),
           boolRow<&S::Editor, &EditorSettings::DiffSigns>("settings.diffGutterSigns", "editor.diffSigns"),
           boolRow<&S::Editor, &EditorSettings::DiffSignsColor>("settings.coloredDiffGutterSigns",
                                                                "editor.diffSignsColor"),
           boolRow<&S::Editor, &EditorSettings::DiffGutterHighlight>("settings.diffGutterHighlight",
                                                                     "editor.diffGutterHighlight"),
           boolRow<&S::Editor, &EditorSettings::DiffColorGutterNumbers>("settings.coloredDiffGutterNumbers",
                                                                        "editor.diffColorGutterNumbers"),
           boolRow<&S::Editor, &EditorSettings::DiffCollapsedEmphasis>("settings.emphasizeCollapsedDiffRows",
                                                                       "editor.diffEmphasizeCollapsedRows"),
           boolRow<&S::Editor, &EditorSettings::DiffScrollbarGitMarks>("settings.diffScrollbarGitMarks",
                                                                       "editor.diffScrollbarGitMarks"),
       }});
  return out;
}

}  // namespace zuv::app
