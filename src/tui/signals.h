// Process-wide signal plumbing of the terminal: SIGWINCH through self-pipes, and
// restoring the terminal when a fatal signal or exit ends the program.
#pragma once

#include <termios.h>

#include <string_view>

namespace zuv::tui {

// Registers the write end of a pipe that gets one byte per SIGWINCH; false when full.
bool AddResizePipe(int write_fd);
void RemoveResizePipe(int write_fd);

// While registered, a fatal signal (any whose default action ends the process and that
// nothing else handles or ignores) or exit writes the exit sequence to fd and restores
// its terminal mode before the program ends.
void RegisterRestore(int fd, const termios& mode);
void UnregisterRestore(int fd);
// The bytes that undo the screen's modes (alternate screen, mouse, paste, ...).
void SetExitSequence(std::string_view seq);

// Called once, after the terminals are restored, when SIGSEGV, SIGBUS, SIGFPE, SIGILL or
// SIGABRT arrives; it must be async-signal-safe. Setting it takes those five signals
// over whatever handled them (a sanitizer's handler included), on an alternate stack;
// the replaced action gets the signal again afterwards. Set once, at start-up.
using CrashHook = void (*)(int sig);
void SetCrashHook(CrashHook hook);

// Writes the exit sequence and restores every registered terminal now (for crash paths
// that are not signals).
void RestoreTerminalsNow();

}  // namespace zuv::tui
