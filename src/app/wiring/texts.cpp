#include "app/wiring/texts.h"

#include "app/commands/style_pickers.h"
#include "app/shell/app.h"
#include "app/shell/welcome.h"
#include "app/wiring/menus.h"
#include "ui/panels/palette_help.h"

namespace zuv::app {

void initText(App& app) {
  initMenuText(app);
  // The panel help texts are built when their commands are registered, after this.
  initStyleText(app);
  app.welcomeTexts = initWelcomeText();
  ui::InitText();
}

}  // namespace zuv::app
