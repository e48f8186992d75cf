// Every translated text table, rebuilt from the catalog in force.
#pragma once

namespace zuv::app {

class App;

// Menus, style labels, welcome page texts and the palette's help topics, in that order.
void initText(App& app);

}  // namespace zuv::app
