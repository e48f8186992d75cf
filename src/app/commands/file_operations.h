// The explorer's file operations (App::FileOp…, confirmFileDelete and its steps) and
// showing an entry in the desktop file manager.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace zuv::app {

// The file URI the file manager is given. "," is escaped too: dbus-send splits an
// array argument at it.
std::string revealURI(const std::string& absPath);

// Asks the desktop file manager to show the entry, waiting at most busLimit for
// "dbus-send"; when that fails, starts "xdg-open" on the entry's folder without waiting.
base::Error revealInFileManager(const std::string& path,
                                std::chrono::milliseconds busLimit = std::chrono::seconds(5));

}  // namespace zuv::app
