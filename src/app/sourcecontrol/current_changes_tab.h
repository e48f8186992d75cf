// The current-changes tab in the window: opening it and showing the reads' results.
#pragma once

#include <string>

namespace zuv::app {

class App;
struct CurrentChangesResult;

// The repository the Changes panel has selected, else its first group's; "" before any scan.
std::string selectedChangesDir(App& app);
// Opens (or shows) the tab of that repository; before any scan it waits for the next one.
void OpenCurrentChanges(App& app);
// The state's handler: the result goes to the view of its tab and epoch only, which
// takes its files.
void ApplyCurrentChanges(App& app, CurrentChangesResult& r);

}  // namespace zuv::app
