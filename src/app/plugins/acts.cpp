#include "app/plugins/acts.h"

#include <algorithm>

#include "app/plugins/fs_api.h"
#include "app/plugins/input.h"
#include "app/shell/app.h"
#include "base/log.h"
#include "base/text.h"
#include "command/command.h"
#include "core/buffer/buffer.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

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

PluginAct::PluginAct(App& a, const std::shared_ptr<plugin::Plugin>& p, RefusalText form)
    : app_(a), versions_(bufferVersions(a)) {
  auto& acts = bridgeState(a).acts;
  depth_ = acts.size();
  acts.push_back({p, form, {}});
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
    auto& acts = bridgeState(*ap).acts;
    if (acts.empty()) return false;
    auto p = acts.back().plugin.lock();
    if (p && p->Granted.TerminalControl) return false;
    if (!acts.back().refusal) acts.back().refusal = base::Error::New(permissionRefusal("terminal.control", acts.back().form));
    return true;
  };
  if (a.EditorGroup) {
    a.EditorGroup->SaveGuard = [ap](const buffer::Buffer& b, const std::string& path) -> base::Error {
      if (!bridgeState(*ap).pluginChangedBuffers.count(b.Id())) return {};
      if (!outsidePluginWrites(pluginFileLimits(*ap), path)) return {};
      return base::Errorf("a plugin changed this document, and plugins may not write {}", base::Quote(path));
    };
  }
}

}  // namespace zuv::app
