/*
 * Keeps the last copied text under a mutex and passes it on to the terminal and to a desktop
 * helper picked from the environment and PATH. Callbacks and helpers run with the mutex released,
 * since a helper may take about a second; the state they need is copied out first. Reads try the
 * gate, then the paste helper, then the held text.
 */
#include "core/clipboard/clipboard.h"

#include <stdlib.h>

#include "base/process.h"
#include "base/text.h"
#include "core/clipboard/helper.h"

namespace zuv::clipboard {

namespace {

bool EnvSet(const char* name) {
  const char* v = ::getenv(name);
  return v && *v;
}

struct Choice {
  const char* env;
  const char* name;
  std::vector<std::string> copyArgs;
  std::vector<std::string> pasteArgs;
  const char* pasteName;
};

std::optional<Program> Find(bool copy) {
  static const Choice choices[] = {
      {"WAYLAND_DISPLAY", "wl-copy", {}, {"--no-newline"}, "wl-paste"},
      {"DISPLAY", "xclip", {"-selection", "clipboard"}, {"-selection", "clipboard", "-o"}, "xclip"},
      {"DISPLAY", "xsel", {"--clipboard", "--input"}, {"--clipboard", "--output"}, "xsel"},
  };
  // The order is the preference. An entry is skipped when its variable is unset or empty or its
  // program is not found, so under Wayland without wl-copy, xclip can still be chosen if DISPLAY
  // is set.
  for (const auto& c : choices) {
    if (!EnvSet(c.env)) continue;
    auto path = base::LookPath(copy ? c.name : c.pasteName);
    if (!path.ok()) continue;
    return Program{*path, copy ? c.copyArgs : c.pasteArgs};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Program> FindCopyCmd() { return Find(true); }
std::optional<Program> FindPasteCmd() { return Find(false); }

void Bridge::Set(std::string_view text) {
  Writer writer;
  {
    std::lock_guard lock(mu_);
    held_ = std::string(text);
    if (!system_) return;
    writer = writer_;
  }
  if (writer) writer("\x1b]52;c;" + base::Base64Encode(text) + "\x07");
  if (auto prog = FindCopyCmd()) (void)RunHelper(*prog, text, false, kHelperLimit, kHelperGrace);
}

std::string Bridge::Get() {
  bool system;
  std::function<bool()> gate;
  {
    std::lock_guard lock(mu_);
    system = system_;
    gate = gate_;
  }
  // Comes before the held text is considered, so a refusal withholds that too.
  if (gate && gate()) return "";
  if (system) {
    if (auto prog = FindPasteCmd()) {
      auto out = RunHelper(*prog, std::nullopt, true, kHelperLimit, kHelperGrace);
      if (out && !out->empty()) return *out;
    }
  }
  // Locks afresh, so text held by a Set while the helper ran is seen here.
  std::lock_guard lock(mu_);
  return held_;
}

void Bridge::SetReadGate(std::function<bool()> refused) {
  std::lock_guard lock(mu_);
  gate_ = std::move(refused);
}

void Bridge::SetOSCWriter(Writer w) {
  std::lock_guard lock(mu_);
  writer_ = std::move(w);
}

void Bridge::DisableSystem() {
  std::lock_guard lock(mu_);
  system_ = false;
}

bool Bridge::SystemEnabled() const {
  std::lock_guard lock(mu_);
  return system_;
}

Bridge& Default() {
  static Bridge b;
  return b;
}

}  // namespace zuv::clipboard
