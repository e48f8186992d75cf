// The fixed text form of an emulator's screen shared by the screen tables and the
// vtdump tool: one line per screen row (trailing blanks trimmed), then "cursor X Y";
// with attributes, one line per run of equal non-default attributes:
// row<TAB>start<TAB>end<TAB>fg<TAB>bg<TAB>flags (colours "default", "p<N>", "#rrggbb").
#pragma once

#include <string>
#include <string_view>

namespace zuv::xterm {

class Terminal;

std::string DumpScreen(const Terminal& t);
std::string DumpAttributes(const Terminal& t);
// Escaped notation for bytes: \e, \r, \n, \t, \\ and \xNN for other controls.
std::string EscapeBytes(std::string_view s);
// The reverse; unknown escapes are kept as written.
std::string UnescapeBytes(std::string_view s);

}  // namespace zuv::xterm
