// Keys, order and write rules of every settings record.
#include "config/json_bind.h"
#include "config/settings.h"

namespace zuv::config {

using json::Fields;
// Marks keys that are written only when set; an Add without it uses the default write rule. Adding
// or removing the mark changes what saved files contain.
constexpr auto kSet = json::Write::kWhenSet;

// One list serves both directions, since Decode stores through these references and Encode reads
// through them. A key absent from the file leaves its member alone, so SkipClosing and DeletePairs
// stay true unless the file says otherwise.
void BindFields(Fields& f, AutoClosingSettings& s) {
  f.Add("brackets", s.Brackets)
      .Add("quotes", s.Quotes)
      .Add("skipClosing", s.SkipClosing)
      .Add("deletePairs", s.DeletePairs)
      .Add("inStrings", s.InStrings)
      .Add("plainText", s.PlainText);
}

// An absent key has a meaning here: the language then takes the value of the editor section.
// Writing unset members out would turn inheritance into a fixed value.
void BindFields(Fields& f, EditorLanguageOverride& s) {
  f.Add("wordWrap", s.WordWrap, kSet)
      .Add("wordWrapColumn", s.WordWrapColumn, kSet)
      .Add("wordWrapBreak", s.WordWrapBreak, kSet);
}

void BindFields(Fields& f, GrammarSetting& s) {
  f.Add("path", s.Path)
      .Add("language", s.Language, kSet)
      .Add("fileTypes", s.FileTypes, kSet)
      .Add("plugin", s.Plugin, kSet);
}

// Both limits are optional. A missing wordWrapMaxMB makes WordWrapMaxBytes return 0, the same as
// an explicit 0.
void BindFields(Fields& f, LargeFileSettings& s) {
  f.Add("wordWrapMaxMB", s.WordWrapMaxMB, kSet).Add("autoReloadMaxMB", s.AutoReloadMaxMB, kSet);
}

// Plain members take their default from the initialiser, while the optional ones keep "not in the
// file" apart from true and false. IsGitGutterEnabled relies on that to treat a missing gitGutter
// as on. The key diffEmphasizeCollapsedRows differs from its member name, DiffCollapsedEmphasis,
// so searching for one spelling does not find the other.
void BindFields(Fields& f, EditorSettings& s) {
  f.Add("autoClosing", s.AutoClosing)
      .Add("previewTabs", s.PreviewTabs, kSet)
      .Add("tabSize", s.TabSize)
      .Add("insertSpaces", s.InsertSpaces)
      .Add("wordWrap", s.WordWrap)
      .Add("wordWrapColumn", s.WordWrapColumn)
      .Add("wordWrapBreak", s.WordWrapBreak)
      .Add("indentGuides", s.IndentGuides)
      .Add("scrollLines", s.ScrollLines)
      .Add("languageOverrides", s.LanguageOverrides, kSet)
      .Add("highlightTimeLimit", s.HighlightTimeLimit, kSet)
      .Add("diffMode", s.DiffMode)
      .Add("diffContext", s.DiffContext)
      .Add("diffWordWrap", s.DiffWordWrap)
      .Add("diffHighContrast", s.DiffHighContrast)
      .Add("diffEmphasizeCollapsedRows", s.DiffCollapsedEmphasis)
      .Add("diffSigns", s.DiffSigns)
      .Add("diffSignsColor", s.DiffSignsColor)
      .Add("diffGutterHighlight", s.DiffGutterHighlight)
      .Add("diffColorGutterNumbers", s.DiffColorGutterNumbers)
      .Add("diffScrollbarGitMarks", s.DiffScrollbarGitMarks)
      .Add("lineNumbers", s.LineNumbers)
      .Add("cursorStyle", s.CursorStyle, kSet)
      .Add("selectionStyle", s.SelectionStyle)
      .Add("formatOnSave", s.FormatOnSave)
      .Add("insertFinalNewline", s.InsertFinalNewline)
      .Add("trimTrailingWhitespace", s.TrimTrailingWhitespace)
      .Add("focusOnOpen", s.FocusOnOpen)
      .Add("syntaxHighlight", s.SyntaxHighlight, kSet)
      .Add("gitGutter", s.GitGutter, kSet)
      .Add("scrollbarGitMarks", s.ScrollbarGitMarks, kSet)
      .Add("autoDedent", s.AutoDedent, kSet)
      .Add("autoIndent", s.AutoIndent, kSet)
      .Add("gutterStyle", s.GutterStyle, kSet)
      .Add("borderStyle", s.BorderStyle, kSet)
      .Add("bracketPairColorization", s.BracketPairColorization)
      .Add("showTrailingNewline", s.ShowTrailingNewline, kSet)
      .Add("menuBar", s.MenuBar, kSet)
      .Add("undoDeleteCursorStart", s.UndoDeleteCursorStart, kSet)
      .Add("transparentBackground", s.TransparentBackground)
      .Add("grammars", s.Grammars, kSet)
      .Add("largeFiles", s.LargeFiles, kSet)
      .Add("saveAllOnQuit", s.SaveAllOnQuit)
      .Add("saveAllOnQuitExceptUnnamed", s.SaveAllOnQuitExceptUnnamed);
}

// Still bound so that older glyph choices can be read. NormalizeSettings then moves them into the
// icon overrides.
void BindFields(Fields& f, LegacyChevrons& s) { f.Add("collapsed", s.Collapsed).Add("expanded", s.Expanded); }

// The chevrons are empty again after normalising, so settings that came through ReadSettingsFile
// carry their glyphs in overrides. PointerShapes is optional but starts as true, so a missing key
// reads as true, not as unset.
void BindFields(Fields& f, AppearanceSettings& s) {
  f.Add("icons", s.Icons)
      .Add("overrides", s.Overrides, kSet)
      .Add("chevrons", s.Chevrons, kSet)
      .Add("scrollbarGlyphs", s.ScrollbarGlyphs)
      .Add("pointerShapes", s.PointerShapes, kSet);
}

// Locale, name and path use the default write rule; the details of where a pack came from are
// written when set.
void BindFields(Fields& f, LanguagePackSetting& s) {
  f.Add("locale", s.Locale)
      .Add("name", s.Name)
      .Add("path", s.Path)
      .Add("source", s.Source, kSet)
      .Add("sourceCommit", s.SourceCommit, kSet)
      .Add("zuvVersion", s.ZUVVersion, kSet)
      .Add("plugin", s.Plugin, kSet)
      .Add("repo", s.Repo, kSet)
      .Add("repoPath", s.RepoPath, kSet)
      .Add("bundleHash", s.BundleHash, kSet);
}

void BindFields(Fields& f, LanguageSettings& s) {
  f.Add("locale", s.Locale, kSet).Add("autoUpdate", s.AutoUpdate, kSet).Add("packs", s.Packs, kSet);
}

// NormalizeSettings accepts "control", "control+super" and "super" here, and turns other text into
// "control".
void BindFields(Fields& f, KeyboardSettings& s) { f.Add("modifierKey", s.ModifierKey); }

// Shares its two key names with the explorer section but not the defaults: both are false here and
// true there.
void BindFields(Fields& f, QuickOpenSettings& s) {
  f.Add("showHidden", s.ShowHidden).Add("showGitIgnored", s.ShowGitIgnored);
}

// In milliseconds, and separate from the autocomplete key of the same name: 350 here, 150 there.
void BindFields(Fields& f, SearchSettings& s) { f.Add("debounce", s.Debounce); }

void BindFields(Fields& f, ExplorerSettings& s) {
  f.Add("showHidden", s.ShowHidden)
      .Add("showGitIgnored", s.ShowGitIgnored)
      .Add("gitStatusColors", s.GitStatusColors)
      .Add("dimStagedGitColors", s.DimStagedGitColors)
      .Add("autoReveal", s.AutoReveal)
      .Add("compactFolders", s.CompactFolders)
      .Add("useTrash", s.UseTrash);
}

// NormalizeSettings raises a negative width or height to 0, so -20 is saved as 0 would be, and
// removes repeated ids from the panel order.
void BindFields(Fields& f, SidebarSettings& s) {
  f.Add("panelOrder", s.PanelOrder, kSet)
      .Add("width", s.Width, kSet)
      .Add("commitHistoryHeight", s.CommitHistoryHeight, kSet)
      .Add("tabStyle", s.TabStyle, kSet);
}

// Has neither a built-in value nor a check in NormalizeSettings, so the text reaches its users as
// it was read.
void BindFields(Fields& f, PanelSettings& s) { f.Add("position", s.Position, kSet); }

void BindFields(Fields& f, GitSettings& s) { f.Add("fileView", s.FileView); }

// The key padding_x breaks the camel-case pattern of its neighbours. It is part of the file
// format: under another name, values in existing files would no longer be found.
void BindFields(Fields& f, TerminalSettings& s) {
  f.Add("shell", s.Shell, kSet)
      .Add("args", s.Args, kSet)
      .Add("scrollback", s.Scrollback, kSet)
      .Add("selectionStyle", s.SelectionStyle)
      .Add("ctrlVPastes", s.CtrlVPastes)
      .Add("forwardShortcuts", s.ForwardShortcuts)
      .Add("padding_x", s.PaddingX)
      .Add("shellIntegration", s.ShellIntegration);
}

// Extensions in languages carry their dot (".go"), whereas the top-level formatters table uses
// them without one.
void BindFields(Fields& f, LSPServerConfig& s) {
  f.Add("command", s.Command).Add("languages", s.Languages, kSet);
}

// The three optional switches can be told apart from false when missing. ShouldNotifyAvailability
// depends on this, as a missing notifyAvailability counts as on.
void BindFields(Fields& f, LSPSettings& s) {
  f.Add("enabled", s.Enabled, kSet)
      .Add("hover", s.Hover, kSet)
      .Add("servers", s.Servers, kSet)
      .Add("saveOnRename", s.SaveOnRename)
      .Add("codeActionsOnSave", s.CodeActionsOnSave, kSet)
      .Add("hoverDelay", s.HoverDelay, kSet)
      .Add("notifyAvailability", s.NotifyAvailability, kSet);
}

void BindFields(Fields& f, AutocompleteSettings& s) {
  f.Add("enabled", s.Enabled)
      .Add("autoSuggest", s.AutoSuggest)
      .Add("debounce", s.Debounce)
      .Add("signatureHelp", s.SignatureHelp);
}

void BindFields(Fields& f, MarkdownSettings& s) { f.Add("wrapWidth", s.WrapWidth, kSet); }

void BindFields(Fields& f, ImageSettings& s) { f.Add("protocol", s.Protocol); }

// Accepts the same styles as the editor and terminal sections, but falls back to "invert" where
// they use "background".
void BindFields(Fields& f, PluginSettings& s) {
  f.Add("enabled", s.Enabled, kSet).Add("selectionStyle", s.SelectionStyle, kSet);
}

// RecentFolders stays optional so that a missing key can mean on; a plain bool starting at false
// would switch the list off for files that lack it.
void BindFields(Fields& f, WelcomeSettings& s) {
  f.Add("showOnHome", s.ShowOnHome, kSet)
      .Add("favorites", s.Favorites, kSet)
      .Add("recentFolders", s.RecentFolders, kSet);
}

// The hyphen in command-text is part of the key. PaddingX is optional here, unlike the terminal's
// plain int of 1, so an application without a padding of its own differs from one that asks for 0.
void BindFields(Fields& f, Application& s) {
  f.Add("name", s.Name)
      .Add("command-text", s.CommandText, kSet)
      .Add("command", s.Command)
      .Add("args", s.Args, kSet)
      .Add("cwd", s.Cwd, kSet)
      .Add("icon", s.Icon, kSet)
      .Add("padding_x", s.PaddingX, kSet)
      .Add("openWith", s.OpenWith, kSet)
      .Add("location", s.Location, kSet)
      .Add("keepOpen", s.KeepOpen, kSet);
}

// A new top-level setting needs an entry both here and in kKnownKeys. Extra is left out on purpose
// of this list, since MarshalJSON merges it by itself. That covers the top level alone: the
// section records have no place for unknown keys, so such a key inside "editor" is not written
// back.
void BindFields(Fields& f, Settings& s) {
  f.Add("version", s.Version)
      .Add("theme", s.Theme)
      .Add("debugMode", s.DebugMode, kSet)
      .Add("reuseWindow", s.ReuseWindow, kSet)
      .Add("language", s.Language, kSet)
      .Add("appearance", s.Appearance)
      .Add("editor", s.Editor)
      .Add("keyboard", s.Keyboard)
      .Add("quickOpen", s.QuickOpen)
      .Add("search", s.Search)
      .Add("explorer", s.Explorer)
      .Add("sidebar", s.Sidebar, kSet)
      .Add("panel", s.Panel, kSet)
      .Add("git", s.Git)
      .Add("terminal", s.Terminal)
      .Add("lsp", s.LSP)
      .Add("autocomplete", s.Autocomplete)
      .Add("markdown", s.Markdown)
      .Add("image", s.Image)
      .Add("plugins", s.Plugins, kSet)
      .Add("welcome", s.Welcome, kSet)
      .Add("formatters", s.Formatters, kSet)
      .Add("applications", s.Applications, kSet);
}

}  // namespace zuv::config
