// Errors of operating-system calls, worded as "<op> <path>: <reason>" with the reason in
// lower case ("open /x: no such file or directory"). The errno value travels along as
// detail, so callers can test for a particular failure with Errno().
#pragma once

#include <string_view>

#include "base/error.h"

namespace zuv::base {

struct ErrnoDetail : ErrorDetail {
  explicit ErrnoDetail(int c) : code(c) {}
  int code;
};

// "no such file or directory" for ENOENT.
std::string ErrnoText(int code);
// "<op> <path>: <reason>".
Error PathError(std::string_view op, std::string_view path, int code);
// "<op> <from> <to>: <reason>", as a rename reports it.
Error LinkError(std::string_view op, std::string_view from, std::string_view to, int code);
// The errno carried by err or its causes, 0 when none.
int Errno(const Error& err);

}  // namespace zuv::base
