/*
 * Implements the debug commands: simulating a click, running the active buffer as a plugin,
 * writing a screenshot or state dump, and testing keys. Clicks and dumps are not carried out
 * inside the command; they come back through the window's event queue, clicks from a worker thread
 * and dumps as an interrupt carrying a request, which the registered payload handler then writes
 * to disk. Timers and workers hold the queue weakly, so one that finishes after the window is gone
 * does nothing. Dialog callbacks and handlers keep a bare pointer to the application, which must
 * outlive them.
 */
#include "app/commands/debug_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"
#include "app/shell/debug_dump.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "command/command.h"
#include "i18n/i18n.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/keybindings_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "view/status.h"
#include "widgets/dialog.h"
#include "widgets/input.h"

namespace zuv::app {

namespace {

using namespace std::chrono_literals;

// Straight to the status bar: these notices are not copied to the Output panel.
void notify(App& a, const std::string& text, view::NotifyLevel level, std::chrono::seconds shown) {
  a.Status.SetNotification(text, level, shown);
  // The empty interrupt wakes the event loop once the display time has passed, so the screen can
  // change without waiting for a key.
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  auto wake = [queue] {
    if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{});
  };
  if (a.statusTimer) {
    a.statusTimer(shown, std::move(wake));
  } else {
    (void)base::DefaultTimers().AfterFunc(shown, std::move(wake));
  }
}

// A poster usable from any thread: it holds the window's queue weakly.
std::function<void(tui::Event)> poster(App& a, const DebugCommands& dc) {
  // A Post set in the debug state replaces the queue, and After below does the same for the
  // timers, so a caller can control both delivery and timing.
  if (dc.Post) return dc.Post;
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  return [queue](tui::Event ev) {
    if (auto q = queue.lock()) (void)q->Post(std::move(ev));
  };
}

void after(const DebugCommands& dc, std::chrono::nanoseconds d, std::function<void()> fn) {
  if (dc.After) {
    dc.After(d, std::move(fn));
  } else {
    (void)base::DefaultTimers().AfterFunc(d, std::move(fn));
  }
}

// The dialog goes first, even when the text turns out to be wrong, so that the click lands on what
// was beneath it.
void submitClick(App& a, DebugCommands& dc, const std::string& text) {
  a.DismissDialog();
  // The click comes from a worker, where nothing tells it from the user's own.
  if (!a.mayRun("debug.simulateClick")) return;
  ClickParse c = parseClickText(text);
  if (!c.warning.empty()) {
    notify(a, c.warning, view::NotifyWarning, 3s);
    return;
  }
  auto post = poster(a, dc);
  // Press and release are separate events 50 ms apart. The wait happens on a worker to keep the
  // event loop free, and the worker gets copies of the poster and coordinates rather than
  // references into the dialog.
  dc.workers.Go([post, x = c.x, y = c.y] {
    post(tui::MouseEvent{x, y, tui::ButtonPrimary, tui::ModNone});
    std::this_thread::sleep_for(50ms);
    post(tui::MouseEvent{x, y, tui::ButtonNone, tui::ModNone});
  });
}

void debugSimulateClick(App& a, const std::shared_ptr<DebugCommands>& dc) {
  if (!a.Root) return;
  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = "x y";
  auto input = widgets::NewInputWidget(std::move(ic));
  // The input's own configuration stores the submit callback, so a shared pointer in there would
  // keep the input alive forever.
  std::weak_ptr<widgets::InputWidget> weak = input;
  std::weak_ptr<DebugCommands> wdc = dc;
  App* ap = &a;
  auto submit = [ap, weak, wdc] {
    auto in = weak.lock();
    auto d = wdc.lock();
    if (in && d) submitClick(*ap, *d, in->Text());
  };
  // Enter in the field and the Click button share one path; the text passed in is ignored because
  // submit reads the field itself.
  input->Config.OnSubmit = [submit](const std::string&) { submit(); };
  auto dlg = widgets::NewDialogWidget(40, a.Borders);
  dlg->Title = std::string(i18n::Text("debug.simulateClick"));
  dlg->SetContent(input);
  dlg->Buttons = {{std::string(i18n::Text("debug.click")), submit}};
  dlg->OnDismiss = [ap] { ap->DismissDialog(); };
  dlg->Build();
  a.ShowDialog(ui::NewWidgetAdapter(dlg));
}

// The plugin's name and folder: from the tab's file, else "debug-plugin" in ".".
std::pair<std::string, std::string> debugPluginPlace(const std::string& path) {
  if (path.empty()) return {"debug-plugin", "."};
  std::string name = base::Base(path);
  // The length test keeps a file named just ".lua" from ending up with an empty name. For
  // "/p/hello.lua" the result is "hello" and "/p".
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
  return {name, base::Dir(path)};
}

void debugRunPlugin(App& a) {
  // A plugin simulating input could run this and lift itself out of its own grant.
  if (a.pluginHooks.pluginInputActive && a.pluginHooks.pluginInputActive()) return;
  if (!a.PluginManager || !a.EditorGroup || !a.EditorGroup->Editor || !a.pluginHooks.RegisterDebugPlugin ||
      !a.pluginHooks.WirePlugin) {
    notify(a, std::string(i18n::Text("status.noActiveEditor")), view::NotifyWarning, 3s);
    return;
  }
  std::string source;
  if (auto& buf = a.EditorGroup->Editor->Buf) {
    const auto& lines = buf->Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      // The newline goes before each line but the first, so the joined source has none added at
      // its end.
      if (i) source += '\n';
      source += lines[i].str();
    }
  }
  // Splitting on whitespace finds no fields in a buffer of blanks and newlines, so that counts as
  // empty too, as does an editor without a buffer.
  if (base::Fields(source).empty()) {
    notify(a, std::string(i18n::Text("status.bufferIsEmpty")), view::NotifyWarning, 3s);
    return;
  }
  auto [name, dir] = debugPluginPlace(a.EditorGroup->ActiveFilePath());
  auto p = std::make_shared<plugin::Plugin>();
  p->Name = name;
  p->Dir = dir;
  p->Enabled = true;
  p->Manifest.Name = name;
  p->Manifest.Entry = "inline";
  // The grant, storage folder, workers and panels are all set before the source is initialised, so
  // they are in place for whatever it does at that point.
  p->Granted = debugRunGrant();
  p->StorageDir = a.PluginManager->StorageDir();
  p->Workers = a.PluginManager->Workers;
  p->Panels = a.PluginManager->Panels();
  // A plugin that fails here has not been registered or wired yet, so returning leaves nothing to
  // undo in the application.
  if (auto err = p->InitFromSource(source)) {
    notify(a, i18n::Format("status.pluginError", {{"error", err.message()}}), view::NotifyError, 5s);
    return;
  }
  a.pluginHooks.RegisterDebugPlugin(p);
  a.pluginHooks.WirePlugin(p);
  // The panel can be made active only after registering and wiring, and it is looked up by
  // "plugin." and the name, as in "plugin.hello".
  if (!p->SidebarTitle.empty() && a.Sidebar) a.Sidebar->SetActivePanel("plugin." + name);
  if (!p->BottomTitle.empty() && a.BottomPanel) a.BottomPanel->SetActivePanel("plugin." + name);
  notify(a, i18n::Format("status.pluginLoaded", {{"name", name}}), view::NotifyInfo, 3s);
}

void requestDump(App& a, DebugCommands& dc, DebugWriteRequest req) {
  a.DismissDialog();
  // The dialog's frame must be gone from the screen before it is read.
  after(dc, 50ms, [post = poster(a, dc), req = std::move(req)] { post(tui::InterruptEvent{std::any(req)}); });
}

void debugKeyboardTester(App& a) {
  // Does not open over another dialog or overlay.
  if (!a.Root || a.Root->HasOverlay()) return;
  auto kt = ui::NewKeyTesterWidget(std::string(i18n::Text("keytester.pressAnyKeyCombination")));
  kt->Borders = a.Borders;
  App* ap = &a;
  kt->OnDismiss = [ap] { ap->DismissDialog(); };
  // Reads the current bindings at each lookup, so it follows a rebind. The first binding with the
  // key text wins, and an unbound key gives an empty string.
  kt->LookupBinding = [ap](const std::string& key) {
    for (const auto& b : ap->Keybindings)
      if (b.Key == key) return b.Command;
    return std::string();
  };
  a.ShowDialog(kt);
}

// The dump names are fixed and relative: never write through a link or into anything
// but a regular file planted under them.
base::Error writeOwnDumpFile(const std::string& path, std::string_view data) {
  // There is no O_TRUNC, so an existing file keeps its content until the type check has passed.
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_NONBLOCK
  // keeps a FIFO without a reader from blocking the event loop.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return base::PathError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return base::PathError("stat", path, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::PathError("open", path, EINVAL);
  }
  // From here on the old content is gone; a failed write can leave the file empty or partly
  // written.
  if (::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    return base::PathError("truncate", path, e);
  }
  if (auto err = base::WriteAll(fd, data)) {
    ::close(fd);
    return base::PathError("write", path, base::Errno(err));
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) return base::PathError("close", path, errno);
  return {};
}

}  // namespace

// Reads two whitespace-separated integers and ignores further fields. "12 40" gives x 12 and y 40,
// and "12" alone gives the usage warning. The coordinates are valid only when the warning is
// empty, since a bad second field is found after x has been set.
ClickParse parseClickText(const std::string& text) {
  auto fields = base::Fields(text);
  ClickParse out;
  if (fields.size() < 2) {
    out.warning = std::string(i18n::Text("status.usageXY"));
    return out;
  }
  auto number = [](std::string_view f, int& v) {
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // The end check rejects trailing characters: for "4x" from_chars succeeds with 4 but stops
    // before the x.
    return ec == std::errc() && end == f.data() + f.size();
  };
  if (!number(fields[0], out.x) || !number(fields[1], out.y))
    out.warning = std::string(i18n::Text("status.invalidCoordinates"));
  return out;
}

// The grant for a plugin run from the editor, given without asking the user. Permissions not named
// here keep the defaults of PermissionSet.
plugin::PermissionSet debugRunGrant() {
  plugin::PermissionSet g;
  g.PanelSidebar = g.PanelBottom = g.PanelDrawer = g.PanelEditor = true;
  g.Commands = g.Keybindings = true;
  g.EditorRead = g.EditorWrite = g.EditorDiagnostics = g.EditorBookmarks = g.EditorDecorations =
      g.FileHandlers = true;
  g.FsRead.Paths = std::vector<std::string>{"*"};
  g.FsWrite.Paths = std::vector<std::string>{"*"};
  g.SystemEnv = true;
  g.TerminalControl = g.TerminalRead = true;
  g.NetworkHTTP.All = true;
  g.NetworkRPC.All = true;
  g.EventsFile = g.EventsEditor = true;
  g.Storage = g.ClipboardRead = g.Input = g.ScreenRead = true;
  return g;
}

// Runs when the posted request comes back through the event loop. A kind other than "state" or
// "screenshot" is ignored without a notice.
void HandleDebugWriteRequest(App& a, const DebugWriteRequest& req) {
  if (req.Kind == "state") {
    auto err = writeOwnDumpFile(req.Path, EncodeDebugState(BuildDebugState(a)));
    if (err) {
      notify(a, i18n::Format("status.dumpError", {{"error", err.message()}}), view::NotifyError, 3s);
    } else {
      notify(a, i18n::Format("status.stateSaved", {{"path", req.Path}}), view::NotifyInfo, 3s);
    }
  } else if (req.Kind == "screenshot") {
    auto err = writeOwnDumpFile(req.Path, a.Screenshot(req.Terminals));
    if (err) {
      notify(a, i18n::Format("status.screenshotError", {{"error", err.message()}}), view::NotifyError, 3s);
    } else {
      notify(a, i18n::Format("status.screenshotSaved", {{"path", req.Path}}), view::NotifyInfo, 3s);
    }
  }
}

void registerDebugCommands(App& app) { registerDebugCommandsWith(app, std::make_shared<DebugCommands>()); }

void registerDebugCommandsWith(App& app, std::shared_ptr<DebugCommands> dc) {
  App* a = &app;
  // Must be registered for the dump commands to have an effect: they only post a
  // DebugWriteRequest, and this handler does the writing.
  app.Payloads.Register<DebugWriteRequest>(
      std::function<PayloadResult(const DebugWriteRequest&)>([a](const DebugWriteRequest& r) {
        HandleDebugWriteRequest(*a, r);
        return PayloadResult{};
      }));
  // The handlers own the commands' state, so the click workers are joined when the
  // registry goes away.
  addCommand(app, "debug.simulateClick", "command.debugSimulateClick", {"debug", "click", "mouse", "test"},
             [a, dc] { debugSimulateClick(*a, dc); });
  addCommand(app, "debug.runPlugin", "command.debugRunCurrentFileAsPlugin",
             {"debug", "plugin", "lua", "test", "run"}, [a] { debugRunPlugin(*a); });
  addCommand(app, "debug.screenshot", "command.debugScreenshot", {"debug", "screenshot", "capture"}, [a, dc] {
    DebugWriteRequest req{"screenshot", "screenshot.txt"};
    // Checked before the request is queued, so a refused write neither dismisses a dialog nor
    // starts the timer.
    if (a->writeRefusal(req.Path)) return;
    // A plugin's capture shows terminals only with their own grant.
    req.Terminals = !(a->pluginHooks.actLacks && a->pluginHooks.actLacks("terminal.read"));
    requestDump(*a, *dc, std::move(req));
  });
  addCommand(app, "debug.dumpState", "command.debugDumpState", {"debug", "dump", "state", "json"}, [a, dc] {
    DebugWriteRequest req{"state", "debug-state.json"};
    if (a->writeRefusal(req.Path)) return;
    requestDump(*a, *dc, std::move(req));
  });
  addCommand(app, "debug.keyboardTester", "command.debugKeyboardTester",
             {"debug", "keyboard", "key", "tester", "input"}, [a] { debugKeyboardTester(*a); });
}

}  // namespace zuv::app
