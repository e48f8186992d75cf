// Programming errors inside the emulator: misuse by its own callers, never reachable
// from program output. They print the message and stop the process.
#pragma once

namespace zuv::xterm {

[[noreturn]] void Fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zuv::xterm
