/*
 * Turns the remotes a git run names or implies into addresses and holds what they point at against
 * the plugin's grants. Check drives it: a collector expands names, groups and defaults through the
 * config into raw addresses, Rewrite applies the config's address substitutions, and Classify
 * sorts each result into a local path, a network host or a transport helper. Helpers are refused
 * outright, while hosts and paths go to the grants. The config entries are the shared input, and
 * the first error ends the check.
 */
#include "git/plugin_remotes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/filepath.h"
#include "base/text.h"
#include "git/plugin_run.h"

namespace zuv::git::pluginremotes {
namespace {

// The c > 0 test keeps negative chars out where char is signed. A scheme must begin with a letter
// or digit; "+", "-" and "." count only after that, so "git+ssh" passes and "-x" does not.
bool schemeChar(bool first, char c) {
  bool alnum = c > 0 && std::isalnum(static_cast<unsigned char>(c));
  return alnum || (!first && (c == '+' || c == '-' || c == '.'));
}

// "scheme://", as git tells an address from a path.
bool isURL(std::string_view a) {
  if (a.empty() || !schemeChar(true, a[0])) return false;
  size_t i = 1;
  while (i < a.size() && a[i] != ':') {
    if (!schemeChar(false, a[i])) return false;
    ++i;
  }
  // The loop stops at the first colon, so "host:path" gets here too and fails because ":pa" is not
  // "://".
  return a.substr(i, 3) == "://";
}

// A path or an scp-like "host:path": a path when there is no colon or a slash before it.
bool localNotSSH(std::string_view a) {
  // "host:/srv/x" is remote because its colon comes first, while "./a:b" is a path because the
  // slash does.
  size_t colon = a.find(':');
  size_t slash = a.find('/');
  return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

// Returns -1 for a character that is no hex digit, which is how unescape tells a real escape from
// a lone "%".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// git decodes an address's escapes before it connects.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or malformed escape is copied as it stands: "%41" becomes "A", but "%4" and
    // "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "[user@]host[:port]" with the host perhaps in brackets: the user ends at the last "@".
// An http address's host is decoded here; git decoded the others whole already.
RemoteHost hostOf(std::string scheme, std::string_view authority, std::string_view defaultPort) {
  // For "me@[::1]:2222" HostPart is "[::1]:2222", Host is "::1" and Port is "2222". HostPart keeps
  // brackets and port as written; Port falls back to defaultPort when absent or empty, as in
  // "host:".
  RemoteHost h;
  h.Scheme = std::move(scheme);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  h.HostPart = std::string(authority);
  std::string_view host = authority, port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close != std::string_view::npos) {
      if (host.substr(close + 1, 1) == ":") port = host.substr(close + 2);
      host = host.substr(1, close - 1);
    }
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  h.Host = h.Scheme == "ssh" || h.Scheme == "git" ? std::string(host) : unescape(host);
  h.Port = port.empty() ? std::string(defaultPort) : std::string(port);
  return h;
}

// Leaves kind at its default, which has to be Local for Check to treat the target as a path.
Target local(std::string_view path) {
  Target t;
  t.path = std::string(path);
  return t;
}

Target network(RemoteHost h) {
  Target t;
  t.kind = Target::Kind::Network;
  t.host = std::move(h);
  return t;
}

// Splits a key at its first and last dot, so a subsection may hold dots itself: "remote.a.b.url"
// gives sub "a.b" and returns "url". A key with no subsection, such as "remote.pushdefault",
// clears sub. A key outside the section returns "" and leaves sub as it was, so callers must look
// at the result before they trust sub.
std::string keyVar(const ConfigEntry& e, std::string_view section, std::string& sub) {
  std::string_view k = e.Key;
  if (k.size() <= section.size() + 1 || k.compare(0, section.size(), section) != 0 || k[section.size()] != '.')
    return "";
  size_t last = k.rfind('.');
  if (last <= section.size()) {
    sub.clear();
    return std::string(k.substr(section.size() + 1));
  }
  sub = std::string(k.substr(section.size() + 1, last - section.size() - 1));
  return std::string(k.substr(last + 1));
}

// The values of section.<sub>.var.
std::vector<std::string> values(const std::vector<ConfigEntry>& config, std::string_view section, std::string_view sub,
                                std::string_view var) {
  std::vector<std::string> out;
  std::string s;
  for (const auto& e : config)
    if (keyVar(e, section, s) == var && s == sub && e.HasValue) out.push_back(e.Value);
  return out;
}

// A subsection counts as a remote once it has one of these three variables, even without a value.
// One that sets only other variables is not a name here, and its text is then taken as an address.
std::set<std::string> remoteNames(const std::vector<ConfigEntry>& config) {
  std::set<std::string> out;
  std::string sub;
  for (const auto& e : config) {
    std::string var = keyVar(e, "remote", sub);
    if (!sub.empty() && (var == "url" || var == "pushurl" || var == "vcs")) out.insert(sub);
  }
  return out;
}

// Gathers addresses for one Check call. It holds config and commonDir by reference, so both must
// outlive it.
struct collector {
  const std::vector<ConfigEntry>& config;
  const std::string& commonDir;
  std::set<std::string> names;
  std::vector<std::pair<std::string, size_t>> addresses;  // with the argument, SIZE_MAX for none

  // Tries text as a configured remote, then as a group, then as a name kept in a file, and last as
  // an address. Both url and pushurl values are collected, whatever the direction of the run.
  base::Error remote(const std::string& text, size_t index, bool group) {
    if (names.count(text)) {
      for (const char* var : {"url", "pushurl"})
        for (auto& u : values(config, "remote", text, var)) addresses.emplace_back(u, index);
      return {};
    }
    if (group) {
      // The group is a plain variable under "remotes", and variable names are matched in lower
      // case here, so "Team" has to be looked up as "team". Members are resolved with group off,
      // which stops a group that lists itself from recursing.
      std::string key = text;
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
      auto members = values(config, "remotes", "", key);
      if (!members.empty()) {
        for (const auto& list : members)
          for (auto name : base::Fields(list))
            if (auto err = remote(std::string(name), index, false)) return err;
        return {};
      }
    }
    // A name (no slash) may also be a remote older git keeps as a file.
    if (!commonDir.empty() && !text.empty() && text.find('/') == std::string::npos && text != "." && text != "..") {
      struct stat st;
      for (const char* dir : {"remotes", "branches"}) {
        std::string file = base::Join({commonDir, dir, text});
        if (::stat(file.c_str(), &st) == 0)
          return base::Errorf("git: remote {} is defined in {}, which plugins' runs do not read", base::Quote(text),
                              base::Quote(file));
      }
    }
    addresses.emplace_back(text, index);
    return {};
  }
};

}  // namespace

Target Classify(std::string_view a) {
  size_t p = 0;
  while (p < a.size() && schemeChar(p == 0, a[p])) ++p;
  if (a.substr(p, 2) == "::") {
    Target t;
    t.kind = Target::Kind::Helper;
    t.helper = std::string(a.substr(0, p));
    return t;
  }
  if (isURL(a)) {
    size_t sep = a.find("://");
    std::string scheme(a.substr(0, sep));
    std::string_view rest = a.substr(sep + 3);
    if (scheme == "file") return local(unescape(rest));
    std::string_view authority = rest.substr(0, rest.find_first_of(scheme.rfind("http", 0) == 0 ? "/?#" : "/"));
    if (scheme == "http" || scheme == "https") return network(hostOf(scheme, authority, ""));
    if (scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git") return network(hostOf("ssh", unescape(authority), "22"));
    if (scheme == "git") return network(hostOf("git", unescape(authority), "9418"));
    // Any other scheme is a remote helper of that name.
    Target t;
    t.kind = Target::Kind::Helper;
    t.helper = scheme;
    return t;
  }
  if (localNotSSH(a)) return local(a);
  // scp-like "[user@]host:path", the host perhaps in brackets: the path starts at the
  // first colon after them.
  size_t bracket = a.find("@[");
  size_t start = bracket != std::string_view::npos ? bracket + 1 : 0;
  size_t end = start;
  if (a.substr(start, 1) == "[") {
    size_t close = a.find(']', start);
    if (close != std::string_view::npos) end = close + 1;
  }
  return network(hostOf("ssh", a.substr(0, a.find(':', end)), "22"));
}

std::string Rewrite(std::string_view address, const std::vector<ConfigEntry>& config, std::string_view var) {
  std::string best, base, sub;
  for (const auto& e : config) {
    if (keyVar(e, "url", sub) != var || !e.HasValue || sub.empty()) continue;
    if (e.Value.size() > best.size() && address.substr(0, e.Value.size()) == e.Value) {
      best = e.Value;
      base = sub;
    }
  }
  if (best.empty()) return std::string(address);
  return base + std::string(address.substr(best.size()));
}

// Only the presence of a key counts, not its value, so "promisor = false" also gives true.
bool HasPromisor(const std::vector<ConfigEntry>& config) {
  std::string sub;
  for (const auto& e : config) {
    if (e.Key == "extensions.partialclone") return true;
    if (keyVar(e, "remote", sub) == "promisor" && !sub.empty()) return true;
  }
  return false;
}

base::Error Check(const pluginargs::Plan& plan, const std::vector<ConfigEntry>& config, const std::string& commonDir,
                  const PluginGrants& grants, const std::string& cwd) {
  collector c{config, commonDir, remoteNames(config), {}};
  for (const auto& r : plan.remotes)
    if (auto err = c.remote(r.text, r.index, r.group)) return err;
  std::string sub;
  if (plan.defaultRemote) {
    // Which branch is checked out is not known here, so the remote of every configured branch is
    // taken along with "origin". The push-only settings join in for a push.
    std::vector<std::string> defaults = {"origin"};
    for (const auto& e : config) {
      std::string var = keyVar(e, "branch", sub);
      if (e.HasValue && (var == "remote" || (plan.push && var == "pushremote"))) defaults.push_back(e.Value);
    }
    if (plan.push)
      for (auto& v : values(config, "remote", "", "pushdefault")) defaults.push_back(v);
    for (const auto& d : defaults)
      if (auto err = c.remote(d, SIZE_MAX, false)) return err;
  }
  // remote() adds to addresses and never to names, so the set can be walked while it is called.
  if (plan.allRemotes)
    for (const auto& n : c.names)
      if (auto err = c.remote(n, SIZE_MAX, false)) return err;
  // A partial clone fetches what it lacks from its promisor remotes in any run.
  for (const auto& e : config) {
    if (e.Key == "extensions.partialclone" && e.HasValue) {
      if (auto err = c.remote(e.Value, SIZE_MAX, false)) return err;
    } else if (keyVar(e, "remote", sub) == "promisor" && !sub.empty()) {
      if (auto err = c.remote(sub, SIZE_MAX, false)) return err;
    }
  }
  for (const auto& [address, index] : c.addresses) {
    std::vector<std::string> forms = {Rewrite(address, config, "insteadof")};
    // A push has to pass in both forms, as either kind of substitution may decide where it goes.
    if (plan.push) forms.push_back(Rewrite(address, config, "pushinsteadof"));
    for (const auto& form : forms) {
      Target t = Classify(form);
      if (t.kind == Target::Kind::Helper) {
        // SIZE_MAX marks an address that came from the config, so there is no argument to point to
        // in the message.
        if (index == SIZE_MAX) return base::Errorf("git transport {} is not allowed", base::Quote(t.helper));
        return base::Errorf("argument {}: git transport {} is not allowed", index, base::Quote(t.helper));
      }
      if (t.kind == Target::Kind::Network)
        if (auto err = grants.Reach(t.host)) return err;
      // Without LocalRemotes a local path is not held against the grants here. With it, the path
      // is first resolved against the run's folder, or "/" when cwd is empty, and both the path
      // itself and the tree below it must be granted.
      if (t.kind == Target::Kind::Local && grants.LocalRemotes) {
        // A fetch reads the repository there, a push writes it.
        std::string path = pluginrun::Resolve(cwd.empty() ? "/" : cwd, t.path);
        if (auto err = grants.Read(path)) return err;
        if (auto err = grants.ReadTree(path)) return err;
        if (plan.push) {
          if (auto err = grants.Write(path)) return err;
          if (auto err = grants.WriteTree(path)) return err;
        }
      }
    }
  }
  return {};
}

}  // namespace zuv::git::pluginremotes
