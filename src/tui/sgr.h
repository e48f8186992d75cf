// The shortest SGR sequence that changes the terminal's style from one to another.
#pragma once

#include <string>

#include "tui/style.h"

namespace zuv::tui {

// Appends what turns from (the terminal's current style) into to: only the changed
// colours and attributes, each turned off or on, or the reset form of AppendSGR when
// that is no longer. Nothing when both look the same.
void AppendSGRChange(std::string& out, const Style& from, const Style& to, bool true_color);

}  // namespace zuv::tui
