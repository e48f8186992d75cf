// Holding off the end of the process while a file is half written. SIGTERM and SIGHUP
// that arrive inside a hold are kept until the last hold ends and then raised again, so
// the write finishes (or is undone) first. The holds only count: the process's own
// handler of those signals asks DeferTermination whether to return instead of ending.
#pragma once

namespace zuv::base {

class TerminationHold {
 public:
  TerminationHold();
  // The last hold to end raises the signal that was kept meanwhile, if any.
  ~TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;
};

// For a signal handler; async-signal-safe. True when sig is SIGTERM or SIGHUP and a
// hold is in force: the signal is kept, and the handler must return. False otherwise:
// the handler goes on as it would without holds.
bool DeferTermination(int sig);

}  // namespace zuv::base
