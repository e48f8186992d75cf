// The options commands: every quick switch of the window's look and behaviour by name.
// Each changes the live settings record, then saves and applies it.
#pragma once

namespace zuv::app {

class App;

// Registers the 35 "options." commands in their fixed order (titles translated now).
void registerOptionsCommands(App& app);

// Plain flips.
void ToggleLineNumbers(App& app);
void ToggleIndentGuides(App& app);
void ToggleWordWrap(App& app);
void ToggleBracketPairColorization(App& app);
void ToggleTransparentBackground(App& app);
void ToggleDiffWordWrapDefault(App& app);
void ToggleDiffHighContrast(App& app);
void ToggleDiffSigns(App& app);
void ToggleDiffSignsColor(App& app);
void ToggleDiffGutterHighlight(App& app);
void ToggleDiffColorGutterNumbers(App& app);
void ToggleDiffCollapsedEmphasis(App& app);
void ToggleDiffScrollbarGitMarks(App& app);

// Flips of settings that read as on while absent; they always store a value.
void ToggleSyntaxHighlight(App& app);  // tells the user to restart once the file is written
void ToggleAutoIndent(App& app);
void ToggleAutoDedent(App& app);
void ToggleShowTrailingNewline(App& app);
void ToggleGitGutter(App& app);
void ToggleScrollbarGitMarks(App& app);
void ToggleLSP(App& app);
void ToggleLSPHover(App& app);  // turning hover off also removes a shown hover

// Fixed values, written and applied even when already set.
void UseSplitDiffByDefault(App& app);
void UseUnifiedDiffByDefault(App& app);
void UseChangesOnlyDiffByDefault(App& app);
void UseFullFileDiffByDefault(App& app);
void UseTreeGitFileView(App& app);
void UseListGitFileView(App& app);
// "none" becomes "nerd-font"; anything else becomes "none".
void ToggleFileIcons(App& app);

// The commit detail view of the active tab when there is one, else (the first two only)
// the Changes panel while it is the sidebar's active panel; otherwise nothing.
void ExpandAllGitFiles(App& app);
void CollapseAllGitFiles(App& app);
void ExpandAllCommitDetailFiles(App& app);
void CollapseAllCommitDetailFiles(App& app);

}  // namespace zuv::app
