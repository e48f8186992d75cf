/*
 * Checks for a newer release, shows the result in one dialog and, if the user agrees, installs it
 * and restarts. CheckForUpdates opens the dialog; showUpdateState then replaces its text and
 * buttons for each stage. The service calls run as jobs on the dialog's task, and their results
 * come back in a second callback that updates the dialog. UpdateFields::dialog holds the state of
 * the open dialog and is null when there is none, so a late result can tell that its dialog is
 * gone. While an install runs, closing and quitting are refused.
 */
#include "app/commands/update_dialog.h"

#include <algorithm>

#include "app/shell/app.h"
#include "i18n/i18n.h"
#include "term/tcell_screen.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "update/service.h"
#include "update/version.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/labels.h"
#include "widgets/markdown_view.h"
#include "widgets/scroll_view.h"

namespace zuv::app {

namespace {

// The built-in service behind the dialog's interface.
class releaseService : public UpdateService {
 public:
  base::Result<update::Release> Latest(const base::Context& ctx) override { return svc_.Latest(ctx); }
  base::Error Apply(const base::Context& ctx, const update::Release& r, const update::Method& m) override {
    return svc_.Apply(ctx, r, m);
  }

 private:
  update::Service svc_;
};

// What a job of the dialog's task hands to the UI loop.
struct checkResult {
  update::Release release;
  update::Method method;
};

// The dialog sizes its notes box to the surface it is drawn on.
class updateDialogWidget : public widgets::DialogWidget {
 public:
  using DialogWidget::DialogWidget;
  std::shared_ptr<widgets::VStackWidget> message;
  std::shared_ptr<widgets::BoxWidget> notes;  // null without notes

  void Render(widgets::Surface& s) override {
    if (notes && message) {
      auto size = s.Size();
      // Estimates the text width inside the dialog: 100 columns give min(76, 96) - 4 = 72, and a
      // surface of 6 columns gives -2, raised to 1.
      int64_t width = std::max<int64_t>(1, std::min<int64_t>(76, size.W - 4) - 4);
      int64_t h = 0;
      for (const auto& c : message->Children)
        if (auto p = std::dynamic_pointer_cast<widgets::ParagraphWidget>(c)) h += p->HeightForWidth(width);
      if (!message->Children.empty()) h += static_cast<int64_t>(message->Children.size()) - 1;
      // Must be set before the base class lays out the dialog. With 20 rows and two one-row
      // paragraphs, h is 2 plus 1 for the gap, which leaves 20 - 3 - 10 = 7 rows for the notes.
      notes->FixedHeight = updateNotesHeight(size.H - h - 10);
    }
    DialogWidget::Render(s);
  }
};

widgets::DialogButton closeButton(App* ap, UpdateFields* fp, std::string_view key = "general.closeButton") {
  return {i18n::TextString(key), [ap, fp] { closeUpdateDialog(*ap, *fp); }};
}

}  // namespace

struct updateDialogState {
  std::shared_ptr<updateDialogWidget> dialog;
  std::shared_ptr<ui::WidgetAdapter> adapter;
  std::shared_ptr<asynctask::Task<checkResult>> task;
  std::shared_ptr<UpdateService> service;
  update::Method method;
  update::Release release;
  // True from the start of an install until its result arrives. It blocks a second install,
  // closing the dialog and quitting.
  bool updating = false;
};

// Gives versions one form: both 1.2.3 and v1.2.3 become v1.2.3, and dev stays as it is.
std::string shownVersion(std::string_view v) {
  if (v == "dev") return "dev";
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  return "v" + std::string(v);
}

// Keeps at least one row when little or no space is left, so -5 gives 1, and stops at 12 so that
// long notes scroll.
int64_t updateNotesHeight(int64_t available) { return std::clamp<int64_t>(available, 1, 12); }

bool updateInstalling(const UpdateFields& f) { return f.dialog && f.dialog->updating; }

// The hooks share ownership of the fields, which keeps them alive for the dialog's callbacks,
// since those hold plain pointers. The App is held by plain pointer too and must outlive the
// hooks.
std::shared_ptr<UpdateFields> installUpdateHooks(App& a) {
  auto f = std::make_shared<UpdateFields>();
  App* ap = &a;
  a.viewHooks.CheckForUpdates = [ap, f] { CheckForUpdates(*ap, *f); };
  a.updateInstalling = [f] { return updateInstalling(*f); };
  return f;
}

void CheckForUpdates(App& a, UpdateFields& f) {
  // Does nothing while another overlay is open, so the dialog never stacks on one.
  if (!a.Root || a.Root->HasOverlay()) return;
  App* ap = &a;
  UpdateFields* fp = &f;
  auto st = std::make_shared<updateDialogState>();
  st->dialog = std::make_shared<updateDialogWidget>(76, a.Borders);
  st->dialog->Title = i18n::TextString("update.checkForUpdates");
  st->dialog->OnDismiss = [ap, fp] { closeUpdateDialog(*ap, *fp); };
  st->service = f.Updates ? f.Updates : std::make_shared<releaseService>();
  st->adapter = ui::NewWidgetAdapter(st->dialog);
  st->task = NewTask<checkResult>(a, {});
  // Has to come before showUpdateState, which returns at once when no dialog is set.
  f.dialog = st;
  showUpdateState(a, f, i18n::TextString("update.checking"), "", {closeButton(ap, fp, "general.cancelButton")});
  a.ShowDialog(st->adapter);
  checkLatestUpdate(a, f);
}

void showUpdateState(App& a, UpdateFields& f, const std::string& message, const std::string& notes,
                     std::vector<widgets::DialogButton> buttons) {
  if (!f.dialog) return;
  auto& st = *f.dialog;
  std::vector<widgets::WidgetPtr> lines;
  // Makes one paragraph per line of the message. On the last line nl is npos and the oversized
  // length is cut by substr; an empty message still gives one empty paragraph.
  for (size_t from = 0;;) {
    size_t nl = message.find('\n', from);
    lines.push_back(std::make_shared<widgets::ParagraphWidget>(message.substr(from, nl - from)));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  auto msg = widgets::NewVStackWidget(std::move(lines));
  msg->Gap = 1;
  std::vector<widgets::WidgetPtr> parts = {msg};
  std::shared_ptr<widgets::BoxWidget> box;
  if (!notes.empty()) {
    auto md = widgets::NewMarkdownWidget();
    md->MaxWidth = 80;
    md->SetContent(notes);
    auto scroll = widgets::NewScrollViewWidget(md);
    md->SetScrollParent(scroll);
    box = std::make_shared<widgets::BoxWidget>(scroll);
    // A first height taken from the screen, or from the root without one: 24 rows give 24 - 15 =
    // 9. Render replaces it once the real surface is known.
    int64_t screenH = a.Screen ? a.Screen->Size().second : (a.Root ? a.Root->Height : 0);
    box->FixedHeight = updateNotesHeight(screenH - 15);
    parts.push_back(box);
  }
  auto content = widgets::NewVStackWidget(std::move(parts));
  content->Gap = 1;
  st.dialog->message = msg;
  // Null when this stage has no notes, so Render does not go on sizing the box of an earlier
  // stage.
  st.dialog->notes = box;
  st.dialog->SetContent(content);
  st.dialog->Buttons = std::move(buttons);
  // Build comes after the new content and buttons, and the focus is rebuilt last, so that it is
  // not left on widgets of the previous stage.
  st.dialog->Build();
  st.adapter->RebuildFocus();
}

void showUpdateCheckError(App& a, UpdateFields& f, const base::Error& err) {
  App* ap = &a;
  UpdateFields* fp = &f;
  showUpdateState(a, f, err.message(), "",
                  {{i18n::TextString("update.retryButton"), [ap, fp] { checkLatestUpdate(*ap, *fp); }}, closeButton(ap, fp)});
}

void checkLatestUpdate(App& a, UpdateFields& f) {
  if (!f.dialog) return;
  auto st = f.dialog;
  App* ap = &a;
  UpdateFields* fp = &f;
  showUpdateState(a, f, i18n::TextString("update.checking"), "", {closeButton(ap, fp, "general.cancelButton")});
  // The state owns the task, so a callback owning the state would form a cycle.
  std::weak_ptr<updateDialogState> weak = st;
  // The job gets copies of what it needs and touches neither the App nor the dialog; those are
  // left to the second callback.
  st->task->Schedule(
      [service = st->service, fixed = f.UpdateMethod, version = a.Version](
          const base::Context& ctx) -> base::Result<checkResult> {
        checkResult out;
        if (fixed) {
          out.method = *fixed;
        } else {
          auto m = update::CurrentMethod(version);
          if (!m.ok()) return m.error();
          out.method = *m;
        }
        auto r = service->Latest(ctx);
        if (!r.ok()) return r.error();
        out.release = std::move(*r);
        return out;
      },
      [ap, fp, weak](checkResult res, base::Error err) {
        auto st = weak.lock();
        // The dialog was closed, or closed and opened again, while the job ran; its result is
        // dropped.
        if (!st || fp->dialog != st) return;
        if (err) return showUpdateCheckError(*ap, *fp, err);
        st->method = res.method;
        std::string compared = ap->Version;
        // A development build overrides whatever method was found, so it is told about the release
        // but gets no update button.
        if (update::IsDevelopmentVersion(ap->Version)) {
          st->method = {update::Kind::Development, ""};
          compared = "dev";
        }
        auto cmp = update::CompareVersions(compared, res.release.Tag);
        if (!cmp.ok()) return showUpdateCheckError(*ap, *fp, cmp.error());
        // Zero or more means the running version is the same as the release or newer.
        if (*cmp >= 0)
          return showUpdateState(*ap, *fp, i18n::Format("update.latest", {{"version", shownVersion(ap->Version)}}),
                                 "", {closeButton(ap, fp)});
        // Kept for applyUpdate, which installs this release and does not ask the service again.
        st->release = res.release;
        std::string message = i18n::Format(
            "update.available", {{"latest", shownVersion(res.release.Tag)}, {"current", shownVersion(ap->Version)}});
        if (st->method.kind == update::Kind::Nix) {
          showUpdateState(*ap, *fp, message + "\n" + i18n::TextString("update.nix"), res.release.Notes, {closeButton(ap, fp)});
        } else if (st->method.kind == update::Kind::Development) {
          showUpdateState(*ap, *fp, message + "\n" + i18n::TextString("update.devBuild"), res.release.Notes, {closeButton(ap, fp)});
        } else {
          // Installing runs a package manager or replaces the executable: the user's choice only.
          showUpdateState(*ap, *fp, message, res.release.Notes,
                          {{i18n::TextString("update.updateButton"), ap->userOnly([ap, fp] { applyUpdate(*ap, *fp); })},
                           closeButton(ap, fp, "general.cancelButton")});
        }
      });
}

void applyUpdate(App& a, UpdateFields& f) {
  if (!f.dialog || f.dialog->updating) return;
  auto st = f.dialog;
  // Set before the job is scheduled, so there is no moment when the dialog could be closed with an
  // install under way.
  st->updating = true;
  showUpdateState(a, f, i18n::TextString("update.updating"), "",
                  {{i18n::TextString("update.updateButton"), nullptr}, {i18n::TextString("general.cancelButton"), nullptr}});
  // The buttons exist once showUpdateState has built the footer, so they can be disabled only now.
  // They stay visible but do nothing.
  if (auto footer = st->dialog->Footer())
    for (const auto& c : footer->Children)
      if (auto b = std::dynamic_pointer_cast<widgets::ButtonWidget>(c)) b->Disabled = true;
  App* ap = &a;
  UpdateFields* fp = &f;
  std::weak_ptr<updateDialogState> weak = st;
  st->task->Schedule(
      [service = st->service, release = st->release, method = st->method](
          const base::Context& ctx) -> base::Result<checkResult> {
        if (auto err = service->Apply(ctx, release, method)) return err;
        return checkResult{};
      },
      [ap, fp, weak](checkResult, base::Error err) {
        auto st = weak.lock();
        if (!st) return;
        // Cleared ahead of the checks below, so that closing and quitting work again whether the
        // install succeeded or failed.
        st->updating = false;
        if (fp->dialog != st) return;
        if (err) {
          std::string notes = err.message();
          // The advice to run the installer again goes above the error text. Both appear in the
          // notes box, where a long error can scroll.
          if (err.Is(update::ErrNotWritable())) notes = i18n::TextString("update.rerunInstall") + "\n" + notes;
          return showUpdateState(*ap, *fp, i18n::TextString("update.failed"), notes, {closeButton(ap, fp)});
        }
        showUpdateState(*ap, *fp, i18n::Format("update.success", {{"version", shownVersion(st->release.Tag)}}), "",
                        {{i18n::TextString("update.restartButton"),
                          ap->userOnly([ap, fp] { restartAfterUpdate(*ap, *fp); })},
                         closeButton(ap, fp)});
      });
}

void restartAfterUpdate(App& a, UpdateFields& f) {
  if (!f.dialog) return;
  // Read before closing, which empties f.dialog.
  update::Kind kind = f.dialog->method.kind;
  closeUpdateDialog(a, f);
  App* ap = &a;
  UpdateFields* fp = &f;
  // The restart is requested inside the action, so cancelling the question about unsaved edits
  // leaves RestartRequested untouched.
  a.quitWithAction([ap, fp, kind] {
    fp->RestartRequested = true;
    fp->RestartMethod = kind;
    ap->forceQuit();
  });
}

void closeUpdateDialog(App& a, UpdateFields& f) {
  if (!f.dialog || f.dialog->updating) return;
  // The field is emptied before the overlay is removed, so a nested call finds no dialog and
  // returns. The local st keeps the dialog alive until the end, even when one of its own buttons
  // started the close.
  auto st = std::move(f.dialog);
  f.dialog.reset();
  a.releaseTask(st->task);
  if (a.Root) a.Root->RemoveOverlay(st->adapter.get());
  a.FocusEditor();
}

}  // namespace zuv::app
