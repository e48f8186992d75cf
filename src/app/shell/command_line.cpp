// The one-line prompt plugins open over the window.
#include "app/shell/app.h"
#include "ui/group/editor_group.h"
#include "ui/panels/command_line.h"
#include "ui/workbench/root.h"

namespace zuv::app {

// Returns null without a root or when some other overlay is open. A prompt that is already open is
// replaced, and its callbacks are not called.
std::shared_ptr<ui::CommandLineWidget> App::ShowCommandLine(const std::string& prefix,
                                                            std::function<void(const std::string&)> onChange,
                                                            std::function<void(const std::string&)> onSubmit,
                                                            std::function<void()> onCancel) {
  if (!Root) return nullptr;
  if (commandLine) {
    // Closing the old prompt also gives the focus back, so the focus saved further down is the
    // original widget and not the prompt being replaced.
    HideCommandLine();
  } else if (Root->HasOverlay()) {
    return nullptr;
  }
  auto cl = ui::NewCommandLineWidget(prefix);
  cl->SetControlModifiers(Root->ControlModifiers);
  cl->Borders = Borders;
  cl->OnChange = std::move(onChange);
  // The callbacks are stored in the widget itself; a strong reference in them would be a cycle
  // that keeps it alive for good.
  std::weak_ptr<ui::CommandLineWidget> weak = cl;
  App* a = this;
  // The prompt is gone from the window before the caller hears of it; the strong
  // reference keeps this function alive until it returns.
  cl->OnSubmit = [a, weak, onSubmit = std::move(onSubmit)](const std::string& text) {
    auto keep = weak.lock();
    a->HideCommandLine();
    if (onSubmit) onSubmit(text);
  };
  cl->OnCancel = [a, weak, onCancel = std::move(onCancel)] {
    auto keep = weak.lock();
    a->HideCommandLine();
    if (onCancel) onCancel();
  };
  commandLinePrevFocus = Root->Focused;
  commandLine = cl;
  Root->PushOverlay({cl, true});
  Root->SetFocus(cl);
  return cl;
}

// Does nothing when no prompt is open. If the remembered widget no longer exists, the editor group
// gets the focus.
void App::HideCommandLine() {
  if (!commandLine) return;
  // Moved into a local so that the member is already empty while the widget stays alive until its
  // overlay is removed.
  auto cl = std::move(commandLine);
  commandLine.reset();
  auto prev = commandLinePrevFocus.lock();
  commandLinePrevFocus.reset();
  if (!Root) return;
  Root->RemoveOverlay(cl.get());
  if (prev) {
    Root->SetFocus(prev);
  } else if (EditorGroup) {
    Root->SetFocus(EditorGroup);
  }
}

}  // namespace zuv::app
