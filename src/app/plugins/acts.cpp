#include "app/plugins/acts.h"

#include <algorithm>
#include <functional>

#include "app/plugins/fs_api.h"
#include "app/plugins/git_grants.h"
#include "app/plugins/input.h"
#include "app/plugins/settings_api.h"
#include "app/shell/app.h"
#include "base/context.h"
#include "base/log.h"
#include "base/text.h"
#include "command/command.h"
#include "core/buffer/buffer.h"
#include "core/clipboard/clipboard.h"
#include "config/settings.h"
#include "git/guard.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// The checks of a git run ask git for the repository and its configuration; a hanging
// git counts as a refusal after this long, as staging gives up.
constexpr std::chrono::seconds kGitCheckWait{10};

// The checks of p's own git run of args in dir, for the editor's run of them; when it
// may run, the folders it may write files in are added to trees (when given).
base::Error checkOwnGitRun(plugin::Plugin& p, const std::string& dir, const std::vector<std::string>& args,
                           std::vector<std::string>* trees) {
  plugin::RunGrants run;
  run.Files = p.Filesystem;
  run.CheckURL = [&p](const plugin::ParsedURL& url) { return p.Granted.CheckURL(url); };
  git::PluginGrants within = gitGrants(&run);
  within.LocalRemotes = true;
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kGitCheckWait);
  std::vector<std::string> written;
  base::Error err = git::CheckRunInGrants(ctx, "git", args, dir, within, trees ? &written : nullptr);
  cancel.Cancel();
  if (trees) trees->insert(trees->end(), written.begin(), written.end());
  return err;
}

// The innermost act in force, if any.
pluginActFrame* actNow(App& a) {
  auto& acts = bridgeState(a).acts;
  return acts.empty() ? nullptr : &acts.back();
}

void keepRefusal(pluginActFrame& act, base::Error err) {
  if (!act.refusal) act.refusal = std::move(err);
}

// check of the innermost act's plugin (a plugin gone is refused), the refusal kept for
// the act; nil outside acts.
base::Error refusalInAct(App& a, const std::function<base::Error(plugin::Plugin&, const pluginActFrame&)>& check) {
  auto* act = actNow(a);
  if (!act) return {};
  auto p = act->plugin.lock();
  base::Error err = p ? check(*p, *act) : base::Error::New(kPluginInputUnavailable);
  if (err) keepRefusal(*act, err);
  return err;
}

std::vector<std::pair<uint64_t, uint64_t>> bufferVersions(App& a) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  if (!a.EditorGroup) return out;
  for (const auto& t : a.EditorGroup->tabs)
    if (t.Buf) out.emplace_back(t.Buf->Id(), t.Buf->Version());
  return out;
}

}  // namespace

std::string permissionRefusal(std::string_view name, RefusalText form) {
  if (form == RefusalText::Root) return std::string(name) + " permission not granted";
  return "permission denied: " + std::string(name);
}

PluginAct::PluginAct(App& a, std::weak_ptr<plugin::Plugin> p, RefusalText form)
    : app_(a), versions_(bufferVersions(a)) {
  auto& acts = bridgeState(a).acts;
  depth_ = acts.size();
  acts.push_back({std::move(p), form, {}});
}

PluginAct::~PluginAct() {
  auto& st = bridgeState(app_);
  if (st.acts.size() > depth_) st.acts.resize(depth_);
  if (!app_.EditorGroup) return;
  for (const auto& t : app_.EditorGroup->tabs) {
    if (!t.Buf) continue;
    auto it = std::find_if(versions_.begin(), versions_.end(), [&](const auto& v) { return v.first == t.Buf->Id(); });
    bool changed = it == versions_.end() ? t.Buf->Dirty : it->second != t.Buf->Version();
    if (changed) st.pluginChangedBuffers.insert(t.Buf->Id());
  }
}

base::Error PluginAct::Refusal() const {
  const auto& acts = bridgeState(app_).acts;
  return depth_ < acts.size() ? acts[depth_].refusal : base::Error{};
}

void installPluginActs(App& a) {
  App* ap = &a;
  if (a.Reg) {
    a.Reg->MayExecute = [ap](std::string_view id) {
      auto& acts = bridgeState(*ap).acts;
      if (acts.empty()) return true;
      auto p = acts.back().plugin.lock();
      base::Error err = p ? pluginMayRunCommand(*ap, *p, id, acts.back().form) : base::Error::New(kPluginInputUnavailable);
      if (!err) return true;
      if (!acts.back().refusal) acts.back().refusal = err;
      return false;
    };
  }
  a.pluginHooks.terminalInputRefused = [ap] {
    auto* act = actNow(*ap);
    if (!act) return false;
    auto p = act->plugin.lock();
    if (p && p->Granted.TerminalControl) return false;
    keepRefusal(*act, base::Error::New(permissionRefusal("terminal.control", act->form)));
    return true;
  };
  a.pluginHooks.writeRefusal = [ap](const std::string& path) {
    return refusalInAct(*ap, [&](plugin::Plugin& p, const pluginActFrame&) {
      return p.Filesystem ? p.Filesystem->CheckWrite(path) : base::Error::New("filesystem API not available");
    });
  };
  a.pluginHooks.gitRefusal = [ap](const std::string& dir, const std::vector<std::string>& args,
                                   std::vector<std::string>* trees) -> base::Error {
    if (!actNow(*ap)) return {};
    auto p = actNow(*ap)->plugin.lock();
    base::Error err;
    if (!p) {
      err = base::Error::New(kPluginInputUnavailable);
    } else {
      // The editor's own git run is held where the plugin's own run of it would be.
      err = checkOwnGitRun(*p, dir, args, trees);
    }
    if (!err) return {};
    base::LogWarn("plugin git refused", {{"plugin", p ? p->Name : ""}, {"dir", dir}, {"error", err}});
    if (auto* act = actNow(*ap)) keepRefusal(*act, err);
    return err;
  };
  a.pluginHooks.gitPlantWatch = [](std::vector<std::string> trees) -> std::function<base::Error()> {
    return [watch = WatchForPlantedRepositories(std::move(trees))] { return UndoPlantedRepositories(watch); };
  };
  a.pluginHooks.userOnlyRefused = [ap] {
    auto* act = actNow(*ap);
    if (!act) return false;
    keepRefusal(*act, base::Error::New(kUserOnlyRefusal));
    return true;
  };
  a.pluginHooks.settingsRefusal = [ap](const config::Settings& next,
                                       const std::function<config::Settings()>& saved) {
    return refusalInAct(*ap, [&](plugin::Plugin& p, const pluginActFrame& act) {
      // Each key that changes needs the grant a plugin's own settings.set of it would.
      for (const auto& key : changedSettingsKeys(saved(), next)) {
        base::Error err = key.empty() ? base::Error::New(permissionRefusal("settings", act.form))
                                      : p.Granted.CheckSettingsWrite(key);
        if (err) return err;
      }
      return base::Error{};
    });
  };
  a.pluginHooks.workspaceRefusal = [ap](const std::vector<std::string>& folders) {
    return refusalInAct(*ap, [&](plugin::Plugin& p, const pluginActFrame&) {
      for (const auto& dir : folders) {
        if (!p.Filesystem) return base::Error::New("filesystem API not available");
        if (p.Granted.FsRead.Covers("{workspace}"))
          if (auto err = p.Filesystem->CheckRead(dir)) return err;
        if (p.Granted.FsWrite.Covers("{workspace}"))
          if (auto err = p.Filesystem->CheckWrite(dir)) return err;
      }
      return base::Error{};
    });
  };
  a.pluginHooks.carryAct = [ap]() -> std::function<void(const std::function<void()>&)> {
    auto* act = actNow(*ap);
    if (!act) return nullptr;
    // A plugin gone by then is refused whatever it asks.
    return [ap, plugin = act->plugin, form = act->form](const std::function<void()>& f) {
      PluginAct again(*ap, plugin, form);
      f();
    };
  };
  a.pluginHooks.actLacks = [ap](std::string_view permission) {
    auto* act = actNow(*ap);
    if (!act) return false;
    auto p = act->plugin.lock();
    return !p || static_cast<bool>(p->Granted.Check(permission));
  };
  // The clipboard is process-wide and may outlive this window: it holds the bridge's
  // bookkeeping weakly.
  bridgeState(a);
  std::weak_ptr<PluginBridgeState> state = a.pluginHooks.state;
  clipboard::Default().SetReadGate([state] {
    auto st = state.lock();
    if (!st || st->acts.empty()) return false;
    auto& act = st->acts.back();
    auto p = act.plugin.lock();
    if (p && p->Granted.ClipboardRead) return false;
    keepRefusal(act, base::Error::New(permissionRefusal("clipboard.read", act.form)));
    return true;
  });
  if (a.EditorGroup) {
    a.EditorGroup->SaveGuard = [ap](const buffer::Buffer& b, const std::string& path) -> base::Error {
      // A save a plugin sets off writes only where its fs.write reaches.
      if (auto err = ap->writeRefusal(path)) return err;
      if (!bridgeState(*ap).pluginChangedBuffers.count(b.Id())) return {};
      if (!outsidePluginWrites(pluginFileLimits(*ap), path)) return {};
      return base::Errorf("a plugin changed this document, and plugins may not write {}", base::Quote(path));
    };
  }
}

}  // namespace zuv::app
