/*
 * Maps a helper run onto base::Run and reduces any error it reports to an empty optional.
 */
#include "core/clipboard/helper.h"

#include <signal.h>

#include "base/context.h"
#include "base/exec.h"

namespace zuv::clipboard {

std::optional<std::string> RunHelper(const Program& prog, std::optional<std::string_view> input, bool capture,
                                     std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), limit);
  base::Command cmd;
  cmd.Program = prog.Path;
  cmd.Args = prog.Args;
  // An empty text still counts as input; only a missing one leaves the command's default standard
  // input.
  if (input) {
    cmd.In = base::Stdin::Text;
    cmd.Input = std::string(*input);
  }
  cmd.Mode = capture ? base::Capture::Output : base::Capture::Status;
  cmd.Ctx = ctx;
  cmd.CancelSignal = SIGKILL;
  cmd.OwnGroup = true;
  cmd.WaitDelay = grace;
  base::RunResult r = base::Run(cmd);
  // Output gathered before an error is dropped.
  if (r.Err) return std::nullopt;
  return std::move(r.Output);
}

}  // namespace zuv::clipboard
