// Argument text from plugins through the parsing of every automation action, against a
// loop that answers at once: no crash, no hang, and nothing handed to the loop once an
// argument was refused. The run's context has ended, so waits return at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/plugins/automation.h"

namespace {

constexpr const char* kActions[] = {"key",   "type",  "click",   "rclick",  "hover",    "drag",      "scroll",
                                    "wait",  "wait-for", "copy",  "paste",   "open",     "panel",     "command",
                                    "exec",  "debug", "buffer",  "session", "commands", "clipboard", "screenshot",
                                    "Click"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view action = kActions[data[0] % std::size(kActions)];
  std::string_view args(reinterpret_cast<const char*>(data) + 1, size - 1);
  int posted = 0;
  zuv::app::AutomationLoop loop{[&](const zuv::base::Context&, zuv::tui::Event) {
                                  ++posted;
                                  return zuv::base::Error{};
                                },
                                [&](const zuv::base::Context&, std::function<zuv::base::Error()>) {
                                  ++posted;
                                  return zuv::base::Error{};
                                }};
  auto [ctx, cancel] = zuv::base::WithCancel(zuv::base::Context::Background());
  cancel.Cancel();
  auto r = zuv::app::runAutomation(ctx, loop, nullptr, nullptr, action, args);
  if (r.ok() || posted == 0) return 0;
  // Errors after a step: the ended context, or a wait-for whose time is up.
  const std::string msg = r.error().message();
  if (msg != "context canceled" && msg.rfind("timed out waiting for ", 0) != 0) std::abort();
  return 0;
}
