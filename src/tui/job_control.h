// Job control for screens that own a terminal. SIGTSTP (the shell's or a multiplexer's
// stop) gives every registered terminal back before the process stops; SIGCONT takes
// them again, but only once the process is in the foreground of its controlling
// terminal: continued in the background, it stops again (as SIGTTOU would) and waits
// for the next SIGCONT. A SIGCONT without a stop before it takes the terminals again
// too (raw mode and modes are re-sent), since the stop may have been SIGSTOP.
//
// The hooks run on one thread of this module, never in a signal handler, so they may
// lock and write like any other code. Without registrations the signals keep their
// usual effect. The first registration blocks both signals in its thread, and so in the
// threads that thread starts afterwards: the module's thread takes them, in the order
// they came. A program this process runs must unblock them (posix_spawn's mask).
#pragma once

#include <cstdint>
#include <functional>

namespace zuv::tui {

// `stop` gives the terminal back; `cont` takes it again. Returns the registration.
uint64_t AddJobControl(std::function<void()> stop, std::function<void()> cont);
// No hook of the registration runs once this returns (a batch of hooks running now is
// waited for, except when called from a hook).
void RemoveJobControl(uint64_t id);

}  // namespace zuv::tui
