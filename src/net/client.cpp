/*
 * Sends HTTP requests through the libcurl function table and follows redirects itself. Do runs one
 * hop per loop pass, each with its own curl handle and a `transfer` record that the curl callbacks
 * share with it. The callbacks fill the response and note why they stopped a transfer, because
 * curl's result code alone does not tell. Do reads those notes before the code, then returns the
 * answer or adjusts URL, method, body and headers for the next hop.
 */
#include "net/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "net/curl_lib.h"

namespace zuv::net {
namespace {

// The deleters carry the function table because curl's functions are reached only through its
// pointers.
struct easyFree {
  const CurlLib* lib;
  void operator()(CURL* c) const { lib->easy_cleanup(c); }
};
struct slistFree {
  const CurlLib* lib;
  void operator()(curl_slist* l) const { lib->slist_free_all(l); }
};

// Accepts bytes 33 to 126 except the separators listed, so blanks, control bytes and non-ASCII
// fail. An empty name fails too.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  }
  return true;
}

// State of one hop. The pointers are borrowed from Do and must outlive easy_perform. Do
// initialises it by position, so a change to the field order must be made there too.
struct transfer {
  const Request* req = nullptr;
  const URL* target = nullptr;
  Response* resp = nullptr;
  // Set when the body hit MaxBody; it lets Do accept the write error that follows.
  bool cut = false;
  base::Error refused;
  CURL* handle = nullptr;
  bool bodyRefused = false;
  const CurlLib* lib = nullptr;
};

// Returning less than len makes curl end the transfer with CURLE_WRITE_ERROR; the flags set
// beforehand tell Do which case it was. The status is checked for each piece because OnBody gets
// 2xx bodies only; the body of a redirect or error answer falls through to the capped Body.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  size_t len = size * n;
  if (t->req->OnBody) {
    long status = 0;
    t->lib->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300) {
      if (t->req->OnBody(std::string_view(data, len))) return len;
      t->bodyRefused = true;
      return 0;
    }
  }
  // The min keeps the unsigned subtraction from wrapping. With MaxBody 10 and 8 bytes held, room
  // is 2, so a piece of 5 adds 2 and cuts; a piece of exactly 2 fits and is no cut.
  size_t room = t->req->MaxBody - std::min(t->req->MaxBody, t->resp->Body.size());
  if (len > room) {
    t->resp->Body.append(data, room);
    t->cut = true;
    return 0;  // stops the transfer; the cut body is the answer
  }
  t->resp->Body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view line(data, size * n);
  // A new status line (after a 100 Continue) starts the headers afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    t->resp->Headers.clear();
  } else {
    addHeaderLine(t->resp->Headers, line);
  }
  return size * n;
}

// A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Do turns into the
// context's own error.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  return t->req->Ctx.Done() ? 1 : 0;
}

// Runs after name resolution, so the check sees the actual address about to be connected, not just
// the name. A refusal stays recorded and decides the hop, even if curl goes on to try another
// address.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<transfer*>(user);
  if (t->req->CheckAddress) {
    if (auto err = t->req->CheckAddress(&addr->addr, *t->target)) {
      t->refused = err;
      return CURL_SOCKET_BAD;
    }
  }
  // SOCK_CLOEXEC keeps the connection from leaking into programs started by exec.
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

bool sameOrigin(const URL& a, const URL& b) {
  auto port = [](const URL& u) { return u.Port.empty() ? (u.Scheme == "https" ? "443" : "80") : u.Port; };
  return a.Scheme == b.Scheme && base::EqualFoldASCII(a.Host, b.Host) && port(a) == port(b);
}

}  // namespace

bool isCredentialHeader(std::string_view name) {
  for (std::string_view c : {"Authorization", "Cookie", "Proxy-Authorization"})
    if (base::EqualFoldASCII(name, c)) return true;
  return false;
}

// Expects an IPv6 literal without brackets, since inet_pton does not accept them.
bool isNamedHost(const std::string& host) {
  unsigned char buf[16];
  if (::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1) return false;
  return !base::EqualFoldASCII(host, "localhost");
}

bool isLocalAddress(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
    uint8_t b0 = a >> 24, b1 = (a >> 16) & 0xff;
    // The masks cover ranges within the second byte: 172.20 matches because 20 & 0xf0 is 16, and
    // 172.32 does not. For 100.64 to 100.127 the top two bits must be 01, so 100.100 matches and
    // 100.128 does not.
    return b0 == 127 || b0 == 10 || b0 == 0 || (b0 == 172 && (b1 & 0xf0) == 16) || (b0 == 192 && b1 == 168) ||
           (b0 == 169 && b1 == 254) || (b0 == 100 && (b1 & 0xc0) == 64);
  }
  if (addr->sa_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, in6.s6_addr + 12, 4);
      return isLocalAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    return IN6_IS_ADDR_LOOPBACK(&in6) || IN6_IS_ADDR_UNSPECIFIED(&in6) || IN6_IS_ADDR_LINKLOCAL(&in6) ||
           (in6.s6_addr[0] & 0xfe) == 0xfc;  // unique local fc00::/7
  }
  return true;  // anything else is not the network
}

void addHeaderLine(std::map<std::string, std::string>& h, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t colon = line.find(':');
  // Skips the blank line that ends the headers, along with other lines lacking a colon.
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  // The name is checked untrimmed, so a blank before the colon drops the line.
  if (!isToken(name)) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // emplace leaves an existing entry alone, which is how the first value wins.
  h.emplace(CanonicalHeader(name), std::string(value));
}

const base::Error& ErrBodyRefused() {
  static const base::Error e = base::Error::New("body refused by the receiver");
  return e;
}

std::string StatusText(int status) {
  static const std::map<int, const char*> reasons = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"},
      {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {413, "Request Entity Too Large"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = reasons.find(status);
  return it == reasons.end() ? std::to_string(status) : std::to_string(status) + " " + it->second;
}

std::function<base::Error(const URL& next, int made)> HTTPSRedirectsOnly(std::string plainHost) {
  // The closure owns its copy of plainHost. It is compared exactly with HostPart, which includes a
  // port when the URL has one, so a test server needs "host:port".
  return [plainHost = std::move(plainHost)](const URL& next, int) -> base::Error {
    if (next.Scheme == "https" || (!plainHost.empty() && next.Scheme == "http" && next.HostPart == plainHost))
      return {};
    return base::Errorf("redirect to {} refused: only https addresses are followed", next.Text);
  };
}

base::Result<Response> Do(const Request& req) {
  auto curl = Curl();
  if (!curl) return curl.error();
  const CurlLib& lib = **curl;
  // Fixed once before the loop, so all hops share one time budget.
  auto deadline = std::chrono::steady_clock::now() + req.Timeout;
  // The progress callback sees the context's end only about once a second on a quiet
  // connection; its deadline bounds the transfer itself.
  if (auto d = req.Ctx.Deadline(); d && *d < deadline) deadline = *d;
  auto first = ParseURL(req.URL);
  if (!first) return base::Error::Wrap("invalid URL", first.error());
  URL target = *first;
  // Working copies, because redirects may change them while req stays const.
  std::string method = req.Method;
  std::string body = req.Body;
  auto headers = req.Headers;
  for (int made = 0;; ++made) {
    // A fresh handle for each hop carries over no options, such as POST settings.
    std::unique_ptr<CURL, easyFree> c(lib.easy_init(), easyFree{&lib});
    if (!c) return base::Error::New("out of memory");
    Response resp;
    CURL* h = c.get();
    transfer t{&req, &target, &resp, false, {}, h, false, &lib};
    lib.easy_setopt(h, CURLOPT_URL, target.Text.c_str());
    lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which would not suit requests running on several
    // threads.
    lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Redirects must come back to this loop, where the limit, CheckRedirect and the credential
    // rule apply.
    lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    lib.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Without this curl never calls the progress callback, and cancellation would go unnoticed.
    lib.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    lib.easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    if (!req.CAFile.empty()) lib.easy_setopt(h, CURLOPT_CAINFO, req.CAFile.c_str());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before the option is set: curl takes a timeout of 0 as no limit.
    if (left.count() <= 0) return base::Error::New("request timed out");
    lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    std::unique_ptr<curl_slist, slistFree> resolve(nullptr, slistFree{&lib});
    // The append call returns the list's head, so ownership is released to it and taken back from
    // its result.
    for (const auto& r : req.Resolve) resolve.reset(lib.slist_append(resolve.release(), r.c_str()));
    if (resolve) lib.easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
    std::unique_ptr<curl_slist, slistFree> hdrs(nullptr, slistFree{&lib});
    for (const auto& [name, value] : headers) {
      // curl sends a header with an empty value only when written "Name;"; "Name:" would remove it
      // instead.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      hdrs.reset(lib.slist_append(hdrs.release(), line.c_str()));
    }
    // No default content type: the plugin says what it sends.
    if (method == "POST") hdrs.reset(lib.slist_append(hdrs.release(), "Content-Type:"));
    // Removes the header curl may add to larger posts, which would wait for a 100 Continue.
    hdrs.reset(lib.slist_append(hdrs.release(), "Expect:"));
    lib.easy_setopt(h, CURLOPT_HTTPHEADER, hdrs.get());
    if (method == "POST") {
      lib.easy_setopt(h, CURLOPT_POST, 1L);
      // curl does not copy this data, so body must stay unchanged until easy_perform returns. The
      // explicit size lets it contain zero bytes.
      lib.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    CURLcode rc = lib.easy_perform(h);
    // The callbacks' reasons come first, since curl would report only a general connect or write
    // failure.
    if (t.refused) return t.refused;
    if (t.bodyRefused) return ErrBodyRefused();
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut)) {
      if (rc == CURLE_ABORTED_BY_CALLBACK && req.Ctx.Done()) return req.Ctx.Err();
      return base::Errorf("{} {}: {}", method == "POST" ? "Post" : "Get", base::Quote(target.Text),
                          lib.easy_strerror(rc));
    }
    long status = 0;
    lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    resp.Status = static_cast<int>(status);
    char* location = nullptr;
    // curl gives the Location as an absolute URL, or null without one. The string belongs to the
    // handle, so it is parsed before this pass ends.
    lib.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && location;
    if (!redirect || !req.FollowRedirects) return resp;
    // With MaxRedirects 10, made is 9 on the tenth request, and a redirect then stops here: at
    // most ten requests go out.
    if (made + 1 >= req.MaxRedirects) return base::Errorf("stopped after {} redirects", req.MaxRedirects);
    auto next = ParseURL(location);
    if (!next) return base::Error::Wrap("invalid URL", next.error());
    if (req.CheckRedirect) {
      if (auto err = req.CheckRedirect(*next, made + 1)) return err;
    }
    // Compared before target is replaced. Dropped headers stay dropped, even if a later hop
    // returns to the first origin.
    if (!sameOrigin(target, *next)) {
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const auto& kv) { return isCredentialHeader(kv.first); }),
                    headers.end());
    }
    // After 301, 302 or 303 a POST goes on as a GET without body; 307 and 308 repeat it unchanged.
    if (status != 307 && status != 308 && method == "POST") {
      method = "GET";
      body.clear();
    }
    target = std::move(*next);
  }
}

}  // namespace zuv::net
