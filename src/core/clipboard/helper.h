// Runs a short-lived helper program with a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard/clipboard.h"

namespace zuv::clipboard {

// Runs prog in its own process group with input on its standard input (or /dev/null
// when input is none) and standard error discarded; standard output is captured when
// capture is set, else discarded. After limit the whole group is killed; after the
// program ends, at most grace more is waited for the output to close. Returns the
// output when the program exited with status 0 in time, else nothing.
std::optional<std::string> RunHelper(const Program& prog, std::optional<std::string_view> input, bool capture,
                                     std::chrono::milliseconds limit, std::chrono::milliseconds grace);

}  // namespace zuv::clipboard
