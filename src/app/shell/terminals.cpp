/*
 * Starts, finds, resizes and closes shell terminals shown as bottom-panel tabs or as editor tabs.
 * Panel terminals sit in Terminals in the same order as the panel widget's own list, since indexes
 * pass between the two; editor terminals sit in EditorTerminals and are reached through a tab key
 * built from their identifier. Terminal threads only post interrupt events, and the UI loop turns
 * a TerminalExited record into CloseTerminal. connectTerminals creates the panel widget and
 * registers that handler, so it belongs before the first spawn.
 */
#include "app/shell/terminals.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "base/error.h"
#include "base/log.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "terminal/integration.h"
#include "terminal/terminal.h"
#include "term/tcell_screen.h"
#include "tui/event.h"
#include "ui/group/editor_group.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {

namespace {

constexpr int kDefaultCols = 80, kDefaultRows = 24;

// Takes the label, then the last part of the shell's path ("/bin/sh" gives "sh"), then the
// translated word for a terminal.
std::string editorTerminalTitle(const TerminalSpec& spec) {
  if (!spec.Label.empty()) return spec.Label;
  if (!spec.Shell.empty()) {
    const size_t slash = spec.Shell.find_last_of('/');
    return slash == std::string::npos ? spec.Shell : spec.Shell.substr(slash + 1);
  }
  return std::string(i18n::Text("panel.terminal"));
}

}  // namespace

// stat follows symbolic links, so a link to a folder passes.
base::Error checkTerminalDir(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return base::Error::Wrap("terminal cwd", base::Errorf("stat {}: {}", dir, std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return base::Errorf("terminal cwd {}: not a directory", dir);
  return {};
}

// An empty record carries nothing to handle and serves to wake the loop. Without a screen, or once
// its queue is gone, the record is dropped.
void App::postFromWorker(std::any record) {
  if (!Screen) return;
  std::weak_ptr<tui::EventQueue> weak = Screen->SharedEvents();
  if (auto q = weak.lock()) (void)q->Post(tui::InterruptEvent{std::move(record)});
}

// The records are copies that share their terminal and widgets, so a caller may close terminals
// while walking the result, but a changed ID or Label does not reach the register.
std::vector<TerminalTab> App::allTerminals() const {
  std::vector<TerminalTab> out = Terminals;
  out.insert(out.end(), EditorTerminals.begin(), EditorTerminals.end());
  return out;
}

// The pointer goes into one of the two vectors: adding or removing a terminal can invalidate it,
// so use it at once.
TerminalTab* App::terminalByID(const std::string& id) {
  for (auto* list : {&Terminals, &EditorTerminals}) {
    for (TerminalTab& t : *list)
      if (t.ID == id) return &t;
  }
  return nullptr;
}

// The record enters a list only after the shell has started, so a failure leaves both lists and
// the tabs as they were.
base::Result<std::string> App::SpawnTerminalSpec(const TerminalSpec& spec) {
  auto view = std::make_shared<ui::TerminalWidget>();
  view->InputRefused = [this] { return pluginHooks.terminalInputRefused && pluginHooks.terminalInputRefused(); };
  // The palette is the application's, updated in place when the theme changes.
  view->Palette = std::shared_ptr<const ui::TerminalColorPalette>(std::shared_ptr<void>{}, &Palette);
  // The view stores a padding only when the caller gave one; applyTerminalViewSettings relies on
  // that to tell a terminal's own padding from the configured one. A negative value becomes 0.
  int64_t padding = Settings.Terminal.PaddingX;
  if (spec.PaddingX) {
    padding = std::max<int64_t>(0, *spec.PaddingX);
    view->PaddingX = padding;
  }

  std::shared_ptr<ui::TerminalTabWidget> tab;
  widgets::Rect size;
  if (spec.InEditor) {
    tab = ui::NewTerminalTabWidget(view, padding);
    if (EditorGroup) tab->SetRect(EditorGroup->ContentRect());
    size = tab->ContentRect();
  } else if (ContentSplit && TerminalPanel) {
    // The same calculation as in fitTerminals, so the shell starts at the size the layout will
    // give it. The final false says there is no scrollback yet.
    const widgets::Rect cs = ContentSplit->GetRect();
    const widgets::Rect area = ContentSplit->bottomRect(cs.X, cs.Y, cs.W, cs.H);
    size = TerminalPanel->ContentRectFor(*view, 0, 0, area.W, area.H - 2, false);
  }
  // Each dimension falls back by itself: a width of 0 with a height of 10 gives 80×10.
  const int cols = size.W > 0 ? static_cast<int>(size.W) : kDefaultCols;
  const int rows = size.H > 0 ? static_cast<int>(size.H) : kDefaultRows;

  std::string program = spec.Shell;
  std::vector<std::string> args = spec.Args;
  // Shell integration changes only the configured shell; a program named by the caller starts with
  // exactly the arguments given.
  if (spec.Shell.empty()) {
    program = Settings.Terminal.Shell;
    args = Settings.Terminal.Args;
    if (Settings.Terminal.ShellIntegration) std::tie(program, args) = terminal::IntegrateShell(program, args);
  }

  // Shows the error in the status line as well as returning it, which is why SpawnTerminal can
  // drop the result.
  auto fail = [this](const base::Error& err) -> base::Result<std::string> {
    StatusError(i18n::Format("status.failedToOpenTerminal", {{"error", err.message()}}));
    return err;
  };
  std::string dir = spec.Cwd;
  if (dir.empty()) {
    dir = Workspace.Primary();
  } else if (base::Error err = checkTerminalDir(dir)) {
    return fail(err);
  }

  std::vector<std::string> env = spec.Env;
  env.push_back("ZUV_FORWARD_SOCKET=" + forwardSocket);
  auto made = terminal::Terminal::New(program, cols, rows, Settings.Terminal.Scrollback, env, dir, args);
  if (!made.ok()) {
    base::LogError("terminal.New", {{"err", made.error().message()}});
    return fail(made.error());
  }
  std::shared_ptr<terminal::Terminal> term(std::move(*made));
  // Numbers are not given back when a terminal closes, so a late exit record cannot hit a newer
  // terminal. A bad folder or a failed New uses no number; a failed Run does.
  const std::string id = "terminal-" + std::to_string(TerminalSeq++);
  // Both run on the terminal's own threads: they only post.
  term->OnUpdate = [this] { postFromWorker(std::any{}); };
  // Copied because the callback outlives spec. A kept terminal posts an empty record on exit, so
  // its tab stays.
  const bool keep = spec.KeepOpen;
  term->OnExit = [this, keep, id] { postFromWorker(keep ? std::any{} : std::any{TerminalExited{id}}); };
  // Both callbacks are set before this call because a short command may end at once.
  if (base::Error err = term->Run()) return fail(err);

  view->Term = term;
  view->WorkDir = dir;
  view->CtrlVPastes = Settings.Terminal.CtrlVPastes;
  view->SuperShortcuts = Root && (*Root->ControlModifiers & tui::ModMeta) != 0;
  view->OnOpenURL = [](const std::string& url) { OpenURL(url); };
  view->OnOpenFile = [this](const std::string& path, int64_t line, int64_t col) { openFileLink(path, line, col); };

  TerminalTab rec{id, spec.Label, term, view, tab};
  if (spec.InEditor) {
    // Set before the tab opens, so that closing the tab by any route also ends its shell. The
    // identifier is captured by value because the record moves within its vector.
    tab->OnClose = [this, id] { releaseEditorTerminal(id); };
    EditorTerminals.push_back(rec);
    if (EditorGroup) {
      EditorGroup->OpenPluginTab(editorTerminalKey(id), editorTerminalTitle(spec), tab);
      if (Root) Root->SetFocus(EditorGroup);
    }
  } else {
    // Appended to Terminals and to the panel together, which keeps index i the same in both.
    Terminals.push_back(rec);
    if (TerminalPanel) TerminalPanel->AddTerminalLabeled(view, spec.Label);
    if (BottomPanel) BottomPanel->SetActivePanel("terminal");
    if (ContentSplit) ContentSplit->ShowBottom = true;
    if (TerminalPanel && Root) Root->SetFocus(TerminalPanel);
  }
  return id;
}

void App::SpawnTerminal() { (void)SpawnTerminalSpec({}); }

void App::SpawnEditorTerminal() {
  TerminalSpec spec;
  spec.InEditor = true;
  (void)SpawnTerminalSpec(spec);
}

base::Error App::SendToTerminal(const std::string& id, std::string_view text) {
  TerminalTab* t = terminalByID(id);
  if (!t) return base::Errorf("no terminal {}", base::Quote(id));
  t->Term->WriteString(text);
  return {};
}

base::Result<std::string> App::TerminalTail(const std::string& id, int64_t max) {
  TerminalTab* t = terminalByID(id);
  if (!t) return base::Errorf("no terminal {}", base::Quote(id));
  std::string tail = t->Term->RawTail();
  // Keeps the last max bytes, and everything when max is 0 or less: "hello" with 2 loses its first
  // 3 bytes and gives "lo". The cut counts bytes, not characters.
  if (max > 0 && static_cast<size_t>(max) < tail.size()) tail.erase(0, tail.size() - static_cast<size_t>(max));
  return tail;
}

base::Result<std::string> App::TerminalScreen(const std::string& id) {
  TerminalTab* t = terminalByID(id);
  if (!t) return base::Errorf("terminal {} not found", base::Quote(id));
  return t->Term->ScreenText();
}

std::vector<TerminalInfo> App::ListTerminals() {
  std::vector<TerminalInfo> out;
  for (const TerminalTab& t : allTerminals()) {
    const auto [cols, rows] = t.Term->Size();
    out.push_back({t.ID, t.Label, t.location(), cols, rows});
  }
  return out;
}

void App::forgetAppTerminal(const std::string& id) {
  std::erase_if(appTerminals, [&](const auto& e) { return e.second == id; });
}

// The record leaves the list before Close, so a second call for the same identifier returns false.
// The copy also keeps the tab alive, and with it the OnClose callback whose captured id is still
// being read here.
bool App::releaseEditorTerminal(const std::string& id) {
  auto it = std::find_if(EditorTerminals.begin(), EditorTerminals.end(), [&](const auto& t) { return t.ID == id; });
  if (it == EditorTerminals.end()) return false;
  TerminalTab rec = *it;
  EditorTerminals.erase(it);
  rec.Term->Close();
  forgetAppTerminal(id);
  return true;
}

// True means the identifier belonged to an editor terminal, and CloseTerminal then stops. Without
// a group or a matching tab the terminal is released directly.
bool App::closeEditorTerminal(const std::string& id) {
  if (std::none_of(EditorTerminals.begin(), EditorTerminals.end(), [&](const auto& t) { return t.ID == id; }))
    return false;
  // Closing the tab releases the terminal through its OnClose.
  if (!(EditorGroup && EditorGroup->ClosePluginTab(editorTerminalKey(id)))) releaseEditorTerminal(id);
  return true;
}

// Another page, such as Output, keeps the area open; focus goes to the editor either way.
void App::hideBottomPanelIfTerminalActive() {
  if (!BottomPanel || BottomPanel->ActivePanel == "terminal") {
    if (ContentSplit) ContentSplit->ShowBottom = false;
  }
  focusEditor();
}

// An unknown identifier does nothing, so an exit record for a terminal already closed is harmless.
void App::CloseTerminal(const std::string& id) {
  if (closeEditorTerminal(id)) return;
  auto it = std::find_if(Terminals.begin(), Terminals.end(), [&](const auto& t) { return t.ID == id; });
  if (it == Terminals.end()) return;
  const auto index = static_cast<int64_t>(it - Terminals.begin());
  TerminalTab rec = *it;
  rec.Term->Close();
  // Must precede the erase: CloseActiveTerminal passes a reference to the ID inside this very
  // element.
  forgetAppTerminal(id);
  Terminals.erase(it);
  if (TerminalPanel) TerminalPanel->RemoveTerminal(index);
  if (Terminals.empty()) {
    hideBottomPanelIfTerminalActive();
  } else if (TerminalPanel && Root) {
    Root->SetFocus(TerminalPanel);
  }
}

void App::CloseActiveTerminal() {
  if (!TerminalPanel) return;
  const int64_t i = TerminalPanel->active;
  if (i < 0 || i >= static_cast<int64_t>(Terminals.size())) return;
  CloseTerminal(Terminals[static_cast<size_t>(i)].ID);
}

// Closes panel terminals only; editor terminals keep running.
void App::CloseAllTerminals() {
  std::vector<TerminalTab> all = std::move(Terminals);
  Terminals.clear();
  if (TerminalPanel) {
    // From last to first, so a removal does not shift the indexes still to be visited.
    for (auto i = static_cast<int64_t>(TerminalPanel->widgets.size()) - 1; i >= 0; --i) TerminalPanel->RemoveTerminal(i);
  }
  for (TerminalTab& t : all) {
    t.Term->Close();
    forgetAppTerminal(t.ID);
  }
  hideBottomPanelIfTerminalActive();
}

// Ends the shells and empties both lists, but leaves widgets, focus and appTerminals untouched,
// unlike CloseAllTerminals.
void App::closeEveryTerminal() {
  std::vector<TerminalTab> all = allTerminals();
  Terminals.clear();
  EditorTerminals.clear();
  for (TerminalTab& t : all) t.Term->Close();
}

// The editor tab is tried first; an identifier without one falls through to the panel list. The
// empty record wakes the loop after the change.
base::Error App::FocusTerminal(const std::string& id) {
  if (EditorGroup && EditorGroup->FocusPluginTab(editorTerminalKey(id))) {
    if (Root) Root->SetFocus(EditorGroup);
    postFromWorker(std::any{});
    return {};
  }
  auto it = std::find_if(Terminals.begin(), Terminals.end(), [&](const auto& t) { return t.ID == id; });
  if (it == Terminals.end()) return base::Errorf("no terminal {}", base::Quote(id));
  if (ContentSplit) ContentSplit->ShowBottom = true;
  if (TerminalPanel) TerminalPanel->SetActive(it - Terminals.begin());
  if (BottomPanel) BottomPanel->SetActivePanel("terminal");
  if (TerminalPanel && Root) Root->SetFocus(TerminalPanel);
  postFromWorker(std::any{});
  return {};
}

void App::ensureUsablePanelSize() {
  if (!ContentSplit) return;
  const int64_t h = ContentSplit->GetRect().H;
  // With a height of 40, a bottom height of 3 or 38 becomes min(20, 36) = 20. In a small window
  // the second limit wins: a height of 6 gives 2.
  if (ContentSplit->BottomH < 5 || ContentSplit->BottomH > h - 4)
    ContentSplit->BottomH = std::min<int64_t>(h / 2, h - 4);
  if (ContentSplit->RightW < 30) ContentSplit->RightW = 60;
}

void App::switchTerminal(int delta) {
  if (Terminals.empty() || !TerminalPanel) return;
  const auto n = static_cast<int64_t>(Terminals.size());
  // Adding n keeps the remainder from going negative: from tab 0 of 3, a step of -1 gives (0 - 1 +
  // 3) % 3 = 2. This holds for steps no lower than -n.
  TerminalPanel->SetActive((TerminalPanel->active + delta + n) % n);
  if (ContentSplit && !ContentSplit->ShowBottom) {
    ensureUsablePanelSize();
    showTerminalPanel();
  }
  if (BottomPanel) BottomPanel->SetActivePanel("terminal");
  if (Root) Root->SetFocus(TerminalPanel);
}

void App::NextTerminal() { switchTerminal(1); }
void App::PrevTerminal() { switchTerminal(-1); }

// Does nothing while an overlay is open or when the focused widget is not a terminal.
void App::SendNextTerminalKey() {
  if (!Root || Root->HasOverlay()) return;
  if (auto t = std::dynamic_pointer_cast<ui::TerminalKeyTarget>(focusedTerminalWidget())) Root->SendNextTerminalKey(t);
}

void App::ToggleTerminalShortcutForwarding() {
  if (!Root) return;
  Root->SetForwardShortcuts(!Root->ForwardShortcuts);
  // Read after the switch, so the message names the new state.
  statusMessage(std::string(i18n::Text(Root->ForwardShortcuts ? "status.terminalShortcutsForwarded"
                                                               : "status.zuvShortcutsPrioritized")),
                view::NotifyInfo);
}

void App::applyTerminalViewSettings(const config::TerminalSettings& s, bool superShortcuts) {
  // The copies share their widgets, so these writes reach the live views.
  for (TerminalTab& t : allTerminals()) {
    t.Widget->CtrlVPastes = s.CtrlVPastes;
    t.Widget->SuperShortcuts = superShortcuts;
    // A terminal's own padding wins: 2 stays 2 when the setting becomes 4. Panel terminals have no
    // Tab and are skipped here.
    if (t.Tab) t.Tab->PaddingX = t.Widget->PaddingX ? std::max<int64_t>(0, *t.Widget->PaddingX) : s.PaddingX;
  }
}

void App::resizeEditorTerminals() {
  if (EditorTerminals.empty() || !EditorGroup) return;
  const widgets::Rect r = EditorGroup->ContentRect();
  for (TerminalTab& t : EditorTerminals) {
    // Comes before the size checks, so a terminal without room is acknowledged too.
    t.Term->AckUpdate();
    if (r.W <= 0 || r.H <= 0 || !t.Tab) continue;
    t.Tab->SetRect(r);
    const widgets::Rect c = t.Tab->ContentRect();
    if (c.W > 0 && c.H > 0) t.Term->Resize(static_cast<int>(c.W), static_cast<int>(c.H));
  }
}

void App::fitTerminals() {
  resizeEditorTerminals();
  // While the area is hidden, panel terminals are neither acknowledged nor resized.
  if (!ContentSplit || !ContentSplit->ShowBottom || !TerminalPanel) return;
  const widgets::Rect cs = ContentSplit->GetRect();
  const widgets::Rect area = ContentSplit->bottomRect(cs.X, cs.Y, cs.W, cs.H);
  // Background tabs are fitted too, so switching to one needs no resize. Having scrollback can
  // change the rectangle, so the size is worked out again on each call.
  for (TerminalTab& t : Terminals) {
    t.Term->AckUpdate();
    const widgets::Rect c =
        TerminalPanel->ContentRectFor(*t.Widget, 0, 0, area.W, area.H - 2, t.Term->ScrollbackLen() > 0);
    if (c.W > 0 && c.H > 0) t.Term->Resize(static_cast<int>(c.W), static_cast<int>(c.H));
  }
}

void App::connectTerminals() {
  TerminalPanel = ui::NewTerminalPanelWidget(std::make_shared<const term::BorderSet>(Borders));
  TerminalPanel->PaddingX = Settings.Terminal.PaddingX;
  if (BottomPanel) BottomPanel->ReplacePanelWidget("terminal", TerminalPanel);
  // Runs when the loop handles the record, so the lists are changed there and not on the
  // terminal's thread.
  Payloads.Register<TerminalExited>([this](const TerminalExited& e) {
    CloseTerminal(e.ID);
    return PayloadResult{};
  });
}

}  // namespace zuv::app
