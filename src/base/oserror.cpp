/*
 * Turns errno values into worded errors that also carry the number as detail, which Errno later
 * reads back.
 */
#include "base/oserror.h"

#include <string.h>

#include <cctype>
#include <memory>

namespace zuv::base {

std::string ErrnoText(int code) {
  char buf[256];
  // The GNU strerror_r returns its text, which need not be in buf.
  std::string s = strerror_r(code, buf, sizeof buf);
  // Lowers the first letter only when the second is not a capital: "No such file" becomes "no such
  // file", while a text opening with an acronym keeps its capitals.
  if (!s.empty() && s.size() > 1 && std::isupper(static_cast<unsigned char>(s[0])) &&
      !std::isupper(static_cast<unsigned char>(s[1])))
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Error PathError(std::string_view op, std::string_view path, int code) {
  return Error::WithDetail(fmt::format("{} {}: {}", op, path, ErrnoText(code)),
                           std::make_shared<ErrnoDetail>(code));
}

Error LinkError(std::string_view op, std::string_view from, std::string_view to, int code) {
  return Error::WithDetail(fmt::format("{} {} {}: {}", op, from, to, ErrnoText(code)),
                           std::make_shared<ErrnoDetail>(code));
}

int Errno(const Error& err) {
  const ErrnoDetail* d = err.As<ErrnoDetail>();
  // 0 stands for "no errno detail", so callers can compare the result directly.
  return d ? d->code : 0;
}

}  // namespace zuv::base
