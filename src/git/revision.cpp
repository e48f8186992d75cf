/*
 * Reads which commit HEAD names and builds web links from the origin remote. Identity reads try
 * rev-parse first and look for a branch without commits only when that fails, so an empty id
 * without an error means unborn and other failures stay errors. The link functions instead turn a
 * failed git run into an empty string, and Permalink gives up at the first empty part. Nothing is
 * cached: git is run anew for each read.
 */
#include "git/revision.h"

#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/text.h"
#include "git/runner.h"

namespace zuv::git {

namespace {

struct URL {
  std::string scheme, userinfo, host, port, path, query, fragment;
  bool hasUser = false, hasQuery = false, hasFragment = false;
};

bool SchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// RFC 3986 split of "scheme://authority/path?query#fragment"; false when the text has
// no scheme and authority.
bool ParseURL(std::string_view s, URL& u) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!SchemeChar(s[i], i == 0)) return false;
  u.scheme = std::string(s.substr(0, colon));
  std::string_view rest = s.substr(colon + 1);
  // The fragment is cut off before the query is looked for, because a '?' after '#' belongs to the
  // fragment: "#b?c" is the fragment "b?c".
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(h + 1));
    rest = rest.substr(0, h);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  size_t slash = rest.find('/');
  std::string_view auth = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // Splitting at the last '@' leaves any earlier one in the user part: "a@b@host" gives user "a@b"
  // and host "host".
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
    u.hasUser = true;
    u.userinfo = std::string(auth.substr(0, at));
    auth = auth.substr(at + 1);
  }
  // A bracketed IPv6 host keeps its colons.
  size_t portColon = std::string_view::npos;
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < auth.size()) {
      // Only a port may follow the bracket. "[::1]:22" gives port "22" and host "[::1]", brackets
      // kept.
      if (auth[close + 1] != ':') return false;
      portColon = close + 1;
    }
  } else {
    portColon = auth.rfind(':');
  }
  if (portColon != std::string_view::npos) {
    std::string_view port = auth.substr(portColon + 1);
    // Digits only, but an empty port passes: "host:" yields the host with no port.
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    u.port = std::string(port);
    auth = auth.substr(0, portColon);
  }
  u.host = std::string(auth);
  return true;
}

// The bytes a path segment keeps unescaped. '/' is left to the caller, and the unsigned parameter
// keeps UTF-8 bytes above 0x7F out of the ranges.
bool KeepInSegment(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
}

std::string PlainOutput(std::vector<std::string> args) {
  base::RunResult r = base::Run(PlainReadCommand(std::move(args)));
  if (r.Err) return "";
  return TrimSpace(r.Output);
}

}  // namespace

// Accepts the full hex length of SHA-1 (40) or SHA-256 (64) in lowercase, as git prints them;
// abbreviations fail.
bool IsFullObjectID(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

base::Result<bool> VerifyUnbornHEADContext(const base::Context& ctx, const std::string& dir) {
  // On a detached HEAD this fails, so the caller gets an error rather than "unborn".
  base::RunResult sym = base::Run(GitCommandContext(ctx, {"-C", dir, "symbolic-ref", "-q", "HEAD"}));
  if (sym.Err) return ReadError(ctx, sym);
  std::string ref = TrimSpace(sym.Output);
  if (ref.empty()) return base::Error::New("symbolic HEAD has no ref");
  base::Command show = GitCommandContext(ctx, {"-C", dir, "show-ref", "--verify", "--quiet", ref});
  show.Mode = base::Capture::Status;
  base::RunResult r = base::Run(show);
  if (!r.Err) return false;
  // Asked before the exit status, since a run stopped by cancellation says nothing about the ref.
  if (ctx.Done()) return ctx.Err();
  // show-ref exits with 1 when the ref does not exist; another code is a real failure and is
  // passed on.
  if (const base::ExitError* x = r.Exit(); x && x->ExitCode == 1) return true;
  return r.Err;
}

base::Result<std::string> RevisionIdentityContext(const base::Context& ctx, const std::string& dir) {
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "rev-parse", "--verify", "HEAD"}));
  if (!r.Err) return TrimSpace(r.Output);
  if (ctx.Done()) return ctx.Err();
  auto unborn = VerifyUnbornHEADContext(ctx, dir);
  // Both errors are kept: why HEAD could not be read, and why the unborn check gave no answer.
  if (!unborn.ok()) return base::Error::Join({r.Err, base::Wrapf(unborn.error(), "verify unborn HEAD")});
  if (*unborn) return std::string();
  return r.Err;
}

base::Result<ObjectID> RevisionObjectIDContext(const base::Context& ctx, const std::string& dir) {
  auto id = RevisionIdentityContext(ctx, dir);
  if (!id.ok()) return id.error();
  // The empty id of an unborn branch passes unchecked, so callers must expect it.
  if (id->empty() || IsFullObjectID(*id)) return *id;
  return base::Errorf("git returned an invalid full object ID {}", base::Quote(*id));
}

std::string HeadSHA(const std::string& dir) { return PlainOutput({"-C", dir, "rev-parse", "HEAD"}); }

std::string RemoteURL(const std::string& dir) { return PlainOutput({"-C", dir, "remote", "get-url", "origin"}); }

std::string RemoteToHTTPS(std::string_view remote) {
  std::string s = TrimSpace(remote);
  if (s.rfind("git@", 0) == 0) {
    s.erase(0, 4);
    if (size_t c = s.find(':'); c != std::string::npos) s[c] = '/';
    s = "https://" + s;
  }
  URL u;
  if (ParseURL(s, u) && !u.host.empty()) {
    // An ssh or git port does not serve web pages. Ports of other schemes are kept, and the user
    // part is left out of the result for all of them.
    if (u.scheme == "ssh" || u.scheme == "git") u.port.clear();
    std::string out = "https://" + u.host;
    if (!u.port.empty()) out += ":" + u.port;
    out += u.path;
    if (u.hasQuery) out += "?" + u.query;
    if (u.hasFragment) out += "#" + u.fragment;
    s = out;
  }
  if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".git") == 0) s.resize(s.size() - 4);
  return s;
}

std::string Permalink(const std::string& root, const std::string& file, int line) {
  std::string remote = RemoteURL(root);
  if (remote.empty()) return "";
  std::string sha = HeadSHA(root);
  if (sha.empty()) return "";
  std::string web = RemoteToHTTPS(remote);
  if (web.empty()) return "";
  std::string path = file;
  // Links are resolved in the file but not in root, so root must already be free of them for the
  // relative path to hold. If the file cannot be resolved, the path is used as given.
  if (char* real = ::realpath(file.c_str(), nullptr)) {
    path = real;
    ::free(real);
  }
  auto rel = base::Rel(root, path);
  if (!rel.ok()) return "";
  std::string encoded;
  // For example "a b/c#.h" becomes "a%20b/c%23.h"; a raw '#' would start the fragment too early.
  for (unsigned char c : *rel) {
    if (c == '/' || KeepInSegment(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("{}/blob/{}/{}#L{}", web, sha, encoded, line + 1);
}

}  // namespace zuv::git
