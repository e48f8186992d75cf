/*
 * Builds the rows of the palette's help mode and ranks them against a typed query. Topics live in
 * one static list that is filled on first use and replaced by a later InitText, while command rows
 * are made afresh from the commands passed in. Both kinds of row carry a list of search texts,
 * which scoreRow turns into a single score that the filter then sorts and cuts by. Rows own copies
 * of their texts, so rows built before a translation update keep the old wording until they are
 * built again.
 */
#include "ui/panels/palette_help.h"

#include <algorithm>
#include <utility>

#include "i18n/i18n.h"

namespace zuv::ui {
namespace {

// A function-local static is constructed on the first call, so the list is usable whatever order
// the program's globals are set up in.
std::vector<paletteHelpTopic>& topicList() {
  static std::vector<paletteHelpTopic> topics;
  return topics;
}

bool topicsBuilt = false;

}  // namespace

void InitText() {
  auto t = [](std::string_view key) { return std::string(i18n::Text(key)); };
  // Assigning replaces every element, so references to single topics or their strings must not be
  // kept across this call. Prefixes may overlap: "file." belongs to both the workspace and
  // navigation topics, and both then claim "file.save".
  topicList() = {
      {"workspace", t("help.workspaceMap"), t("help.understandFoldersTabsAndEditorGroups"),
       {"workspace.", "file.", "tab.", "focus."}, {"command.palette"}, false},
      {"panels", t("help.sidebarAndPanels"), t("help.useExplorerSearchChangesAndOutput"),
       {"sidebar.", "panel.", "output."}, {"explorer.help", "search.help", "changes.help"}, false},
      {"navigation", t("help.navigateFiles"), t("help.openFilesSwitchTabsAndMoveFocus"),
       {"file.", "tab.", "focus."}, {"editor.goToLine", "command.palette"}, false},
      {"changes", t("help.reviewChanges"), t("help.reviewStageAndCommitWorkspaceChanges"),
       {"changes.", "git.", "pr."}, {"sidebar.changes", "changes.help"}, false},
      {"terminal", t("help.integratedTerminal"), t("help.openShellsWithoutLeavingTheEditor"), {"terminal."},
       {"focus.terminal"}, false},
      {"chords", t("help.keybindingChords"), t("help.useMultiStepChordsAndEditShortcuts"), {},
       {"view.keybindings", "keybindings.open"}, true},
  };
  topicsBuilt = true;
}

const std::vector<paletteHelpTopic>& paletteHelpTopics() {
  if (!topicsBuilt) InitText();
  return topicList();
}

// The first family with a matching prefix wins, and an identifier outside them all gets the
// general text. Prefixes end in a dot, so "file.save" matches "file." but "filex" does not. Only
// catalog keys are stored, so the text is looked up on each call.
std::string paletteCommandDescription(std::string_view id) {
  struct family {
    std::vector<std::string_view> prefixes;
    std::string_view key;
  };
  static const family families[] = {
      {{"workspace."}, "help.manageFoldersAndSavedWorkspaces"},
      {{"file."}, "help.createOpenSaveOrFindAFile"},
      {{"tab.", "focus."}, "help.moveBetweenOpenFilesAndEditorGroups"},
      {{"sidebar.", "panel.", "output."}, "help.showHideOrFocusAnEditorPanel"},
      {{"changes.", "git.", "pr."}, "help.inspectOrActOnVersionControlChanges"},
      {{"terminal."}, "help.useTheIntegratedTerminal"},
      {{"settings.", "theme.", "options.", "keybindings."}, "help.customizeBehaviorAndShortcuts"},
  };
  for (const auto& f : families)
    for (auto p : f.prefixes)
      if (id.starts_with(p)) return std::string(i18n::Text(f.key));
  return std::string(i18n::Text("help.runThisEditorCommand"));
}

paletteHelpItems buildPaletteHelpItems(const std::vector<command::Command>& commands) {
  paletteHelpItems out;
  for (const auto& t : paletteHelpTopics()) {
    PaletteItem it;
    it.Label = t.Title;
    // The prefix keeps topic rows apart from command rows when both end up in one candidate list.
    it.ID = "help:" + t.ID;
    it.Description = t.Description;
    it.kind = 1;
    it.topicID = t.ID;
    it.searchText = {t.Title, t.Description, t.ID};
    out.topics.push_back(std::move(it));
  }
  out.commands.reserve(commands.size());
  for (const auto& c : commands) {
    PaletteItem it;
    it.Label = c.Title;
    it.Detail = c.Shortcut;
    it.ID = c.ID;
    it.Description = paletteCommandDescription(c.ID);
    // Description has to be filled in before this line, because it is copied into the search texts
    // here.
    it.searchText = {c.Title, c.ID, c.Shortcut, it.Description};
    it.searchText.insert(it.searchText.end(), c.Keywords.begin(), c.Keywords.end());
    out.commands.push_back(std::move(it));
  }
  // Commands with equal titles keep the order in which they were passed in.
  std::stable_sort(out.commands.begin(), out.commands.end(),
                   [](const PaletteItem& a, const PaletteItem& b) { return a.Label < b.Label; });
  return out;
}

bool paletteTopicMatchesCommand(const paletteHelpTopic& topic, const PaletteItem& row) {
  for (const auto& id : topic.CommandIDs)
    if (row.ID == id) return true;
  for (const auto& p : topic.CommandPrefixes)
    if (row.ID.starts_with(p)) return true;
  // A space in the shortcut marks a chord: "Ctrl+K P" counts, "Ctrl+Shift+[" does not.
  return topic.ChordsOnly && row.Detail.find(' ') != std::string::npos;
}

namespace {

// Takes the best single match, not a sum. The comparison is by content, so the title repeated in
// searchText keeps its full score, while a keyword scoring 1100 counts 550.
fuzzyResult scoreRow(const FuzzyQuery& q, const PaletteItem& row) {
  fuzzyResult best = q.Match(row.Label);
  for (const auto& text : row.searchText) {
    fuzzyResult r = q.Match(text);
    if (!r.matched) continue;
    int64_t candidate = text == row.Label ? r.score : r.score / 2;
    if (!best.matched || candidate > best.score) best = {true, candidate};
  }
  return best;
}

}  // namespace

fuzzyResult scorePaletteHelpItem(std::string_view query, const PaletteItem& row) {
  return scoreRow(FuzzyQuery(query), row);
}

std::vector<PaletteItem> filterPaletteHelpCandidates(std::string_view query,
                                                     const std::vector<PaletteItem>& candidates) {
  if (query.empty()) return candidates;
  // The pointers refer into candidates, which stays unchanged during the call; rows are copied
  // only once they pass the threshold.
  std::vector<std::pair<int64_t, const PaletteItem*>> kept;
  int64_t best = 0;
  FuzzyQuery q(query);
  for (const auto& c : candidates) {
    fuzzyResult r = scoreRow(q, c);
    if (!r.matched) continue;
    kept.emplace_back(r.score, &c);
    best = std::max(best, r.score);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Multiplying first limits the rounding loss: a best of 1100 gives 825 and 550 gives 412. With a
  // best of 240 the three quarters would be 180, so the floor of 200 applies.
  const int64_t threshold = std::max<int64_t>(best * 3 / 4, 200);
  std::vector<PaletteItem> out;
  for (const auto& [score, row] : kept)
    if (score >= threshold) out.push_back(*row);
  return out;
}

}  // namespace zuv::ui
