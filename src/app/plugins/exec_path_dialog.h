// The question a plugin's request_exec puts to the user: may it run one more program?
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

// Asks whether p may run path. Allow extends the grant by exactly that path (saved in
// the registry); Deny and Escape leave it. answer runs once, on the UI loop, after the
// dialog closed. "another dialog is open" when a modal overlay is up: nobody is asked.
base::Error ShowExecPathApproval(App& a, const std::shared_ptr<plugin::Plugin>& p, const std::string& path,
                                 std::function<void(bool)> answer);

// The dialog's width for path: its display width plus 6, at least 50.
int64_t execPathDialogWidth(const std::string& path);

}  // namespace zuv::app
