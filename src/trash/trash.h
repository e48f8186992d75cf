// Moving files and folders to the desktop trash through GLib's "gio", so the desktop
// keeps its own restore information.
#pragma once

#include <chrono>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace zuv::trash {

// Moves one path (a link itself, never its target) to the trash. Errors read
// "trash <path as given>: <cause>". `limit` bounds the gio run.
base::Error MoveContext(const base::Context& ctx, const std::string& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace zuv::trash
