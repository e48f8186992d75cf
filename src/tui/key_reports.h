// Keys a terminal cannot tell apart in its default mode (Ctrl+0, Ctrl+., Shift+Enter)
// need it to report keys with their modifiers. The screen asks the terminal what it
// offers once at start-up and picks: the kitty keyboard protocol's first flag when the
// terminal answers its query, xterm's modifyOtherKeys when the terminal names itself as
// one that has it, else the default mode.
#pragma once

#include <optional>
#include <string_view>

#include "tui/input.h"

namespace zuv::tui {

enum class KeyReports { Legacy, Kitty, ModifyOtherKeys };

// The kitty keyboard flags, the terminal's name and version, then the primary device
// attributes: every terminal answers the last, so its answer ends the wait.
inline constexpr std::string_view kKeyReportsQuery = "\x1b[?u\x1b[>q\x1b[c";
// The primary device attributes alone. A terminal answers in order, so its answer
// comes after every answer it owed before.
inline constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
// The answer to kDeviceAttributesQuery ("?62;22c").
bool IsDeviceAttributes(const HostReply& reply);

class KeyReportsProbe {
 public:
  // Takes a reply of the terminal; gives the choice once the device attributes arrive,
  // and nothing before or after that.
  std::optional<KeyReports> Take(const HostReply& reply);

 private:
  bool kitty_ = false;
  bool modify_ = false;
  bool done_ = false;
};

// Turns the reports on; written after entering the alternate screen (the kitty modes are
// kept per screen).
std::string_view KeyReportsOn(KeyReports k);
// Undoes KeyReportsOn; written before leaving the alternate screen.
std::string_view KeyReportsOff(KeyReports k);

}  // namespace zuv::tui
