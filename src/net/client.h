// An HTTP client: one curl handle per request (so workers run requests in parallel),
// redirects followed by our own loop so every hop is checked, a total time limit, a
// body cap that cuts, cancellation, and a check of each address before connecting.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/url.h"

namespace zuv::net {

struct Request {
  std::string Method = "GET";
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Headers;  // sent as given
  std::string Body;
  base::Context Ctx = base::Context::Background();
  std::chrono::milliseconds Timeout{30000};  // the whole request, redirects included
  size_t MaxBody = size_t{10} << 20;         // longer bodies are cut there, no error
  int MaxRedirects = 10;  // a redirect when this many requests were made stops the request
  bool FollowRedirects = true;  // false: a redirect answer is the response
  // Called before following each redirect with the next URL and the requests made so
  // far; an error stops the request with it.
  std::function<base::Error(const net::URL& next, int made)> CheckRedirect;
  // Called with the address of each connection about to be opened and the host it is
  // for; an error refuses the connection and becomes the request's error.
  std::function<base::Error(const sockaddr* addr, const net::URL& target)> CheckAddress;
  // Tests only: "host:port:address" entries that replace name resolution.
  std::vector<std::string> Resolve;
  // Trusted authorities in place of the system's; certificate and host checks stay on.
  std::string CAFile;
  // When set, the body of a 2xx answer goes here piece by piece instead of into
  // Response::Body (MaxBody does not limit it); false stops the request with
  // ErrBodyRefused().
  std::function<bool(std::string_view)> OnBody;
};

struct Response {
  int Status = 0;
  std::string Body;
  std::map<std::string, std::string> Headers;  // canonical name, first value
};

// Names of headers that carry credentials: dropped when a redirect leaves the origin.
bool isCredentialHeader(std::string_view name);

// Whether addr is loopback, private, link-local or unspecified (IPv4, IPv6 and
// IPv4-mapped IPv6).
bool isLocalAddress(const sockaddr* addr);

// Whether host is a name to resolve: neither an address literal nor "localhost". Grants
// that name such a host do not reach local addresses through it.
bool isNamedHost(const std::string& host);

base::Result<Response> Do(const Request& req);

// A Request::CheckRedirect that follows https addresses only; plainHost, when not
// empty, may also be reached over http (a test server on loopback).
std::function<base::Error(const URL& next, int made)> HTTPSRedirectsOnly(std::string plainHost = "");

// "body refused by the receiver": Request::OnBody answered false.
const base::Error& ErrBodyRefused();

// The status code and its reason phrase ("404 Not Found"); the code alone when unknown.
std::string StatusText(int status);

// Response header lines (as curl hands them, one per call) collected into h: each
// canonical name keeps its first value; names that are not tokens are dropped.
void addHeaderLine(std::map<std::string, std::string>& h, std::string_view line);

}  // namespace zuv::net
