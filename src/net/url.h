// URLs as the HTTP client reads them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::net {

struct URL {
  std::string Scheme;    // lower case
  std::string Host;      // without brackets
  std::string Port;      // as written, "" when none
  std::string HostPart;  // host and port as written ("[::1]:80")
  std::string Text;      // the whole URL, normalised
};

// Parses an absolute URL (any scheme); the failure is the parser's message.
base::Result<URL> ParseURL(std::string_view text);

// The canonical form of a header name: the first letter and each letter after a "-"
// upper case, the rest lower case ("content-type" is "Content-Type").
std::string CanonicalHeader(std::string_view name);

}  // namespace zuv::net
