// The palette's help mode: six topics, each a curated view of the commands, and the
// scoring that searches topics and commands together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "ui/panels/fuzzy.h"

namespace zuv::ui {

struct paletteHelpTopic {
  std::string ID;
  std::string Title;        // translated when the list is built
  std::string Description;  // translated when the list is built
  std::vector<std::string> CommandPrefixes;
  std::vector<std::string> CommandIDs;
  bool ChordsOnly = false;  // also claims every command bound to a multi-step chord
};

// Rebuilds the topic list through the message catalog in force. Called while the
// application is built and again after a translation update; later palettes see it.
void InitText();

// The six topics in their order (built on first use when InitText has not run).
const std::vector<paletteHelpTopic>& paletteHelpTopics();

struct paletteHelpItems {
  std::vector<PaletteItem> topics;    // in topic order
  std::vector<PaletteItem> commands;  // by label, byte order
};

paletteHelpItems buildPaletteHelpItems(const std::vector<command::Command>& commands);

// The translated one-line description of a command, by its identifier's family.
std::string paletteCommandDescription(std::string_view id);

bool paletteTopicMatchesCommand(const paletteHelpTopic& topic, const PaletteItem& row);

// The label counts in full; the other search texts count half.
fuzzyResult scorePaletteHelpItem(std::string_view query, const PaletteItem& row);

// The matched rows, best first (ties in candidate order), keeping only those within
// three quarters of the best score and never below 200. An empty query keeps them all.
std::vector<PaletteItem> filterPaletteHelpCandidates(std::string_view query, const std::vector<PaletteItem>& candidates);

}  // namespace zuv::ui
