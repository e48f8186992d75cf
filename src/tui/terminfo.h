// What the host terminal's compiled terminfo entry says about two abilities drawing may
// use: whether cleared cells take the current background colour, and whether it
// repeats the character before. Drawing relies on each only when the entry says so; an
// unknown terminal gets the safe answer (no).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::tui {

struct TerminfoAbilities {
  bool bce = false;  // erasing takes the current background
  bool rep = false;  // CSI n b repeats the character just written n times
};

// The folders searched for entries, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS
// (an empty member stands for the system folders), then the system folders.
std::vector<std::string> TerminfoDirs();

// The abilities of term's entry in the first folder that has one; none when no entry
// is found, it cannot be read, or term is not a plain entry name. Repeating counts only
// in its standard form, the one written here.
TerminfoAbilities ReadTerminfo(std::string_view term, const std::vector<std::string>& dirs);

// The answer for $TERM.
TerminfoAbilities TerminfoFromEnv();

}  // namespace zuv::tui
