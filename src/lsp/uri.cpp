/*
 * Turns file paths into "file" URIs and back. One direction makes the path absolute, cleans it and
 * escapes it byte by byte; the other cuts the URI into scheme and path, decodes the path and falls
 * back to the input text when that fails. All of it works on the text alone apart from asking for
 * the working directory, so symbolic links stay unresolved, and neither direction reports an
 * error.
 */
#include "lsp/uri.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "base/text.h"

namespace zuv::lsp {

namespace {

// Lexical clean of a rooted path: no ".", "..", repeated or trailing slashes.
std::string CleanRooted(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so the result can't climb above the root:
      // "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// The bytes left unescaped. The slash is among them so that separators survive; "%", "?" and "#"
// are not, because Parse would take them for an escape, a query or a fragment.
bool Unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
  }
  return false;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes; nullopt on a malformed one.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: "%4" at the end fails, while "%2F" gives 2 * 16 + 15 = 47, a
    // slash.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = Hex(s[i + 1]), lo = Hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

struct ParsedURI {
  std::string scheme;
  std::string path;  // decoded
};

// A generic parse (RFC 3986) as far as the path goes; nullopt when malformed.
std::optional<ParsedURI> Parse(std::string_view uri) {
  for (char c : uri)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  std::string_view rest = uri;
  // The fragment goes first, so a "?" or ":" inside it is not taken for a query or scheme. It is
  // dropped, yet a bad escape in it still fails the whole parse.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!Unescape(rest.substr(hash + 1))) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  ParsedURI out;
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  size_t colon = 0;
  while (colon < rest.size()) {
    char c = rest[colon];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool ok = letter || (colon > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) break;
    colon++;
  }
  if (colon < rest.size() && rest[colon] == ':') {
    if (colon == 0) return std::nullopt;  // missing scheme
    out.scheme = std::string(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  } else if (!rest.empty() && rest[0] == ':') {
    return std::nullopt;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!Unescape(authority)) return std::nullopt;
    // A port must be digits.
    if (!authority.empty() && authority.front() != '[') {
      // Skipped for a bracketed host, whose own colons would look like a port. An empty port, as
      // in "host:", passes.
      if (size_t pc = authority.rfind(':'); pc != std::string_view::npos)
        for (char c : authority.substr(pc + 1))
          if (c < '0' || c > '9') return std::nullopt;
    }
  }
  // Decoded only after the cuts above, so an escaped "?" or "#" stays part of the path.
  auto path = Unescape(rest);
  if (!path) return std::nullopt;
  out.path = std::move(*path);
  return out;
}

}  // namespace

std::string FileURI(std::string_view path) {
  std::string abs(path);
  bool ok = true;
  if (abs.empty() || abs[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf))
      abs = std::string(buf) + "/" + abs;
    else
      ok = false;
  }
  // Without a working directory a relative path is escaped as given, uncleaned, with a slash put
  // in front.
  std::string p = ok ? CleanRooted(abs) : std::string(path);
  if (p.empty() || p[0] != '/') p = "/" + p;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string uriToPath(std::string_view uri) {
  if (auto u = Parse(uri); u && base::EqualFoldASCII(u->scheme, "file")) return u->path;
  if (uri.substr(0, 7) == "file://") return std::string(uri.substr(7));
  return std::string(uri);
}

}  // namespace zuv::lsp
