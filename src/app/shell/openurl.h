// Opening a web address with the desktop's opener program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::app {

// The program and arguments that open `address` on the system named `os` ("darwin",
// "windows", anything else: xdg-open); nothing unless it is an http or https URL with
// a host.
std::optional<std::vector<std::string>> openURLCommand(std::string_view address, std::string_view os);

// Starts argv[0] (looked up on PATH) with the rest as arguments, no shell, and does not
// wait; the child is reaped in the background.
base::Error StartDetached(const std::vector<std::string>& argv);

// What OpenURL starts the opener with; tests substitute a recorder.
std::function<base::Error(const std::vector<std::string>&)>& URLStarter();

// Opens the address; an unacceptable address, a missing opener or a failed start do
// nothing.
void OpenURL(std::string_view address);

}  // namespace zuv::app
