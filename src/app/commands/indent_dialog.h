// The indentation dialog: spaces or tabs and an indent size, handed to the caller.
#pragma once

#include <functional>
#include <string>

namespace zuv::app {

class App;

// Opens the modal dialog titled `title`, starting from the editor pane's indentation
// (spaces and 4 without a pane). `done` runs at most once, after the dialog has closed:
// on Apply, or on Auto with the indentation guessed from the active document. Cancel
// and Escape only close it.
void showIndentDialog(App& app, const std::string& title, std::function<void(bool useTabs, int size)> done);

}  // namespace zuv::app
