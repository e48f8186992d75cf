// The About dialog's data: the credits built into the program.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"

namespace zuv::app {

std::span<const base::EmbeddedFile> EmbeddedCredits();

// The contributors, then the reporters, each in document order; empty when the
// document cannot be decoded.
std::vector<std::string> creditNames(std::string_view document);
std::vector<std::string> creditNames();

// Rows of the names box for a screen this high (negative: no screen).
int aboutNamesHeight(int screenHeight);

}  // namespace zuv::app
