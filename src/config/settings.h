// The user settings ("settings.json"): records, built-in defaults, reading over the
// defaults, normalisation and saving. Member initialisers hold the built-in defaults,
// so a default-constructed Settings is the default settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zuv::config {

namespace json {
class Fields;
}

using StringTable = std::map<std::string, std::string>;

struct AutoClosingSettings {
  bool Brackets = false;
  bool Quotes = false;
  bool SkipClosing = true;
  bool DeletePairs = true;
  bool InStrings = false;
  bool PlainText = false;
};
AutoClosingSettings DefaultAutoClosingSettings();

struct EditorLanguageOverride {
  std::optional<bool> WordWrap;
  std::optional<int> WordWrapColumn;
  std::string WordWrapBreak;  // empty: no break mode of its own
};

struct GrammarSetting {
  std::string Path;
  std::string Language;
  std::vector<std::string> FileTypes;
  std::string Plugin;
  friend bool operator==(const GrammarSetting&, const GrammarSetting&) = default;
};

struct LargeFileSettings {
  std::optional<int> WordWrapMaxMB;
  std::optional<int> AutoReloadMaxMB;
};

struct EditorSettings {
  AutoClosingSettings AutoClosing;
  std::optional<bool> PreviewTabs;
  int TabSize = 4;
  bool InsertSpaces = true;
  bool WordWrap = false;
  int WordWrapColumn = 0;
  std::string WordWrapBreak = "word";
  bool IndentGuides = false;
  int ScrollLines = 0;
  std::map<std::string, EditorLanguageOverride> LanguageOverrides;
  int HighlightTimeLimit = 0;  // milliseconds
  std::string DiffMode = "split";
  std::string DiffContext = "changes";
  bool DiffWordWrap = false;
  bool DiffHighContrast = false;
  bool DiffCollapsedEmphasis = false;  // key "diffEmphasizeCollapsedRows"
  bool DiffSigns = false;
  bool DiffSignsColor = true;
  bool DiffGutterHighlight = true;
  bool DiffColorGutterNumbers = false;
  bool DiffScrollbarGitMarks = false;
  bool LineNumbers = true;
  std::string CursorStyle;
  std::string SelectionStyle = "background";
  bool FormatOnSave = false;
  bool InsertFinalNewline = true;
  bool TrimTrailingWhitespace = false;
  bool FocusOnOpen = false;
  std::optional<bool> SyntaxHighlight;
  std::optional<bool> GitGutter;
  std::optional<bool> ScrollbarGitMarks;
  std::optional<bool> AutoDedent;
  std::optional<bool> AutoIndent;
  std::string GutterStyle = "compact";
  std::string BorderStyle = "default";
  bool BracketPairColorization = false;
  std::optional<bool> ShowTrailingNewline;
  std::optional<bool> MenuBar;
  bool UndoDeleteCursorStart = false;
  bool TransparentBackground = false;
  std::vector<GrammarSetting> Grammars;
  std::optional<LargeFileSettings> LargeFiles;
  bool SaveAllOnQuit = false;
  bool SaveAllOnQuitExceptUnnamed = false;

  // Wrap flag and column for a language: the entry's set values replace the
  // section's; a negative column becomes 0.
  std::pair<bool, int> ResolveWordWrap(std::string_view language) const;
  // "word" or "character": the entry's non-empty break mode wins.
  std::string ResolveWordWrapBreak(std::string_view language) const;
  // largeFiles.wordWrapMaxMB in bytes; 0 when not set (no limit).
  int64_t WordWrapMaxBytes() const;
  // gitGutter, on when absent.
  bool IsGitGutterEnabled() const;
};

struct LegacyChevrons {
  std::string Collapsed;
  std::string Expanded;
};

struct AppearanceSettings {
  std::string Icons = "none";
  StringTable Overrides;  // interface icon name -> glyph
  std::optional<LegacyChevrons> Chevrons;
  std::string ScrollbarGlyphs = "blocks";
  std::optional<bool> PointerShapes = true;
};

struct LanguagePackSetting {
  std::string Locale;
  std::string Name;
  std::string Path;
  std::string Source;
  std::string SourceCommit;
  std::string ZUVVersion;
  std::string Plugin;
  std::string Repo;
  std::string RepoPath;
  std::string BundleHash;
  friend bool operator==(const LanguagePackSetting&, const LanguagePackSetting&) = default;
};

struct LanguageSettings {
  std::string Locale;
  std::optional<bool> AutoUpdate;
  std::vector<LanguagePackSetting> Packs;
};

struct KeyboardSettings {
  std::string ModifierKey = "control";
};

struct QuickOpenSettings {
  bool ShowHidden = false;
  bool ShowGitIgnored = false;
};

struct SearchSettings {
  int Debounce = 350;  // milliseconds
};

struct ExplorerSettings {
  bool ShowHidden = true;
  bool ShowGitIgnored = true;
  bool GitStatusColors = true;
  bool DimStagedGitColors = false;
  bool AutoReveal = false;
  bool CompactFolders = true;
  bool UseTrash = true;
  friend bool operator==(const ExplorerSettings&, const ExplorerSettings&) = default;
};

struct SidebarSettings {
  std::vector<std::string> PanelOrder;
  int Width = 0;
  int CommitHistoryHeight = 0;
  std::string TabStyle = "label";
};

struct PanelSettings {
  std::string Position;
};

struct GitSettings {
  std::string FileView = "list";
};

struct TerminalSettings {
  std::string Shell;
  std::vector<std::string> Args;
  int Scrollback = 1000;
  std::string SelectionStyle = "background";
  bool CtrlVPastes = true;
  bool ForwardShortcuts = false;
  int PaddingX = 1;  // key "padding_x"
  bool ShellIntegration = true;
};

struct LSPServerConfig {
  std::vector<std::string> Command;  // program, then arguments
  StringTable Languages;             // file extension (".go") -> protocol language id
};

struct LSPSettings {
  std::optional<bool> Enabled;
  std::optional<bool> Hover;
  std::map<std::string, LSPServerConfig> Servers;
  bool SaveOnRename = false;
  std::vector<std::string> CodeActionsOnSave;
  int HoverDelay = 500;  // milliseconds
  std::optional<bool> NotifyAvailability;

  // notifyAvailability, on when absent.
  bool ShouldNotifyAvailability() const;
};

struct AutocompleteSettings {
  bool Enabled = true;
  bool AutoSuggest = true;
  int Debounce = 150;  // milliseconds
  bool SignatureHelp = true;
};

struct MarkdownSettings {
  int WrapWidth = 80;
};

struct ImageSettings {
  std::string Protocol = "auto";
};

struct PluginSettings {
  std::optional<bool> Enabled;
  std::string SelectionStyle = "invert";
};

struct WelcomeSettings {
  bool ShowOnHome = false;
  std::vector<std::string> Favorites;
  std::optional<bool> RecentFolders;

  // recentFolders, on unless present and false.
  bool IsRecentFoldersEnabled() const;
};

// An external application launched in a terminal tab.
struct Application {
  std::string Name;
  std::string CommandText;  // key "command-text"
  std::string Command;
  std::vector<std::string> Args;
  std::string Cwd;
  std::string Icon;
  std::optional<int> PaddingX;  // key "padding_x"
  bool OpenWith = false;
  std::string Location;
  bool KeepOpen = false;
  friend bool operator==(const Application&, const Application&) = default;
};

struct Settings {
  int Version = 1;
  std::string Theme = "default-dark";
  bool DebugMode = false;
  bool ReuseWindow = false;
  LanguageSettings Language;
  AppearanceSettings Appearance;
  EditorSettings Editor;
  KeyboardSettings Keyboard;
  QuickOpenSettings QuickOpen;
  SearchSettings Search;
  ExplorerSettings Explorer;
  SidebarSettings Sidebar;
  PanelSettings Panel;
  GitSettings Git;
  TerminalSettings Terminal;
  LSPSettings LSP;
  AutocompleteSettings Autocomplete;
  MarkdownSettings Markdown;
  ImageSettings Image;
  PluginSettings Plugins;
  WelcomeSettings Welcome;
  StringTable Formatters;  // extension without dot -> formatter command
  std::vector<Application> Applications;
  // Top-level keys this program does not know, each with its value's JSON text as
  // read (never converted); written back on save.
  std::map<std::string, std::string> Extra;

  // Decodes over the current values and collects unknown top-level keys into Extra.
  base::Error UnmarshalJSON(std::string_view text);
  // Two-space indented JSON without a final newline. With Extra, all top-level keys
  // come out sorted.
  base::Result<std::string> MarshalJSON() const;
};

Settings DefaultSettings();

// The 23 top-level keys of the settings file.
bool IsKnownSettingsKey(std::string_view key);

// A dotted settings key ("editor.tabSize") spelt as the settings decoder reads it: each
// part that names a setting in another letter case becomes the setting's own key, so
// "Terminal.Shell" gives "terminal.shell". Table keys (server names, extensions) and
// parts that name no setting stay as written.
std::string CanonicalSettingsKey(std::string_view key);
// True when the dotted key names a setting, or a place inside one (a server of
// "lsp.servers"): "", " terminal.shell", "terminal..shell" and "editor.tabSize.x" do not.
bool NamesSettingsKey(std::string_view key);

// Accepted values of the style settings.
const std::vector<std::string>& GutterStyles();
const std::vector<std::string>& BorderStyles();
const std::vector<std::string>& SelectionStyles();

// Brings values outside their accepted set back to their fallbacks and moves legacy
// chevrons into the icon overrides.
void NormalizeSettings(Settings& s);

// Settings with the error met reading them (the settings are then usable defaults).
struct SettingsRead {
  Settings settings;
  base::Error error;
};

// Defaults overlaid with the file, normalised. A missing file gives its not-found
// error (IsNotExist); a broken one "path: <json error>" and the plain defaults.
SettingsRead ReadSettingsFile(const std::string& path);
// The first "settings.json" on the read path; none at all is no error.
SettingsRead ReadSettings();
// Refuses (with the read error) to overwrite a file that exists but cannot be read
// or parsed; otherwise writes two-space indented JSON and one "\n", atomically.
base::Error SaveSettingsFile(const std::string& path, const Settings& s);

void BindFields(json::Fields& f, AutoClosingSettings& s);
void BindFields(json::Fields& f, EditorLanguageOverride& s);
void BindFields(json::Fields& f, GrammarSetting& s);
void BindFields(json::Fields& f, LargeFileSettings& s);
void BindFields(json::Fields& f, EditorSettings& s);
void BindFields(json::Fields& f, LegacyChevrons& s);
void BindFields(json::Fields& f, AppearanceSettings& s);
void BindFields(json::Fields& f, LanguagePackSetting& s);
void BindFields(json::Fields& f, LanguageSettings& s);
void BindFields(json::Fields& f, KeyboardSettings& s);
void BindFields(json::Fields& f, QuickOpenSettings& s);
void BindFields(json::Fields& f, SearchSettings& s);
void BindFields(json::Fields& f, ExplorerSettings& s);
void BindFields(json::Fields& f, SidebarSettings& s);
void BindFields(json::Fields& f, PanelSettings& s);
void BindFields(json::Fields& f, GitSettings& s);
void BindFields(json::Fields& f, TerminalSettings& s);
void BindFields(json::Fields& f, LSPServerConfig& s);
void BindFields(json::Fields& f, LSPSettings& s);
void BindFields(json::Fields& f, AutocompleteSettings& s);
void BindFields(json::Fields& f, MarkdownSettings& s);
void BindFields(json::Fields& f, ImageSettings& s);
void BindFields(json::Fields& f, PluginSettings& s);
void BindFields(json::Fields& f, WelcomeSettings& s);
void BindFields(json::Fields& f, Application& s);
// The known top-level keys only (Extra is handled by the hooks above).
void BindFields(json::Fields& f, Settings& s);

}  // namespace zuv::config
