// Applying a settings record to the running window. Nothing is rebuilt or restarted:
// every part takes its values in place, in a fixed order, and the parts that act only
// on a change compare with the record applied before.
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/build.h"
#include "app/shell/grammar_settings.h"
#include "app/shell/keys.h"
#include "app/shell/language_updates.h"
#include "command/command.h"
#include "highlight/highlighter.h"
#include "i18n/i18n.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/search_widget.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

namespace {

// The display language is fixed for the run: a new one only asks for a restart, once
// per value asked for.
void noteDisplayLanguage(App& a, const config::Settings& s) {
  // The request is stored before the tags are compared, so returning to the running language is
  // silent but makes the other value news again. With "en" running, de, en, de gives two notices,
  // while de, de gives one.
  if (s.Language.Locale == a.language.requested) return;
  a.language.requested = s.Language.Locale;
  // A locale that cannot be normalized counts as an empty tag, so it also asks for a restart
  // unless the running locale is empty.
  auto tag = i18n::NormalizeLocale(s.Language.Locale);
  if ((tag ? *tag : std::string()) != a.language.locale)
    a.statusMessage(std::string(i18n::Text("status.languageRestartRequired")), view::NotifyInfo);
}

void applyShortcutModifier(App& a, const config::Settings& prev, const config::Settings& s, uint16_t mask) {
  if (!a.Root) return;
  // The root drops a pending send-next-key request and a half-typed chord itself when
  // the mask changes.
  a.Root->SetControlModifiers(mask);
  // Done only on a change. This function runs at every application, and an unconditional drop
  // would lose a half-typed chord whenever some unrelated setting is applied.
  if (prev.Terminal.ForwardShortcuts != s.Terminal.ForwardShortcuts) {
    a.Root->DropPendingKeys();
    a.Root->SetForwardShortcuts(s.Terminal.ForwardShortcuts);
  }
}

void relabelShortcuts(App& a, uint16_t mask) {
  if (!a.Reg) return;
  for (const auto& kb : a.Keybindings) {
    // Skips bindings without parsed steps and commands the registry does not know; their labels
    // are left untouched.
    if (kb.Steps.empty() || !a.Reg->Get(kb.Command).second) continue;
    // The label is built from the binding's key text and the mask: "ctrl+k p" reads "Super+K P"
    // under the super mask and "Ctrl+K P" under control.
    a.Reg->SetShortcut(kb.Command, FormatKeyBinding(kb.Key, mask));
  }
  if (a.settingsHooks.refreshPluginShortcutLabels) a.settingsHooks.refreshPluginShortcutLabels(mask);
}

void applyScreen(App& a, const config::Settings& s) {
  if (!a.Screen) return;
  a.Screen->SetCursorStyle(term::ParseCursorStyle(s.Editor.CursorStyle));
  a.Screen->SetPointerShapesEnabled(s.Appearance.PointerShapes.value_or(true));
}


// Absent counts as on for both sides, so writing an explicit true where nothing stood is no
// change. Switching either setting in either direction dismisses the hover.
void dismissHoverOnLanguageChange(App& a, const config::Settings& prev, const config::Settings& s) {
  bool hoverChanged = prev.LSP.Hover.value_or(true) != s.LSP.Hover.value_or(true);
  bool enabledChanged = prev.LSP.Enabled.value_or(true) != s.LSP.Enabled.value_or(true);
  if ((hoverChanged || enabledChanged) && a.DismissHover) a.DismissHover();
}

// Compares the effective on/off state. When it goes off, the shown marks are cleared at once; the
// hook is called in both directions.
void applyGitGutter(App& a, const config::Settings& prev, const config::Settings& s) {
  bool on = s.Editor.IsGitGutterEnabled();
  if (on == prev.Editor.IsGitGutterEnabled()) return;
  if (!on && a.EditorGroup && a.EditorGroup->Editor) a.EditorGroup->Editor->SetLineChanges({});
  if (a.hooks.RequestGitGutterForActiveFile) a.hooks.RequestGitGutterForActiveFile();
}

void applyPanels(App& a, const config::Settings& s) {
  if (a.Explorer) applyExplorerSettings(*a.Explorer, s);
  if (a.settingsHooks.applyChangesPanel) a.settingsHooks.applyChangesPanel(s.Git.FileView, s.Appearance.Icons);
  if (a.settingsHooks.applyOutlinePanel) a.settingsHooks.applyOutlinePanel(s.Appearance.Icons);
}

}  // namespace

// Sets the group's own values; the open pane has separate fields that applyEditorPaneSettings
// fills. Unknown mode names are not rejected: a DiffMode other than "unified" means split, and a
// DiffContext other than "full" means compact.
void applyEditorGroupSettings(ui::EditorGroupWidget& g, const config::Settings& s) {
  const auto& e = s.Editor;
  // Defaults of new tabs and of word wrap.
  g.TabSize = e.TabSize;
  g.SetFileIconMode(s.Appearance.Icons);
  g.InsertSpaces = e.InsertSpaces;
  g.LineNumbers = e.LineNumbers;
  g.SetIndentGuides(e.IndentGuides);
  g.GutterStyle = e.GutterStyle;
  g.InsertFinalNewline = e.InsertFinalNewline;
  g.ShowTrailingNewline = e.ShowTrailingNewline.value_or(true);
  g.TrimTrailingWhitespace = e.TrimTrailingWhitespace;
  g.WordWrap = e.WordWrap;
  g.PreviewTabs = e.PreviewTabs.value_or(true);
  g.WordWrapColumn = e.WordWrapColumn;
  g.WordWrapBreak = e.WordWrapBreak;
  g.LanguageOverrides = e.LanguageOverrides;
  g.WordWrapMaxBytes = wordWrapMaxBytes(e);
  // Every diff view, open or opened later.
  g.SetDiffDefaults(e.DiffMode == "unified" ? ui::DiffMode::Unified : ui::DiffMode::Split,
                    e.DiffContext == "full" ? ui::DiffContextMode::Full : ui::DiffContextMode::Compact,
                    e.DiffWordWrap);
  g.SetMarkdownMaxWidth(s.Markdown.WrapWidth);
  g.SetDiffHighContrast(e.DiffHighContrast);
  g.SetDiffCollapsedEmphasis(e.DiffCollapsedEmphasis);
  g.SetDiffSigns(e.DiffSigns);
  g.SetDiffSignsColor(e.DiffSignsColor);
  g.SetDiffGutterHighlight(e.DiffGutterHighlight);
  g.SetDiffColorGutterNumbers(e.DiffColorGutterNumbers);
  g.SetDiffScrollMarks(e.DiffScrollbarGitMarks, s.Appearance.ScrollbarGlyphs == "legacy");
  g.BracketPairColorization = e.BracketPairColorization;
  g.UndoDeleteCursorStart = e.UndoDeleteCursorStart;
  g.ApplyUndoDeleteCursorStart(e.UndoDeleteCursorStart);
  g.SetImageProtocol(s.Image.Protocol);
}

// Must be kept in step with applyEditorGroupSettings for the values both hold, such as TabSize and
// GutterStyle. A setting added to the group alone would not reach the pane that is already open.
void applyEditorPaneSettings(ui::EditorPaneWidget& p, const config::Settings& s) {
  const auto& e = s.Editor;
  p.TabSize = e.TabSize;
  p.LineNumbers = e.LineNumbers;
  p.IndentGuides = e.IndentGuides;
  p.GutterStyle = e.GutterStyle;
  p.LegacyScrollbarGlyphs = s.Appearance.ScrollbarGlyphs == "legacy";
  p.ScrollbarGitMarks = e.ScrollbarGitMarks.value_or(true);
  p.AutoDedent = e.AutoDedent.value_or(true);
  p.AutoIndent = e.AutoIndent.value_or(true);
  p.AutoClosing = e.AutoClosing;
  p.BracketPairColorization = e.BracketPairColorization;
}

// Takes the record by value, so callers may pass `Settings` itself, as SaveAndApplySettings does,
// and the assignment to it below cannot alter `s`.
void App::ApplySettings(config::Settings s) {
  // The change checks below need the last applied record, not `Settings`: callers such as
  // ToggleMenuBar edit `Settings` in place first, so comparing with it would find no difference.
  const config::Settings prev = std::exchange(appliedSettings, s);
  noteDisplayLanguage(*this, s);
  // A check under way when updates are switched off is stopped and its results dropped.
  if (s.Language.AutoUpdate == std::optional<bool>(false) && language.updates) language.updates->Stop();
  // Must come before the hooks and the theme: applyBorderStyle reads the style and theme name from
  // `Settings`, and a hook that looks at it should see the new values.
  Settings = s;

  const uint16_t mask = controlModifierMask(s.Keyboard.ModifierKey);
  applyShortcutModifier(*this, prev, s, mask);
  relabelShortcuts(*this, mask);
  if (refreshSettingsShortcutLabels) refreshSettingsShortcutLabels();

  // Only an explicit false clears the list; an absent value leaves it. The welcome refresh follows
  // the clearing.
  if (s.Welcome.RecentFolders == std::optional<bool>(false)) clearRecentFolders();
  refreshWelcome();
  if (TerminalPanel) TerminalPanel->PaddingX = s.Terminal.PaddingX;
  // Needs both the registry and the sidebar, and runs before the editor group takes its values, so
  // the hook sees new `Settings` but an old group.
  if (Reg && Sidebar && s.Applications != prev.Applications && settingsHooks.syncApps) settingsHooks.syncApps();
  // The terminal views learn only whether super is in the mask, which holds for "super" and for
  // "control+super".
  applyTerminalViewSettings(s.Terminal, (mask & tui::ModMeta) != 0);
  highlight::SetTimeLimit(highlightTimeLimit(s.Editor.HighlightTimeLimit));

  if (EditorGroup) applyEditorGroupSettings(*EditorGroup, s);
  if (Sidebar) Sidebar->SetPanelOrder(s.Sidebar.PanelOrder);
  if (EditorGroup && EditorGroup->Editor) {
    auto& pane = *EditorGroup->Editor;
    applyEditorPaneSettings(pane, s);
    // Brackets are invalidated and the generation moved on only when the switch flips, so other
    // settings changes leave the existing colors in place.
    if (prev.Editor.BracketPairColorization != s.Editor.BracketPairColorization) {
      pane.InvalidateBracketColors();
      pane.bracketGen++;
    }
  }
  applyMenuBarVisibility(s.Editor.MenuBar.value_or(true));
  applyScreen(*this, s);
  // The explorer's delay is set only on a change, while the Search panel below takes the value
  // every time.
  if (s.Search.Debounce != prev.Search.Debounce) setExplorerSearchDebounce(*this, s.Search.Debounce);
  if (Search) {
    Search->Debounce.DelayMs = s.Search.Debounce;
    Search->Icons = s.Appearance.Icons;
  }
  dismissHoverOnLanguageChange(*this, prev, s);
  applyGitGutter(*this, prev, s);
  // Must precede applySidebarTabStyle, which reads the glyphs that this call configures; the other
  // way round the tabs would show the icons of the previous settings.
  applyIcons(s.Appearance);
  applySidebarTabStyle(s.Sidebar.TabStyle);
  applyGrammarSettings(*this, s.Editor.Grammars);
  if (EditorGroup) EditorGroup->ApplyFileWordWrap();
  applyPanels(*this, s);
  // Finishes with applyBorderStyle, so the language hook after it already finds the new frames in
  // place.
  applyTheme(s);
  if (settingsHooks.applyLanguageSettings) settingsHooks.applyLanguageSettings(s);
}

}  // namespace zuv::app
