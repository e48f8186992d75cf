/*
 * Splits URL text by handing it to libcurl's URL parser, reached through what Curl() returns, then
 * reads the pieces back one by one into strings the result owns. The parser handle lives only as
 * long as the ParseURL call. Header names are recased separately, byte by byte and for ASCII
 * letters only.
 */
#include "net/url.h"

#include <memory>

#include "net/curl_lib.h"

namespace zuv::net {
namespace {

struct urlFree {
  const CurlLib* lib;
  void operator()(CURLU* u) const { lib->url_cleanup(u); }
};

// A failed lookup and an absent component both give "". The text libcurl allocated is copied
// before it is freed.
std::string part(const CurlLib& lib, CURLU* u, CURLUPart which) {
  char* v = nullptr;
  if (lib.url_get(u, which, &v, 0) != CURLUE_OK || !v) return "";
  std::string s(v);
  lib.free(v);
  return s;
}

}  // namespace

base::Result<URL> ParseURL(std::string_view text) {
  std::string s(text);
  // c_str() below would end at the first NUL, silently dropping the rest.
  if (s.find('\0') != std::string::npos) return base::Error::New("URL contains NUL");
  auto curl = Curl();
  if (!curl) return curl.error();
  const CurlLib& lib = **curl;
  std::unique_ptr<CURLU, urlFree> u(lib.url(), urlFree{&lib});
  if (!u) return base::Error::New("out of memory");
  CURLUcode rc = lib.url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::Error::New(lib.url_strerror(rc));
  URL out;
  out.Scheme = part(lib, u.get(), CURLUPART_SCHEME);
  out.Host = part(lib, u.get(), CURLUPART_HOST);
  out.Port = part(lib, u.get(), CURLUPART_PORT);
  out.Text = part(lib, u.get(), CURLUPART_URL);
  // "[::1]" with port 80 gives Host "::1" but HostPart "[::1]:80", where the brackets keep the
  // address's colons apart from the port's.
  if (out.Host.size() >= 2 && out.Host.front() == '[' && out.Host.back() == ']') {
    out.HostPart = out.Host;
    out.Host = out.Host.substr(1, out.Host.size() - 2);
  } else {
    out.HostPart = out.Host;
  }
  if (!out.Port.empty()) out.HostPart += ":" + out.Port;
  if (out.Host.empty()) return base::Error::New("missing host");
  return out;
}

std::string CanonicalHeader(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z' && upper) c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z' && !upper) c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

}  // namespace zuv::net
