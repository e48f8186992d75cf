// One loaded plugin: its identity and grant, the sandboxed Lua state its script runs
// in, what the script registered (listeners, hooks, timers), and the host callbacks
// through which it reaches the application. All Lua runs on the UI loop; background
// work reaches it only through SafePostAsync.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "plugin/budget.h"
#include "plugin/host.h"
#include "plugin/manifest.h"
#include "plugin/permissions.h"

struct lua_State;

namespace zuv::base {
class WorkerGroup;
}
namespace zuv::tui {
struct KeyEvent;
}

namespace zuv::plugin {

class Plugin;
class PanelFactory;
class PluginPanelWidget;
class pluginStore;
struct ExecRuns;
struct ProcTable;
struct RPCTable;
class RPCStream;

// The open Lua state of a plugin; L becomes null once the state is closed, so handles
// that outlive it touch nothing. L is written only on the UI loop, under mu.
struct LuaStateOwner {
  lua_State* L = nullptr;
  std::mutex mu;
  // Registry slots of references dropped since the UI loop last freed them: the last
  // owner of a reference may be a timer or worker thread, which must not touch L.
  std::vector<int> released;

  // Frees the slots in released; on the UI loop only.
  void FreeReleased();
};

// A registry reference to a Lua value. Dropping it never touches the state: its slot
// is freed by the UI loop before the next Lua call.
class LuaRef {
 public:
  LuaRef() = default;
  // Pops the value on top of from's stack (the state's main thread or one of its
  // coroutines; the main thread when null) into the registry.
  static std::shared_ptr<LuaRef> Pop(const std::shared_ptr<LuaStateOwner>& owner, lua_State* from = nullptr);
  ~LuaRef();
  LuaRef(const LuaRef&) = delete;
  LuaRef& operator=(const LuaRef&) = delete;

  // Pushes the value; false (nothing pushed) when the state is closed.
  bool Push() const;
  lua_State* State() const;

 private:
  std::weak_ptr<LuaStateOwner> owner_;
  int ref_ = -2;  // LUA_NOREF
};

// An argument handed to a Lua function: nil, a boolean, an integer, a number, a
// string, or a Lua value kept by reference.
using LuaValue = std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<LuaRef>>;

// A background result for the UI loop, which calls Callback when it is set.
struct PluginAsyncResult {
  std::shared_ptr<plugin::Plugin> Plugin;
  std::function<void()> Callback;
};

// Where timers come from: fn runs on some worker after delay; the returned function
// stops it and never blocks. The same clock times the plugin's calls. Tests inject a
// manual clock.
class TimerClock : public CallClock {
 public:
  virtual std::function<void()> AfterFunc(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
};
// The process-wide timer service behind a TimerClock.
TimerClock& SystemTimerClock();

// Caps on what one plugin may keep alive: live timers, listeners of one event, and
// background jobs of one kind in flight.
inline constexpr size_t kMaxLiveTimers = 1000;
inline constexpr size_t kMaxListeners = 1000;
inline constexpr int kMaxJobsPerKind = 64;

// About 31 years: longer delays mean never, and every shorter one fits in nanoseconds.
inline constexpr int64_t kTimerNeverMs = 1'000'000'000'000;
// Posts an unwired plugin keeps for its host; later ones are dropped.
inline constexpr size_t kMaxEarlyPosts = 1024;

// The raised Lua value of an interpreter error, as text.
struct LuaErrorDetail : base::ErrorDetail {
  std::string value;
};

// Plain text of the raised value, without the interpreter's decoration; other errors
// (and none) pass through.
base::Error hookError(const base::Error& err);

// The events a plugin may subscribe to and the permission each needs.
struct EventTable {
  std::vector<std::string_view> Names;
  std::string_view Permission;
};
const std::vector<EventTable>& EventTables();

// A sidebar glyph for plain and Nerd Font icons; both empty means none.
struct PanelIcon {
  std::string Plain;
  std::string Nerd;
};

// A command a plugin registers; Handler calls its Lua function.
struct PluginCommand {
  std::string ID;
  std::string Title;
  std::function<base::Error()> Handler;
};

struct PluginKeybinding {
  std::string Key;  // key-binding syntax, not checked here
  std::string Command;
};

// A way to open files: claimed by extension or by leading bytes, shown as a panel.
struct FileHandler {
  std::string ID;
  std::string Title;
  std::vector<std::string> Extensions;  // lower case, no leading dot, never empty
  std::string Magic;                    // at most kMaxFileHandlerMagic bytes
  std::shared_ptr<LuaRef> Open;

  // Whether the last extension of path's last element is one of Extensions.
  bool matchesExtension(std::string_view path) const;
};
inline constexpr size_t kMaxFileHandlerMagic = 512;

// What the terminal can show of pictures: protocol 0 none, 1 kitty; the cell size in
// pixels.
struct GraphicsInfo {
  int Protocol = 0;
  int64_t CellW = 0, CellH = 0;
};

struct CommandInfo {
  std::string ID;
  std::string Title;
};

// One row of an information dialog.
struct InfoRow {
  std::string Key;
  std::string Value;
};

// One entry of a plugin menu (sidebar actions, widget menus).
struct MenuItem {
  std::string Label;
  std::string Command;
  bool Separator = false;
  std::optional<bool> Checked;
};

// One span of rendered Markdown: its text and theme style number.
struct MarkdownSpan {
  std::string Text;
  int64_t Style = 0;
};
using MarkdownLine = std::vector<MarkdownSpan>;

// The prompt a plugin opens at the bottom of the window; the host calls back with the
// text as it changes, on submit and on cancel, and offers it every key first.
struct CommandLineOptions {
  std::string Prefix = ":";
  std::string Text;
  std::function<void(const std::string& text)> OnChange;
  std::function<void(const std::string& text)> OnSubmit;
  std::function<void()> OnCancel;
  // True: the key is consumed and the prompt does not handle it.
  std::function<bool(const tui::KeyEvent& ev)> OnKey;
};

// A highlight, text range or line note over a file; lines and columns from 0.
struct DecorationItem {
  int64_t StartLine = 0, StartCol = 0, EndLine = 0, EndCol = 0;
  bool Text = false;  // a column range instead of whole lines
  std::string Note;   // not empty: a note under StartLine
  int64_t Style = 0;
};

// A diagnostic a plugin publishes; severity 1 error, 2 warning, 3 info, 4 hint.
struct DiagnosticItem {
  int64_t StartLine = 0, StartCol = 0, EndLine = 0, EndCol = 0;
  int64_t Severity = 2;
  int64_t Style = 0;  // 0: the severity's own
  std::string Message;
  std::string Source;
};

struct BookmarkItem {
  int64_t Line = 0;
  char32_t Icon = 0;
  int64_t Style = 0;
};

// An entry a plugin adds to the editor's context menu.
struct ContextMenuEntry {
  std::string Label;
  bool Separator = false;
  std::function<void()> OnSelect;
};

// A changes view of a unified diff.
struct ChangesOptions {
  std::string ID;
  std::string Title;
  std::string Description;
  std::string Diff;
};

// A drawer asked for before the host could open one.
struct pendingDrawerCall {
  std::shared_ptr<PluginPanelWidget> panel;
  int64_t width = 40;
  int64_t minWidth = 20;
  std::string side = "right";
};

class Plugin : public std::enable_shared_from_this<Plugin> {
 public:
  Plugin();
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  std::string Name;
  std::string Dir;
  std::string Repo;
  std::string RepoPath;
  plugin::Manifest Manifest;
  PermissionSet Granted;
  bool Enabled = false;
  bool InstalledFromURL = false;
  std::string StorageDir;
  // The storage file's cache, made on first use by storage().
  std::shared_ptr<pluginStore> store;

  // What register contributed.
  std::string SidebarTitle;
  PanelIcon SidebarIcon;
  std::shared_ptr<LuaRef> RenderFunc;
  std::shared_ptr<LuaRef> EventFunc;
  std::vector<MenuItem> SidebarMenuEntries;
  std::shared_ptr<LuaRef> sidebarMenuFunc;
  std::string BottomTitle;
  std::shared_ptr<LuaRef> BottomRenderFunc;
  std::shared_ptr<LuaRef> BottomEventFunc;
  std::vector<PluginCommand> Commands;
  std::vector<PluginKeybinding> PluginKeybindings;
  std::vector<plugin::FileHandler> FileHandlers;

  std::shared_ptr<LuaRef> InstallFunc;
  std::shared_ptr<LuaRef> UninstallFunc;
  // Listeners added by zuv.events.on, in registration order.
  std::map<std::string, std::vector<std::shared_ptr<LuaRef>>, std::less<>> EventListeners;
  std::string AppVersion;

  // Host callbacks, unset by default.
  std::function<void()> RequestRedraw;
  std::function<void(std::string_view level, std::string_view message)> Log;
  std::function<void(const std::string& message, const std::string& level)> Notify;
  std::function<void(const std::string& side, const std::string& key, const std::string& text, int64_t priority,
                     std::function<void()> onClick)>
      SetStatusItem;
  std::function<void(const std::string& key)> RemoveStatusItem;
  std::function<void(const std::string& text)> SetEcho;
  // Whether the command ran; an error when the plugin may not run it, raised to Lua.
  std::function<base::Result<bool>(const std::string& id)> ExecCommand;
  std::function<std::vector<CommandInfo>()> ListCommands;
  std::function<void(const std::string& text)> ClipboardWrite;
  std::function<std::string()> ClipboardRead;
  std::function<void(const std::string& title, const std::vector<InfoRow>& rows)> ShowInfoDialog;
  std::function<void(const std::string& message, const std::string& confirmLabel, const std::string& cancelLabel,
                     std::function<void()> onConfirm)>
      ShowConfirmDialog;
  std::function<void()> QuitApp;
  std::function<GraphicsInfo()> Graphics;
  // Asks the user whether the plugin may run path; answer runs on the UI loop. An error
  // ("another dialog is open") means nobody was asked.
  std::function<base::Error(const std::string& path, std::function<void(bool)> answer)> RequestExecPath;
  std::function<std::vector<MarkdownLine>(const std::string& text)> RenderMarkdown;
  // Panels, tabs and drawers. Tab keys are "plugin:<name>:<id>", or a title or the
  // host's own key; FocusTab and CloseTab answer whether the key named a tab.
  std::function<void(std::shared_ptr<PluginPanelWidget> panel, int64_t width, int64_t minWidth,
                     const std::string& side)>
      OpenDrawer;
  std::function<void()> CloseDrawer;
  std::function<base::Result<bool>(const std::string& area, bool focus)> ShowPanel;
  std::function<void(const std::string& key, const std::string& title, std::shared_ptr<PluginPanelWidget> panel)>
      OpenTab;
  std::function<bool(const std::string& key, bool focus)> FocusTab;
  std::function<bool(const std::string& key)> CloseTab;
  // Simulated input, in screen cells; keys in the key-binding syntax.
  // Clicks and drags are queued for a worker; an error when the queue is full.
  std::function<base::Error(int64_t x, int64_t y)> SimulateClick;
  std::function<base::Error(int64_t x1, int64_t y1, int64_t x2, int64_t y2)> SimulateDrag;
  std::function<base::Error(const std::string& keys)> SimulateKeys;
  std::function<base::Error(const std::string& text)> SimulateText;
  // One automation action off the UI loop: its JSON result. The context carries the
  // caller's limit and cancel.
  std::function<base::Result<std::string>(const base::Context& ctx, const std::string& action,
                                          const std::string& args)>
      RunAutomation;
  std::function<std::string()> ScreenText;
  std::function<base::Result<std::string>()> DebugState;
  // Views in the editor area. line 0 opens without a jump; fullFile shows the whole
  // file instead of compact hunks.
  std::function<void(const std::string& path, int64_t line, bool readOnly)> OpenFile;
  std::function<void(const std::string& path, const std::vector<std::string>& oldLines,
                     const std::vector<std::string>& newLines, const std::string& title, bool fullFile,
                     const std::string& patch)>
      OpenDiff;
  std::function<void(const std::string& title, const std::string& path, const std::vector<std::string>& lines)>
      OpenReadOnly;
  // The tab key of the opened view.
  std::function<base::Result<std::string>(const ChangesOptions& opts)> OpenChanges;
  std::function<void(CommandLineOptions opts)> ShowCommandLine;
  std::function<void()> HideCommandLine;
  std::function<void(const std::string& text)> SetCommandLineText;
  std::function<bool()> CommandLineActive;
  // Annotations under the plugin's source name, and the shared pane's bookmarks.
  std::function<void(const std::string& path, const std::vector<DiagnosticItem>& items)> PublishDiagnostics;
  std::function<void(const std::string& path)> ClearDiagnostics;  // "": every file
  std::function<void(const std::string& path, const std::vector<DecorationItem>& items)> SetDecorations;
  std::function<void(const std::string& path)> ClearDecorations;  // "": every file
  std::function<void(int64_t line, char32_t icon, int64_t style)> SetBookmark;
  std::function<std::optional<BookmarkItem>(int64_t line)> GetBookmark;
  std::function<void(int64_t line)> RemoveBookmark;
  std::function<void(const std::vector<BookmarkItem>& items)> SetAllBookmarks;
  std::function<std::vector<BookmarkItem>()> GetAllBookmarks;  // by line
  std::function<void()> ClearBookmarks;
  // Set by zuv.editor.register_context_menu.
  std::shared_ptr<LuaRef> EditorContextProvider;
  // A drawer asked for while OpenDrawer was unset; the newest one only.
  std::optional<pendingDrawerCall> pendingDrawer;

  // Host objects, attached by the manager before the entry file runs.
  std::shared_ptr<EditorAPI> Editor;
  std::shared_ptr<FilesystemAPI> Filesystem;
  std::shared_ptr<SystemAPI> System;
  std::shared_ptr<NetworkAPI> Network;
  std::shared_ptr<SettingsAPI> Settings;
  std::shared_ptr<TerminalAPI> Terminal;

  // Where the plugin's background jobs run (the manager's group); null means they
  // cannot start. Every job watches Context(), which Destroy cancels first.
  std::shared_ptr<base::WorkerGroup> Workers;
  const base::Context& Context() const { return ctx_; }
  // Counts a job of kind in flight: "too many <kind> (limit 64)" past the cap.
  base::Error StartJob(std::string_view kind);
  void EndJob(std::string_view kind);
  // Background program runs, cancelled and awaited (1 s at most) by Destroy.
  std::shared_ptr<ExecRuns> execRuns;
  // Live spawned processes, killed by Destroy.
  std::shared_ptr<ProcTable> procTable;
  // Open JSON-RPC connections, closed by Destroy.
  std::shared_ptr<RPCTable> rpcTable;
  // Opens the stream of a zuv.rpc connection (on a worker); set by the host.
  std::function<base::Result<std::shared_ptr<RPCStream>>(const base::Context& ctx, const std::string& endpoint)>
      DialRPC;
  // A blocking run without a time limit gets this one (and the call's own ceiling).
  std::chrono::nanoseconds SyncExecLimit = std::chrono::seconds(60);

  base::Error LastError;
  // The state's limits, read when it is made: bytes it may hold, instructions (and
  // pattern work) one outermost call may run, and the processor time and the time in
  // all it may take (on Clock).
  size_t MemoryLimit = size_t{256} << 20;
  int64_t InstructionLimit = kCallInstructionLimit;
  std::chrono::nanoseconds CallTimeLimit = kCallTimeLimit;
  std::chrono::nanoseconds CallWallLimit = kCallWallLimit;
  // Timers are scheduled on this clock; null means the system one.
  TimerClock* Clock = nullptr;
  // The panel layer above the runtime; without one the state has no panel type.
  std::shared_ptr<PanelFactory> Panels;

  // Creates the sandbox, registers the modules and runs the manifest's entry file.
  base::Error Init();
  // As Init, running source instead of an entry file.
  base::Error InitFromSource(std::string_view source);
  // Stops timers and posting and closes the state (once a running Lua call returns).
  void Destroy();
  bool Loaded() const;
  // Raised each time a new Lua state is made: who saw another number saw another state.
  uint64_t StateGeneration() const { return stateGeneration_.load(); }
  // The open state, or null.
  lua_State* State() const;
  // The owner of the open state, or null; bindings make LuaRefs with it.
  std::shared_ptr<LuaStateOwner> StateOwner() const;
  // A reference to the value at idx of L, the plugin's state or one of its coroutines;
  // null when the state is closed or L belongs to another state. Inside a Lua call.
  std::shared_ptr<LuaRef> Ref(lua_State* L, int idx);

  // The provider's entries for a click at the 1-based line and column on word; none
  // when it fails (logged under "context menu") or answers no table.
  std::vector<ContextMenuEntry> EditorContextMenuItems(int64_t line, int64_t col, const std::string& word);
  // Calls the handler's open function with the path and a tab table; the panel shows
  // the render and event functions it set there.
  base::Result<std::shared_ptr<PluginPanelWidget>> OpenFileHandler(const FileHandler& h, const std::string& path);
  // Opens the pending drawer once OpenDrawer is set; the host calls it after wiring.
  void FlushPendingDrawer();

  // Sets the posting function and hands it what was posted before it was set, in order.
  void SetPostAsync(std::function<void(PluginAsyncResult)> post);
  // Hands r to the posting function under the lock. Before the host wires the plugin,
  // r waits for SetPostAsync (a timer armed by the plugin's file may fall due first);
  // once the plugin is destroyed it is dropped. One posted callback of the plugin waits
  // in the loop at a time, the others here in order: each is posted once the one before
  // it has run, behind what reached the loop meanwhile (the user's keys), so a thousand
  // timers falling due together hold the loop for one call at a time, not a thousand.
  void SafePostAsync(PluginAsyncResult r);

  // Counts the error, logs "plugin error", and disables the plugin from the tenth on.
  void logError(std::string_view context, const base::Error& err);
  int ErrorCount() const { return errorCount_; }
  // Logs "plugin icon ignored" and tells the plugin's log; the icon is dropped.
  void warnInvalidIcon(std::string_view field, std::string_view problem);

  // Calls fn in protected mode; an error is kept in LastError and logged (and counted)
  // once, under context. Callers pass their own context instead of logging again.
  base::Error CallLuaFunc(const std::shared_ptr<LuaRef>& fn, const std::vector<LuaValue>& args = {},
                          std::string_view context = "callback");
  // As CallLuaFunc, with arguments pushed by pushArgs (which returns their count) and
  // the error logged under context.
  base::Error CallLuaFuncWith(const std::shared_ptr<LuaRef>& fn,
                              const std::function<int(lua_State*)>& pushArgs,
                              std::string_view context = "callback");
  // As CallLuaFuncWith, handing the first result to take inside the call and logging
  // nothing: the caller reports the error.
  base::Error CallLuaFuncTaking(const std::shared_ptr<LuaRef>& fn, const std::function<int(lua_State*)>& pushArgs,
                                const std::function<void(lua_State*)>& take);
  // As CallLuaFuncWith, keeping one result: whether it is a true value (false after an
  // error, which is logged under context only).
  bool CallLuaPredicate(const std::shared_ptr<LuaRef>& fn, const std::function<int(lua_State*)>& pushArgs,
                        std::string_view context);
  // Calls a panel's render function with the panel object pushProxy pushes; an error
  // is kept in LastError and logged "render". Nothing happens without a state or fn.
  base::Error CallRenderWith(const std::shared_ptr<LuaRef>& fn,
                             const std::function<void(lua_State*)>& pushProxy);
  base::Error CallOnInstall();
  // Calls the listeners of name in order; a failing one is logged and the rest run.
  void DispatchEvent(std::string_view name, const std::vector<LuaValue>& args = {});
  // Calls the "key.press" listeners with the key table until one returns a true value.
  bool DispatchKeyEvent(const std::shared_ptr<LuaRef>& keyTable);

  // The plugin's store; raises a Lua error on L when no storage path can be built.
  pluginStore& storage(lua_State* L);

  // Timers: ids 1, 2, 3 … per record, never reused. A delay or period of
  // kTimerNeverMs or more never fires; the timer still holds its id until cleared.
  int registerTimer(std::function<void()> cancel);
  void setTimerCancel(int id, std::function<void()> cancel);
  void ClearTimer(int id);
  int SetTimeout(int64_t delayMs, std::function<void()> action);
  int SetInterval(int64_t periodMs, std::function<void()> action);
  size_t LiveTimers() const;

 private:
  friend class CallScope;
  base::Error initCommon();
  base::Error runChunk(std::string_view code, const std::string& chunkName);
  // Runs body protected on the open state inside a CallScope; an outermost call starts
  // the state's work allowance afresh.
  base::Error callProtected(lua_State* L, const std::function<void(lua_State*)>& body);
  // Writes the store's changes; nothing once destroyed.
  base::Error flushStorage();
  void closeState();
  void stopTimersLocked();
  TimerClock& clock();

  mutable std::mutex mu_;
  std::shared_ptr<LuaStateOwner> state_;
  std::function<void(PluginAsyncResult)> postAsync_;
  // Callbacks posted before postAsync_ was set. Only the callback is kept: holding the
  // plugin here would keep an unwired plugin alive by itself.
  std::vector<std::function<void()>> earlyPosts_;
  // Callbacks waiting for the one in the loop to run (SafePostAsync).
  std::deque<std::function<void()>> waitingPosts_;
  bool postInLoop_ = false;
  void callListeners(const std::vector<std::shared_ptr<LuaRef>>& listeners, std::string_view context,
                     const std::function<int(lua_State*)>& pushArgs, const std::function<bool(lua_State*)>& stopAfter);
  // Wraps a callback so that, once run, the next waiting one is posted.
  PluginAsyncResult inTurn(std::function<void()> cb);
  void postNextInTurn();
  // Under mu_: posts the first waiting callback, if any, and notes whether one is in the loop.
  void postFirstWaiting();
  std::map<int, std::function<void()>> timers_;
  int nextTimerID_ = 0;
  bool destroyed_ = false;
  int errorCount_ = 0;
  std::atomic<uint64_t> stateGeneration_{0};
  // Lua calls in progress on the UI loop; Destroy inside one defers the close.
  int callDepth_ = 0;
  bool closePending_ = false;
  base::Context ctx_ = base::Context::Background();
  base::CancelHandle cancel_;
  std::map<std::string, int, std::less<>> jobs_;
};

// Registers the root module "zuv" and the restricted require on the plugin's state.
void setupZUVModule(lua_State* L, Plugin& p);
// Preloads "zuv.editor".
void setupEditorModule(lua_State* L, Plugin& p);
// Preloads "zuv.diagnostics", "zuv.decorations" and "zuv.bookmarks".
void setupAnnotationModules(lua_State* L, Plugin& p);
// Preloads "zuv.events".
void setupEventsModule(lua_State* L, Plugin& p);
// The handlers of the list table at idx; raises a Lua error on a bad entry.
std::vector<FileHandler> parseFileHandlers(lua_State* L, Plugin& p, int idx);
// Raises "<name> permission not granted" on argument 1 unless p holds the permission.
void requirePermission(lua_State* L, Plugin& p, std::string_view name);

// Every host function's entry: checks the call's budget (checkCallBudget), then calls
// F, turning an escaping std::exception into a Lua error (Lua's own errors pass
// through: they are not std::exceptions).
template <int (*F)(lua_State*)>
int guarded(lua_State* L);
int raiseLuaError(lua_State* L, const std::string& msg);

template <int (*F)(lua_State*)>
int guarded(lua_State* L) {
  checkCallBudget(L);
  std::string msg;
  try {
    return F(L);
  } catch (const std::exception& e) {
    msg = e.what();
  }
  return raiseLuaError(L, msg);
}

// Sets __metatable on the metatable on top of L, so getmetatable and setmetatable
// cannot reach it: a plugin could otherwise drop a host __gc (leaking what it frees)
// or add finalizers of its own.
void lockMetatable(lua_State* L);

// The plugin bound as upvalue 1 of the running C function.
Plugin& upPlugin(lua_State* L);
// Pushes a C closure with the plugin as its one upvalue.
void pushPluginClosure(lua_State* L, Plugin& p, int (*fn)(lua_State*));

// The sidebar icon at idx: nil, a glyph for both forms, or a table {plain=, nerd=}.
PanelIcon parsePanelIcon(Plugin& p, lua_State* L, int idx);
// The glyph at idx when it is one character of width 1 (or a width-2 private-use
// one, where Nerd Font glyphs live); else a warning and "".
std::string validPanelGlyph(Plugin& p, std::string_view field, lua_State* L, int idx);
// The string forms of the table's entries with number keys, array part first.
std::vector<std::string> luaTableToStrings(lua_State* L, int idx);

// The error of the protected call that just failed on L (its value is popped). Makes
// its text without allocating in the state, so no collector step (and no finalizer)
// can run outside a protected call.
base::Error luaError(lua_State* L);

// Runs body in a protected call on L: an error it raises (a failed allocation, a Lua
// error of any value, a C++ exception) comes back as the error instead of reaching
// the panic handler. Host code that pushes or calls on a plugin state outside a Lua
// call goes through it.
base::Error runProtected(lua_State* L, const std::function<void(lua_State*)>& body);

}  // namespace zuv::plugin
