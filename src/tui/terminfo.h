// What the host terminal's compiled terminfo entry says about erasing: whether cleared
// cells take the current background colour. Drawing relies on it only when the entry
// says so; an unknown terminal gets the safe answer (no).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::tui {

// The folders searched for entries, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS
// (an empty member stands for the system folders), then the system folders.
std::vector<std::string> TerminfoDirs();

// The "bce" flag of term's entry in the first folder that has one; false when no
// entry is found, it cannot be read, or term is not a plain entry name.
bool TerminfoErasesWithBackground(std::string_view term, const std::vector<std::string>& dirs);

// The answer for $TERM.
bool BackgroundEraseFromEnv();

}  // namespace zuv::tui
