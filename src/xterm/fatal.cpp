/*
 * Prints a printf-style message and a newline to stderr, flushes it, then aborts the process.
 */
#include "xterm/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zuv::xterm {

void Fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zuv::xterm
