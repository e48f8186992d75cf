/*
 * Connects the application with its plugins: it fills in the callbacks a plugin calls, registers
 * its commands and keys, and decides which commands it may run. InstallPluginBridge sets the App's
 * hooks and starts watching the command registry, which has to happen before StartPlugins freezes
 * the set of built-in commands. Loaded plugins then go through WirePlugin, at startup, after an
 * approval, or when loaded from a file by path. The state reached through bridgeState ties these
 * steps together: it remembers built-in commands, the owner of each plugin command, and the keys
 * to bind again.
 */
#include "app/plugins/bridge.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/commands/binder.h"
#include "app/commands/command_needs.h"
#include "app/commands/debug_commands.h"
#include "app/plugins/acts.h"
#include "app/plugins/annotations.h"
#include "app/plugins/automation.h"
#include "app/plugins/changes.h"
#include "app/plugins/contributions.h"
#include "app/plugins/detail_page.h"
#include "app/plugins/editor_api.h"
#include "app/plugins/file_handlers.h"
#include "app/plugins/flows.h"
#include "app/plugins/host_objects.h"
#include "app/plugins/input.h"
#include "app/plugins/plugin_grammars.h"
#include "app/plugins/plugin_languages.h"
#include "app/plugins/views.h"
#include "app/shell/app.h"
#include "app/shell/keys.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/timer.h"
#include "base/oserror.h"
#include "base/text.h"
#include "command/command.h"
#include "config/fileio.h"
#include "core/buffer/buffer.h"
#include "config/keys.h"
#include "config/paths.h"
#include "core/clipboard/clipboard.h"
#include "i18n/i18n.h"
#include "plugin/language_sources.h"
#include "plugin/manager.h"
#include "plugin/panels/lua_convert.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "term/tcell_screen.h"
#include "tui/event.h"
#include "ui/group/editor_group.h"
#include "ui/panels/command_line.h"
#include "ui/workbench/root.h"
#include "view/status.h"
#include "widgets/keyvalue.h"

namespace zuv::app {
namespace {

// "Plugin <name>: <command> failed: <first line of the error>", cut short: a Lua error
// may carry a whole traceback.
std::string pluginFailureNotice(const std::string& plugin, const std::string& command, const base::Error& err) {
  constexpr size_t kMaxBytes = 80;
  std::string text = err.message();
  if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  if (text.size() > kMaxBytes) {
    // Counted in bytes, then moved back over UTF-8 continuation bytes so that no character is
    // split. If a three-byte character covers bytes 79 to 81, the cut lands on 79. The ellipsis is
    // added on top of the limit.
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    text = text.substr(0, cut) + "…";
  }
  return i18n::Format("plugins.commandFailed", {{"plugin", plugin}, {"command", command}, {"error", text}});
}

// Wakes the loop so it draws; safe from any thread and after the screen is gone.
std::function<void()> waker(App& a) {
  // Weak, so a callback kept by a plugin neither keeps the queue alive nor posts to one that is
  // gone. Without a screen it does nothing.
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  return [queue] {
    if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{});
  };
}

int notifyLevel(const std::string& level) {
  if (level == "warn") return view::NotifyWarning;
  if (level == "error") return view::NotifyError;
  return view::NotifyInfo;
}

plugin::LogFunc outputLog(App& a, const std::string& name) {
  App* ap = &a;
  return [ap, name](std::string_view level, std::string_view message) {
    std::string text = cutPluginText(message);
    if (ap->Screen) {
      ap->LogOutputAsync(std::string(level), name, text);
    } else {
      ap->LogOutput(std::string(level), name, text);
    }
  };
}

// Marks a document a plugin's edit changed (acts.h).
std::function<void(const buffer::Buffer&)> markPluginChange(App& a) {
  App* ap = &a;
  return [ap](const buffer::Buffer& b) { bridgeState(*ap).pluginChangedBuffers.insert(b.Id()); };
}

}  // namespace

// The owner tag for a plugin's status items, diagnostics and decorations: "git" gives
// "plugin:git". ClearPluginSources removes them by the same string, so setting and clearing have
// to agree on it.
std::string pluginSourceName(const std::string& name) { return "plugin:" + name; }

// Made on first use, so callers can count on a state being there, even before InstallPluginBridge.
PluginBridgeState& bridgeState(App& a) {
  if (!a.pluginHooks.state) a.pluginHooks.state = std::make_shared<PluginBridgeState>();
  return *a.pluginHooks.state;
}

std::string cutPluginText(std::string_view text) {
  if (text.size() <= kMaxPluginText) return std::string(text);
  // text[n] is the first byte to be dropped. While it is a continuation byte its character began
  // earlier, so n moves back to that character's first byte and the whole character goes.
  size_t n = kMaxPluginText;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

void showCancelConfirm(App& a, const std::string& title, const std::string& message, const std::string& cancelLabel,
                       const std::string& confirmLabel, std::function<void()> onConfirm) {
  App* ap = &a;
  a.ShowConfirmDialogEx(title, message, {cancelLabel, confirmLabel},
                        {[ap] { ap->DismissDialog(); },
                         [ap, onConfirm = std::move(onConfirm)] {
                           // Closed before onConfirm, so a dialog opened by the callback is not
                           // the one dismissed.
                           ap->DismissDialog();
                           if (onConfirm) onConfirm();
                         }});
}

namespace {

// Why p may not run the built-in command id, none when it may.
base::Error builtinRefusal(const plugin::Plugin& p, std::string_view id, RefusalText form) {
  auto notForPlugins = [&] { return base::Errorf("command {} is not available to plugins", base::Quote(id)); };
  // A built-in without a row in the table is refused, so a new command stays closed to plugins
  // until its needs are written down. With a row, all needs have to be met, and the first that is
  // not gives the error.
  const CommandNeeds* row = FindCommandNeeds(id);
  if (!row) return notForPlugins();
  for (const auto& n : row->needs) {
    base::Error err;
    switch (n.kind) {
      case CommandNeed::Kind::Permission:
        if (p.Granted.Check(n.value)) err = base::Error::New(permissionRefusal(n.value, form));
        break;
      case CommandNeed::Kind::SettingsRead:
        err = p.Granted.CheckSettingsKey(n.value);
        break;
      case CommandNeed::Kind::SettingsWrite:
        err = p.Granted.CheckSettingsWrite(n.value);
        break;
      case CommandNeed::Kind::Program:
        err = p.Granted.CheckExec(n.value);
        break;
      case CommandNeed::Kind::Never:
        err = notForPlugins();
        break;
    }
    if (err) return err;
  }
  return {};
}

}  // namespace

base::Error pluginMayRunCommand(App& a, const plugin::Plugin& p, std::string_view id, RefusalText form) {
  auto& own = bridgeState(a).pluginCommands;
  // Commands registered by a plugin are answered here, before the needs table for built-ins is
  // asked; a refusal from the table is also logged.
  if (own.find(id) != own.end()) return {};
  base::Error err = builtinRefusal(p, id, form);
  if (err) base::LogWarn("plugin command refused", {{"plugin", p.Name}, {"command", id}, {"error", err}});
  return err;
}

void InstallPluginBridge(App& a) {
  App* ap = &a;
  auto& st = bridgeState(a);
  if (a.Reg) {
    // Commands registered so far count as built-in; those that follow are caught by the OnRegister
    // below until StartPlugins.
    for (const auto& c : a.Reg->List()) st.builtinCommands.insert(c.ID);
    auto prev = a.Reg->OnRegister;
    auto state = a.pluginHooks.state;
    a.Reg->OnRegister = [prev, state](const command::Command& c) {
      // Without the freeze a plugin's own commands would join the built-ins, and wiring the plugin
      // a second time would refuse them.
      if (!state->builtinsFrozen) state->builtinCommands.insert(c.ID);
      // registeringPlugin is set while registerPluginCommandsAndKeys registers commands. A
      // registration outside that is the host's, so a recorded plugin owner of the same id is
      // erased and the needs table applies to the command again.
      if (!state->registeringPlugin.empty()) {
        state->pluginCommands[c.ID] = state->registeringPlugin;
      } else if (auto it = state->pluginCommands.find(c.ID); it != state->pluginCommands.end()) {
        state->pluginCommands.erase(it);
      }
      if (prev) prev(c);
    };
  }
  installPluginActs(a);
  installSurfaceHooks(a);
  installFileHandlerHooks(a);
  installEditorHooks(a);
  installAnnotationHooks(a);
  installPluginFlows(a);
  installPluginInput(a);
  installPluginAutomation(a);
  installDetailPages(a);
  a.pluginHooks.WirePlugin = [ap](const std::shared_ptr<plugin::Plugin>& p) { WirePlugin(*ap, p); };
  a.pluginHooks.RebindPluginKeys = [ap] { rebindPluginKeys(*ap); };
  a.settingsHooks.refreshPluginShortcutLabels = [ap](uint16_t mask) { refreshPluginShortcutLabels(*ap, mask); };
  a.pluginHooks.RegisterDebugPlugin = [ap](const std::shared_ptr<plugin::Plugin>& p) { RegisterDebugPlugin(*ap, p); };
  a.pluginHooks.installPluginLanguages = [ap](const std::shared_ptr<plugin::Plugin>& p) {
    if (p) installPluginLanguages(*ap, *p);
  };
  a.pluginHooks.uninstallPluginLanguages = [ap](const std::shared_ptr<plugin::Plugin>& p) {
    if (p) uninstallPluginLanguages(*ap, p->Name);
  };
  a.pluginHooks.installPluginGrammars = [ap](const std::shared_ptr<plugin::Plugin>& p) {
    if (p) installPluginGrammars(*ap, *p);
  };
  a.pluginHooks.uninstallPluginGrammars = [ap](const std::shared_ptr<plugin::Plugin>& p) {
    if (p) uninstallPluginGrammars(*ap, p->Name);
  };
  a.Payloads.Register<plugin::PluginAsyncResult>(
      std::function<PayloadResult(const plugin::PluginAsyncResult&)>([](const plugin::PluginAsyncResult& r) {
        if (r.Callback) r.Callback();
        return PayloadResult{};
      }));
  a.hooks.DispatchPluginEvent = [ap](const std::string& event, const std::vector<PluginArg>& args) {
    if (!ap->PluginManager) return;
    std::vector<plugin::EventValue> values;
    for (const auto& v : args) {
      if (auto* s = std::get_if<std::string>(&v)) values.emplace_back(*s);
      if (auto* i = std::get_if<int64_t>(&v)) values.emplace_back(*i);
    }
    ap->PluginManager->DispatchEvent(event, values);
  };
  a.hooks.PluginHandles = [ap](const std::string& event) {
    return ap->PluginManager && ap->PluginManager->HasEventListeners(event);
  };
}

// The plugin folder sits next to the registry file: a registry in /cfg gives /cfg/plugins. If the
// config path cannot be found, both become relative to the working directory. A "plugins" folder
// in the first workspace folder is passed as an extra one; further workspace folders are not
// considered.
std::shared_ptr<plugin::Manager> NewAppPluginManager(App& a) {
  auto reg = config::ConfigFilePath(std::string(plugin::kRegistryFile));
  std::string registryPath = reg.ok() ? *reg : std::string(plugin::kRegistryFile);
  std::string extra =
      a.Workspace.Folders.empty() ? std::string("plugins") : base::Join(a.Workspace.Folders[0].Path, "plugins");
  std::shared_ptr<plugin::Manager> m =
      plugin::NewManager(base::Join(base::Dir(registryPath), "plugins"), registryPath, {extra});
  plugin::PanelHost host;
  host.Borders = a.Borders;
  if (a.Root) host.ControlModifiers = a.Root->ControlModifiers;
  host.Workers = m->Workers;
  wirePanelHost(a, host);
  m->SetPanelFactory(plugin::NewPanelFactory(host));
  m->prepareLanguageSources = plugin::prepareLanguageSources;
  a.PluginManager = m;
  return m;
}

void StartPlugins(App& a) {
  auto m = a.PluginManager;
  // Done even when plugins are switched off. From here on a newly registered command no longer
  // counts as built-in.
  bridgeState(a).builtinsFrozen = true;
  // An unset Enabled means on; just an explicit false stops here.
  if (!m || (a.Settings.Plugins.Enabled && !*a.Settings.Plugins.Enabled)) return;
  App* ap = &a;
  // Logging, host objects and the editor API are handed over before LoadAll, because a plugin's
  // code may use them while it loads.
  m->SetLogFactory([ap](const std::string& name) { return outputLog(*ap, name); });
  m->SetAppVersion(a.Version);
  SetPluginHostObjects(a, *m);
  m->SetEditorAPI(NewPluginEditorAPI(a.EditorGroup, markPluginChange(a)));
  auto waiting = m->LoadAll();
  if (m->registryError)
    a.statusMessage(i18n::Format("plugins.registryLoadFailed", {{"error", m->registryError.message()},
                                                                 {"aside", config::SetAsidePath(m->registryPath)}}),
                    view::NotifyWarning);
  // Wiring each plugin adds its sidebar and bottom panels as tabs.
  RegisterStartupPluginCommands(a);
  StartPluginsPanel(a);
  // The approval dialog looks plugins up in the catalogue: it is wanted at once.
  if (!waiting.empty()) requestCatalogue(a);
  // Filling the queue also makes automation refuse loop work until it is empty again. No dialog is
  // opened here.
  a.PendingPluginApprovals = std::move(waiting);
}

void ShutdownPlugins(App& a) {
  // Installs and update fetches use the manager's folders: they end first, stopped
  // rather than awaited, as git or a download may hang on the network.
  if (a.PluginManager) a.PluginManager->StopBackground();
  if (auto& w = bridgeState(a).workers) w->Wait();
  if (a.PluginManager) a.PluginManager->Shutdown();
}

// Fills in the callbacks the plugin's code calls, then registers its commands and keys, so a
// command finds its callbacks in place. The callbacks hold the App by plain pointer, so the App
// has to outlive them. A debug plugin replacing one of the same name comes through here too.
void WirePlugin(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!p) return;
  App* ap = &a;
  // Weak, as the callbacks that use it are stored in the plugin and would otherwise keep it alive
  // in a cycle.
  std::weak_ptr<plugin::Plugin> w = p;
  std::string owner = pluginSourceName(p->Name);
  installPluginThemes(a, *p);
  if (a.pluginHooks.installPluginLanguages) a.pluginHooks.installPluginLanguages(p);
  wirePluginChanges(a, p);
  syncPluginPanels(a, *p);
  p->RequestRedraw = waker(a);
  wirePluginInput(a, p);
  wirePluginAutomation(a, p);
  p->QuitApp = [ap] { ap->quitWithAction([ap] { ap->forceQuit(); }); };
  p->Notify = [ap](const std::string& message, const std::string& level) {
    ap->statusMessage(cutPluginText(message), notifyLevel(level));
  };
  p->SetStatusItem = [ap, owner](const std::string& side, const std::string& key, const std::string& text,
                                 int64_t priority, std::function<void()> onClick) {
    view::StatusSegment seg;
    seg.ID = key;
    seg.Side = side;
    seg.Priority = priority;
    seg.Text = cutPluginText(text);
    seg.OnClick = std::move(onClick);
    // Lets ClearPluginSources remove all of the plugin's segments without knowing their keys.
    seg.Owner = owner;
    ap->Status.SetSegment(seg);
  };
  p->RemoveStatusItem = [ap](const std::string& key) { ap->Status.RemoveSegment(key); };
  p->ClipboardWrite = [](const std::string& text) { clipboard::Set(text); };
  p->ClipboardRead = [] { return clipboard::Get(); };
  p->Graphics = [ap] {
    GraphicsAnswer g = pluginGraphics(*ap, bridgeState(*ap).graphics);
    return plugin::GraphicsInfo{static_cast<int>(g.Protocol), g.CellW, g.CellH};
  };
  p->SetEcho = [ap](const std::string& text) { ap->Status.EchoText = cutPluginText(text); };
  p->ExecCommand = [ap, w](const std::string& id) -> base::Result<bool> {
    // Three outcomes: false for a command that does not exist or a plugin that is gone, an error
    // for a refusal, otherwise what Execute returned. Refusal is looked at twice, since act may
    // hold one that came up while the command ran.
    auto q = w.lock();
    if (!q || !ap->Reg || !ap->Reg->Get(id).second) return false;
    if (auto err = pluginMayRunCommand(*ap, *q, id, RefusalText::Root)) return err;
    PluginAct act(*ap, q, RefusalText::Root);
    bool ran = ap->Reg->Execute(id);
    if (auto err = act.Refusal()) return err;
    return ran;
  };
  p->ListCommands = [ap] {
    std::vector<plugin::CommandInfo> out;
    if (!ap->Reg) return out;
    for (const auto& c : ap->Reg->List()) out.push_back({c.ID, c.Title});
    return out;
  };
  std::weak_ptr<tui::EventQueue> queue;
  if (a.Screen) queue = a.Screen->SharedEvents();
  // Carries the result to the handler InstallPluginBridge registers for PluginAsyncResult. Once
  // the queue is gone the result is dropped and its callback does not run.
  p->SetPostAsync([queue](plugin::PluginAsyncResult r) {
    if (auto q = queue.lock()) (void)q->Post(tui::InterruptEvent{std::any(std::move(r))});
  });
  p->Log = outputLog(a, p->Name);
  p->AppVersion = a.Version;
  p->ShowInfoDialog = [ap](const std::string& title, const std::vector<plugin::InfoRow>& rows) {
    std::vector<widgets::KeyValueEntry> entries;
    for (const auto& r : rows) entries.push_back({r.Key, r.Value});
    ap->ShowInfoDialogEx(title, entries, false);
  };
  p->ShowConfirmDialog = [ap](const std::string& message, const std::string& confirmLabel,
                              const std::string& cancelLabel, std::function<void()> onConfirm) {
    // The plugin gives the confirm label first and showCancelConfirm takes the cancel label first,
    // so the two swap places here.
    showCancelConfirm(*ap, std::string(i18n::Text("general.confirm")), message, cancelLabel, confirmLabel,
                      std::move(onConfirm));
  };
  p->ShowCommandLine = [ap](plugin::CommandLineOptions o) {
    auto cl = ap->ShowCommandLine(o.Prefix, std::move(o.OnChange), std::move(o.OnSubmit), std::move(o.OnCancel));
    if (!cl) return;
    cl->OnKey = std::move(o.OnKey);
    if (!o.Text.empty()) cl->Input().SetText(o.Text);
  };
  p->HideCommandLine = [ap] { ap->HideCommandLine(); };
  p->SetCommandLineText = [ap](const std::string& text) {
    if (ap->commandLine) ap->commandLine->Input().SetText(text);
  };
  p->CommandLineActive = [ap] { return ap->commandLine != nullptr; };
  WirePluginHostObjects(a, p);
  wirePluginViews(a, p);
  wirePluginAnnotations(a, p);
  p->Editor = NewPluginEditorAPI(a.EditorGroup, markPluginChange(a));
  wirePluginSurfaces(a, p);
  registerSidebarMenuCommands(a, p);
  registerPluginCommandsAndKeys(a, p);
  p->FlushPendingDrawer();
  if (!p->FileHandlers.empty() && a.EditorGroup) a.EditorGroup->RetryFileHandlers();
}

void registerPluginCommandsAndKeys(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!a.Reg) return;
  auto& st = bridgeState(a);
  // Tells the OnRegister hook whose commands follow. It has to be cleared after the loop, or a
  // command the host registers later would be recorded as this plugin's.
  st.registeringPlugin = p->Name;
  for (const auto& c : p->Commands) {
    // A plugin must not take over a built-in command: saving could then fail silently.
    if (st.builtinCommands.count(c.ID)) {
      base::LogWarn("plugin command refused", {{"plugin", p->Name}, {"command", c.ID}});
      continue;
    }
    command::Command cmd;
    cmd.ID = c.ID;
    cmd.Title = c.Title;
    cmd.Handler = [ap = &a, handler = c.Handler, name = p->Name, id = c.ID, title = c.Title] {
      if (!handler) return;
      auto err = handler();
      if (!err) return;
      base::LogError("plugin command error", {{"plugin", name}, {"command", id}, {"error", err}});
      // The Output panel has the whole text; the status bar says which plugin failed.
      ap->statusMessage(pluginFailureNotice(name, title.empty() ? id : title, err), view::NotifyError);
    };
    a.Reg->Register(std::move(cmd));
  }
  st.registeringPlugin.clear();
  if (!a.Root) return;
  std::vector<config::KeyBinding> keys;
  for (const auto& k : p->PluginKeybindings) {
    auto steps = config::ParseKeyString(k.Key);
    if (!steps.ok()) {
      base::LogWarn("plugin keybinding parse error", {{"plugin", p->Name}, {"key", k.Key}, {"error", steps.error()}});
      continue;
    }
    keys.push_back({k.Key, k.Command, std::move(*steps)});
  }
  BindKeys(*a.Root, *a.Reg, keys);
  auto& stored = st.pluginKeys;
  // Replaced rather than added to, so wiring a plugin again leaves one entry per name. The move
  // below is why BindKeys comes first.
  std::erase_if(stored, [&](const auto& e) { return e.first == p->Name; });
  stored.emplace_back(p->Name, std::move(keys));
}

void rebindPluginKeys(App& a) {
  if (!a.Root || !a.Reg || !a.PluginManager) return;
  for (const auto& [name, keys] : bridgeState(a).pluginKeys) {
    auto p = a.PluginManager->FindPlugin(name);
    // Entries of plugins no longer loaded stay in the list and are skipped here.
    if (p && p->Loaded()) BindKeys(*a.Root, *a.Reg, keys);
  }
}

void refreshPluginShortcutLabels(App& a, uint16_t mask) {
  if (!a.Reg || !a.PluginManager) return;
  for (const auto& [name, keys] : bridgeState(a).pluginKeys) {
    auto p = a.PluginManager->FindPlugin(name);
    if (!p || !p->Loaded()) continue;
    for (const auto& k : keys)
      if (a.Reg->Get(k.Command).second) a.Reg->SetShortcut(k.Command, FormatKeyBinding(k.Key, mask));
  }
}

void RegisterStartupPluginCommands(App& a) {
  if (!a.PluginManager) return;
  auto list = a.PluginManager->Plugins();
  for (const auto& p : list) WirePlugin(a, p);
  ensureKeyInterceptor(a);
}

void ensureKeyInterceptor(App& a) {
  // Installed once for all plugins; later calls return here, so it can be called after each load.
  if (!a.Root || a.Root->KeyInterceptor) return;
  App* ap = &a;
  a.Root->KeyInterceptor = [ap](const tui::KeyEvent& ev) {
    // Plugins see keys only while the editor group itself has the focus; false leaves the key to
    // the rest of the window.
    if (!ap->PluginManager || !ap->EditorGroup || ap->Root->Focused != ap->EditorGroup) return false;
    return plugin::DispatchKeyEvent(*ap->PluginManager, ev, *ap->Root->ControlModifiers);
  };
}

void ClearPluginSources(App& a, const std::string& name) {
  std::string source = pluginSourceName(name);
  a.Status.RemoveSegmentsByOwner(source);
  if (a.EditorGroup) {
    a.EditorGroup->ClearDiagnosticsSource(source);
    a.EditorGroup->ClearDecorationsSource(source);
  }
}

void RegisterDebugPlugin(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  if (!a.PluginManager || !p) return;
  // What the earlier plugin of this name left behind goes first: the new one is known by the same
  // name, so clearing later would remove its own items.
  if (a.PluginManager->FindPlugin(p->Name)) ClearPluginSources(a, p->Name);
  RemovePluginPanels(a, p->Name);
  a.PluginManager->RegisterDebugPlugin(p);
}

// A plugin.zuv.json beside the file decides the manifest, and what it asks for is granted in full.
// Without one, a manifest is made from the file name: /tmp/hello.lua becomes "hello" with the
// entry "inline".
base::Result<std::pair<plugin::Manifest, plugin::PermissionSet>> debugPluginManifest(const std::string& path) {
  std::string dir = base::Dir(path);
  std::string manifest = base::Join(dir, "plugin.zuv.json");
  struct stat st;
  if (::stat(manifest.c_str(), &st) == 0) {
    auto m = plugin::LoadManifest(dir);
    if (!m.ok()) return m.error();
    plugin::PermissionSet granted = m->Permissions;
    return std::make_pair(std::move(*m), std::move(granted));
  }
  // Only a missing manifest leads to the made-up one. Any other failure, such as a folder that may
  // not be searched, is returned, so an existing manifest is not passed over in favour of the
  // default grant.
  if (errno != ENOENT) return base::PathError("stat", manifest, errno);
  plugin::Manifest m;
  m.Name = base::Base(path);
  // The length test keeps a file called just ".lua" from ending up with an empty name; "a.lua"
  // becomes "a".
  if (m.Name.size() > 4 && m.Name.compare(m.Name.size() - 4, 4, ".lua") == 0) m.Name.resize(m.Name.size() - 4);
  m.Entry = "inline";
  // A file named on the command line may also read and change the settings.
  plugin::PermissionSet g = debugRunGrant();
  g.Settings = true;
  g.SettingsKeys = {"*"};
  return std::make_pair(std::move(m), std::move(g));
}

// The source is run before the plugin is registered, so a file that cannot be read, has a bad
// manifest or fails to start leaves no entry in the manager. Such failures are reported in the log
// or the Output panel, not returned.
void LoadPluginFromFile(App& a, const std::string& path) {
  auto code = base::ReadRegularFile(path);
  if (!code.ok()) {
    base::LogError("load plugin file", {{"path", path}, {"error", code.error()}});
    return;
  }
  auto chosen = debugPluginManifest(path);
  if (!chosen.ok()) {
    a.LogOutput("error", "zuv", "--plugin " + path + ": " + chosen.error().message());
    return;
  }
  auto p = std::make_shared<plugin::Plugin>();
  p->Name = chosen->first.Name;
  p->Dir = base::Dir(path);
  p->Manifest = std::move(chosen->first);
  p->Granted = std::move(chosen->second);
  p->Enabled = true;
  if (a.PluginManager) {
    // Given before the source runs, so its first lines can already use storage, workers and
    // panels.
    p->StorageDir = a.PluginManager->StorageDir();
    p->Workers = a.PluginManager->Workers;
    p->Panels = a.PluginManager->Panels();
  }
  // Its first lines reach files, programs and settings as an installed plugin's do;
  // the rest is wired once its commands are known.
  WirePluginHostObjects(a, p);
  if (auto err = p->InitFromSource(*code)) {
    base::LogError("init plugin from file", {{"path", path}, {"error", err}});
    return;
  }
  // Registering comes first because it clears panels and status items of this name; after
  // WirePlugin it would take away the ones just added.
  RegisterDebugPlugin(a, p);
  WirePlugin(a, p);
  ensureKeyInterceptor(a);
  base::LogInfo("plugin loaded from file", {{"path", path}, {"name", p->Name}});
}

}  // namespace zuv::app
