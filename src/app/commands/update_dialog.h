// The update dialog: checks for a newer release in the background, shows its notes,
// installs it the way the running copy was installed and restarts into it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/method.h"
#include "update/release.h"
#include "widgets/dialog.h"

namespace zuv::app {

class App;

// What the dialog needs of the release service; tests give their own.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual base::Result<update::Release> Latest(const base::Context& ctx) = 0;
  virtual base::Error Apply(const base::Context& ctx, const update::Release& r, const update::Method& m) = 0;
};

struct updateDialogState;

// The self-update's share of the application, held by its hooks: the service, a fixed
// install method, the open dialog and the restart the user asked for.
struct UpdateFields {
  std::shared_ptr<UpdateService> Updates;      // null: the built-in release service
  std::optional<update::Method> UpdateMethod;  // set: no detection
  std::shared_ptr<updateDialogState> dialog;   // while the dialog is open
  bool RestartRequested = false;
  update::Kind RestartMethod = update::Kind::Executable;
};

// Fills viewHooks.CheckForUpdates and updateInstalling; start-up keeps the fields to
// read the restart request after the loop.
std::shared_ptr<UpdateFields> installUpdateHooks(App& a);

// Opens the dialog and starts a check; nothing while any overlay is open.
void CheckForUpdates(App& a, UpdateFields& f);
// Closes the dialog unless an installation runs.
void closeUpdateDialog(App& a, UpdateFields& f);
// Shows the checking state and schedules the check (also Retry).
void checkLatestUpdate(App& a, UpdateFields& f);
void applyUpdate(App& a, UpdateFields& f);
void restartAfterUpdate(App& a, UpdateFields& f);
void showUpdateState(App& a, UpdateFields& f, const std::string& message, const std::string& notes,
                     std::vector<widgets::DialogButton> buttons);
void showUpdateCheckError(App& a, UpdateFields& f, const base::Error& err);
// True while an installation runs.
bool updateInstalling(const UpdateFields& f);

// A version as messages show it: "dev", else "v" and the version without its own "v".
std::string shownVersion(std::string_view v);
// The notes box's rows for the rows left over: 1 to 12.
int64_t updateNotesHeight(int64_t available);

}  // namespace zuv::app
