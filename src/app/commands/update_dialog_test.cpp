/*
 * Drives the update dialog through a fake release service, with background work held in queues so
 * that a test can look at the dialog before and after a job ends. The window fixture replaces the
 * application's task runner and poster, installs the update hooks and then fills in the fields
 * they return. Tests open the dialog through its hook, press buttons by label and release the
 * waiting work with runJobs. They read back the dialog's paragraphs, buttons and notes box, the
 * restart request and the Running flag.
 */
#include "app/commands/update_dialog.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "update/service.h"
#include "widgets/markdown_view.h"
#include "widgets/scroll_view.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Key;

// Answers from its own fields at the moment of the call, so a test may change latest or applyErr
// up to the runJobs that uses them. A default applyErr stands for success, and a failing Apply is
// counted too.
struct fakeService : UpdateService {
  base::Result<update::Release> latest = update::Release{"1.5.0", "Release **notes**", {}};
  base::Error applyErr;
  int applied = 0;
  update::Method appliedWith;
  base::Result<update::Release> Latest(const base::Context&) override { return latest; }
  base::Error Apply(const base::Context&, const update::Release&, const update::Method& m) override {
    applied++;
    appliedWith = m;
    return applyErr;
  }
};

// A window whose background jobs and their results wait until the test runs them.
struct UpdateWindow {
  EditorWindow w;
  std::vector<std::function<void()>> jobs;
  std::vector<std::function<void()>> deliveries;
  std::shared_ptr<fakeService> svc = std::make_shared<fakeService>();
  std::shared_ptr<UpdateFields> fields;

  explicit UpdateWindow(std::string version = "v1.4.0", update::Kind kind = update::Kind::Executable) {
    // Both lambdas capture this, so the window has to stay where it was built; a copy or a move
    // would leave the tasks filling the old object's queues.
    w.app.tasks.run = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    w.app.tasks.post = [this](std::function<void()> apply) {
      deliveries.push_back(std::move(apply));
      return base::Error();
    };
    w.app.Version = std::move(version);
    fields = installUpdateHooks(w.app);
    // Set before a check can start, because a null service would send the test to the built-in
    // one. The fixed method makes the install kind and path independent of the machine.
    fields->Updates = svc;
    fields->UpdateMethod = update::Method{kind, "/opt/zuv/zuv"};
  }
  // Runs the jobs, then hands their results over as the UI loop does.
  void runJobs() {
    // The queue is taken out before it is walked, so a job that schedules another cannot grow the
    // vector under the loop. Such a job waits for the next call.
    auto now = std::move(jobs);
    jobs.clear();
    for (auto& j : now) j();
    // Collected after the jobs have run, so what they post is delivered in the same call. A
    // delivery that starts a new job leaves that job queued.
    auto results = std::move(deliveries);
    deliveries.clear();
    for (auto& d : results) d();
  }
  void open() {
    w.app.viewHooks.CheckForUpdates();
    runJobs();
  }
  // Takes the message from the first child of the content stack, which must itself be a stack, and
  // skips children that are not paragraphs. Without a dialog the list is empty, so the comparison
  // in the test fails with a readable difference.
  std::vector<std::string> paragraphs() {
    std::vector<std::string> out;
    auto d = w.dialog();
    auto content = d ? std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content) : nullptr;
    if (!content || content->Children.empty()) return out;
    auto msg = std::dynamic_pointer_cast<widgets::VStackWidget>(content->Children[0]);
    for (const auto& c : msg->Children)
      if (auto p = std::dynamic_pointer_cast<widgets::ParagraphWidget>(c)) out.push_back(p->Text);
    return out;
  }
  // The notes are the optional second child, so null is how a test sees a state without them.
  std::shared_ptr<widgets::BoxWidget> notesBox() {
    auto d = w.dialog();
    auto content = d ? std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content) : nullptr;
    if (!content || content->Children.size() < 2) return nullptr;
    return std::dynamic_pointer_cast<widgets::BoxWidget>(content->Children[1]);
  }
};

TEST(UpdateDialog, StatesOfTheCheck) {
  using P = std::vector<std::string>;
  using B = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string version;
    update::Kind kind;
    std::string tag;  // empty: the check fails
    P message;
    B buttons;
    bool notes;
  };
  // The rows show that a leading "v" does not count when versions are compared, that an older
  // release is not offered to a newer copy, and that a development build is told of 1.0.0 although
  // its own number is higher. Nix and development builds get the notes but no Update button.
  const std::vector<Case> cases = {
      {"up to date", "v1.4.0", update::Kind::Executable, "1.4.0", {"zuv v1.4.0 is the latest version."}, {"&Close"},
       false},
      {"newer running", "1.6.0", update::Kind::Executable, "v1.5.0", {"zuv v1.6.0 is the latest version."},
       {"&Close"}, false},
      {"available", "v1.4.0", update::Kind::Executable, "1.5.0", {"zuv v1.5.0 is available (you have v1.4.0)."},
       {"&Update", "&Cancel"}, true},
      {"nix", "v1.4.0", update::Kind::Nix, "1.5.0",
       {"zuv v1.5.0 is available (you have v1.4.0).",
        "Update zuv through your Nix configuration, then rebuild or upgrade your Nix profile."},
       {"&Close"}, true},
      {"development build", "v1.4.0-3-gdeadbee", update::Kind::Executable, "1.0.0",
       {"zuv v1.0.0 is available (you have v1.4.0-3-gdeadbee).",
        "This is a development build. Update from source or install a release build."},
       {"&Close"}, true},
      {"check failed", "v1.4.0", update::Kind::Executable, "", {"GET https://x: 404 Not Found"},
       {"&Retry", "&Close"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateWindow u(c.version, c.kind);
    if (c.tag.empty()) {
      u.svc->latest = base::Error::New("GET https://x: 404 Not Found");
    } else {
      u.svc->latest = update::Release{c.tag, "Release notes", {}};
    }
    // Calls the hook and not open(), which would run the job and skip past the checking state.
    u.w.app.viewHooks.CheckForUpdates();
    ASSERT_TRUE(u.w.dialog());
    EXPECT_EQ(u.w.dialog()->Title, "Check for Updates…");
    EXPECT_EQ(u.paragraphs(), P{"Checking for updates…"});
    EXPECT_EQ(u.w.buttons(), B{"&Cancel"});
    u.runJobs();
    EXPECT_EQ(u.paragraphs(), c.message);
    EXPECT_EQ(u.w.buttons(), c.buttons);
    EXPECT_EQ(u.notesBox() != nullptr, c.notes);
  }

  // Retry checks again; Close ends the dialog and gives the editor the focus back.
  UpdateWindow u;
  u.svc->latest = base::Error::New("offline");
  u.open();
  // Replaced before Retry, so the second check can tell a fresh request from a remembered error.
  u.svc->latest = update::Release{"1.4.0", "", {}};
  u.w.press("Retry");
  EXPECT_EQ(u.paragraphs(), P{"Checking for updates…"});
  u.runJobs();
  EXPECT_EQ(u.paragraphs(), P{"zuv v1.4.0 is the latest version."});
  u.w.press("Close");
  EXPECT_EQ(u.w.dialogs(), 0u);
  EXPECT_EQ(u.w.app.Root->Focused, u.w.app.EditorGroup);
}

TEST(UpdateDialog, NothingUnderAnotherOverlayAndLateResultsDropped) {
  UpdateWindow u;
  u.w.app.ShowClosableDialog("other", std::make_shared<widgets::ParagraphWidget>("x"));
  u.w.app.viewHooks.CheckForUpdates();
  EXPECT_EQ(u.w.dialog()->Title, "other");
  // No job is queued either: the request is dropped, not kept until the other dialog closes.
  EXPECT_TRUE(u.jobs.empty());
  u.w.app.DismissDialog();

  // Closed while checking: the check's result never shows.
  u.w.app.viewHooks.CheckForUpdates();
  u.w.press("Cancel");
  // The job was queued before Cancel and still runs; its result arrives with no dialog to fill and
  // must not open one.
  u.runJobs();
  EXPECT_EQ(u.w.dialogs(), 0u);
}

TEST(UpdateDialog, InstallingCannotBeDismissedAndReportsItsEnd) {
  UpdateWindow u;
  u.open();
  u.w.press("Update");
  EXPECT_EQ(u.paragraphs(), std::vector<std::string>{"Updating…"});
  // The buttons stay in place while installing, so the labels alone prove nothing and the loop
  // below looks at Disabled.
  EXPECT_EQ(u.w.buttons(), (std::vector<std::string>{"&Update", "&Cancel"}));
  ASSERT_TRUE(u.w.dialog());
  for (const auto& c : u.w.dialog()->Footer()->Children)
    EXPECT_TRUE(std::dynamic_pointer_cast<widgets::ButtonWidget>(c)->Disabled);
  // Escape, Close and Quit while installing leave dialog and program alone.
  u.w.key(Key(tui::KeyEsc));
  // Called directly, since a disabled Cancel button would not show that the function itself
  // refuses.
  closeUpdateDialog(u.w.app, *u.fields);
  u.w.run("editor.quit");
  EXPECT_EQ(u.w.dialogs(), 1u);
  EXPECT_TRUE(u.w.app.Running->load());
  u.runJobs();
  EXPECT_EQ(u.svc->applied, 1);
  EXPECT_EQ(u.svc->appliedWith.Path, "/opt/zuv/zuv");
  EXPECT_EQ(u.paragraphs(), std::vector<std::string>{"Updated to v1.5.0."});
  EXPECT_EQ(u.w.buttons(), (std::vector<std::string>{"&Restart", "&Close"}));
  u.w.key(Key(tui::KeyEsc));
  EXPECT_EQ(u.w.dialogs(), 0u);

  // A folder that is not writable says so above the error.
  UpdateWindow f;
  // The error carries ErrNotWritable as its cause next to a message of its own; the dialog has to
  // show both, the advice first.
  f.svc->applyErr = base::Error::WithCause("executable directory is not writable: open /opt: permission denied",
                                           update::ErrNotWritable());
  f.open();
  f.w.press("Update");
  f.runJobs();
  EXPECT_EQ(f.paragraphs(), std::vector<std::string>{"Update failed."});
  EXPECT_EQ(f.w.buttons(), std::vector<std::string>{"&Close"});
  auto box = f.notesBox();
  ASSERT_TRUE(box);
  auto md = std::dynamic_pointer_cast<widgets::MarkdownWidget>(
      std::dynamic_pointer_cast<widgets::ScrollViewWidget>(box->Child)->Child);
  ASSERT_TRUE(md);
  std::string shown;
  // Called for its effect, with the result dropped: the rows read next are those for a width of
  // 80.
  md->ContentSize(80);
  for (const auto& row : md->Rows()) {
    // Rows are joined with a space so that a sentence wrapped over two rows is still found as one.
    for (const auto& span : row.Spans) shown += span.Text;
    shown += " ";
  }
  EXPECT_NE(shown.find("The executable directory is not writable. Rerun install.sh to update zuv."), std::string::npos)
      << shown;
  EXPECT_LT(shown.find("Rerun install.sh"), shown.find("permission denied"));
}

TEST(UpdateDialog, OnlyTheUserInstallsOrRestarts) {
  UpdateWindow u;
  u.open();
  // While a plugin acts in the user's place, neither button does anything.
  bool plugin = true;
  // The flag is captured by reference, so one window can go from refused to allowed and back.
  u.w.app.pluginHooks.userOnlyRefused = [&plugin] { return plugin; };
  u.w.press("Update");
  u.runJobs();
  EXPECT_EQ(u.svc->applied, 0);
  EXPECT_EQ(u.w.buttons(), (std::vector<std::string>{"&Update", "&Cancel"}));
  plugin = false;
  u.w.press("Update");
  u.runJobs();
  EXPECT_EQ(u.svc->applied, 1);
  plugin = true;
  u.w.press("Restart");
  EXPECT_FALSE(u.fields->RestartRequested);
  EXPECT_TRUE(u.w.app.Running->load());
}

TEST(UpdateDialog, NotesBoxHeightAndRestartAfterTheUnsavedQuestion) {
  // The three calls cover the upper limit, a value within the range and the lower limit for a
  // negative remainder.
  EXPECT_EQ(updateNotesHeight(40), 12);
  EXPECT_EQ(updateNotesHeight(5), 5);
  EXPECT_EQ(updateNotesHeight(-3), 1);
  EXPECT_EQ(shownVersion("1.4.0"), "v1.4.0");
  EXPECT_EQ(shownVersion("v1.4.0"), "v1.4.0");
  EXPECT_EQ(shownVersion("dev"), "dev");

  // Homebrew differs from the default of RestartMethod, so the last check fails if the method is
  // never copied into the fields.
  UpdateWindow u("v1.4.0", update::Kind::Homebrew);
  std::string notes;
  for (int i = 0; i < 100; i++) notes += "- change " + std::to_string(i) + "\n";
  u.svc->latest = update::Release{"1.5.0", notes, {}};
  u.open();
  ASSERT_TRUE(u.notesBox());
  EXPECT_LE(u.notesBox()->FixedHeight, 12);
  u.w.press("Update");
  u.runJobs();
  // One unsaved tab is enough to make Restart ask first. The request is recorded after the user
  // answers Quit, so backing out would leave no restart pending.
  u.w.tab("/t/a").Buf->Dirty = true;
  u.w.press("Restart");
  EXPECT_FALSE(u.fields->RestartRequested);
  EXPECT_EQ(u.w.app.Root->Overlays.size(), 1u);  // the unsaved-changes question
  EXPECT_TRUE(u.w.app.Running->load());
  u.w.press("Quit");
  EXPECT_TRUE(u.fields->RestartRequested);
  EXPECT_EQ(u.fields->RestartMethod, update::Kind::Homebrew);
  EXPECT_FALSE(u.w.app.Running->load());
}

}  // namespace
}  // namespace zuv::app
