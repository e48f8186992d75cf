#include "app/commands/palette.h"

#include <memory>
#include <utility>

#include "app/shell/app.h"
#include "command/command.h"
#include "ui/panels/selectdialog_widget.h"
#include "ui/workbench/capabilities.h"
#include "ui/workbench/root.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// The palette as an overlay of this window: paste and copy find its query field.
class paletteOverlay final : public ui::SelectDialogWidget, public ui::InputHolder {
 public:
  using ui::SelectDialogWidget::SelectDialogWidget;
  std::shared_ptr<widgets::InputWidget> FocusedInput() override { return Input; }
};

// These act on the terminal the user came from, so it gets the focus back first.
bool returnsFocusFirst(const std::string& id) {
  return id == "terminal.sendNextKey" || id == "terminal.toggleShortcutForwarding";
}

}  // namespace

void OpenCommandPalette(App& app, bool emptyQuery, std::optional<std::string> preset) {
  if (!app.Root || app.Root->HasModalOverlay()) return;
  std::weak_ptr<widgets::Widget> previous = app.Root->Focused;
  auto palette = std::make_shared<paletteOverlay>(app.Reg ? app.Reg->List() : std::vector<command::Command>{});
  palette->Input->SetControlModifiers(app.Root->ControlModifiers);
  palette->Borders = app.Borders;
  palette->Icons = app.Settings.Appearance.Icons;
  if (app.prepareQuickOpen) app.prepareQuickOpen(palette);
  if (preset)
    palette->Input->SetText(*preset);
  else if (emptyQuery)
    palette->Input->SetText("");

  // The application outlives every overlay; handlers hold it by plain pointer.
  App* a = &app;
  palette->OnExecute = [a, previous](const std::string& id) {
    a->DismissDialog();
    if (returnsFocusFirst(id))
      if (auto w = previous.lock(); w && a->Root) a->Root->SetFocus(w);
    if (a->Reg) a->Reg->Execute(id);
  };
  palette->OnOpenFile = [a](const std::string& path) {
    a->DismissDialog();
    if (!a->EditorGroup) return;
    a->EditorGroup->OpenFile(path);
    a->focusEditor();
  };
  palette->OnGoToLine = [a](int64_t line) {
    a->DismissDialog();
    if (!a->EditorGroup) return;
    a->EditorGroup->GoToLine(line);
    a->focusEditor();
  };
  palette->OnDismiss = [a] { a->DismissDialog(); };
  app.ShowDialog(palette);
}

}  // namespace zuv::app
