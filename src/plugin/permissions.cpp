// The permission set's values: path forms, host entries, RPC endpoints and their JSON.
#include "plugin/permissions.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

#include "base/filepath.h"
#include "base/text.h"
#include "plugin/permissions_json.h"
#include "unicode/unicode.h"

namespace zuv::plugin {

namespace json = config::json;

namespace {

constexpr std::string_view kWorkspace = "{workspace}";
constexpr std::string_view kConfig = "{config}";

base::Error HostEntryError(std::string_view entry) {
  return base::Errorf(
      "network.http entry {}: want a hostname or IP with an optional port, like \"example.com\", "
      "\"127.0.0.1:4250\" or \"[::1]:4250\"",
      base::Quote(entry));
}

// The address as 16 bytes, IPv4 in its IPv4-mapped form; false when text is no address.
bool ParseIP(std::string_view text, unsigned char out[16], bool* v4 = nullptr) {
  std::string s(text);
  unsigned char buf[16] = {};
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
    std::fill(out, out + 10, 0);
    out[10] = out[11] = 0xFF;
    std::copy(buf, buf + 4, out + 12);
    if (v4) *v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out) == 1) {
    if (v4) *v4 = false;
    return true;
  }
  return false;
}

// Finds the ::ffff: spelling of an IPv4 address, which ParseIP reports with v4 false.
bool IsV4Mapped(const unsigned char ip[16]) {
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return false;
  return ip[10] == 0xFF && ip[11] == 0xFF;
}

// A port of digits only, 1 to 65535, re-written in plain decimal.
bool CanonicalPort(std::string_view p, std::string& out) {
  if (p.empty()) return false;
  long v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Tested after each digit, so v never exceeds 655359 and a long run of digits cannot overflow
    // it. 65536 stops at its fifth digit, and 0080 comes out as 80, which lets ports be compared
    // as text.
    if (v > 65535) return false;
  }
  if (v < 1) return false;
  out = std::to_string(v);
  return true;
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Folds A to Z only and, unlike std::tolower, does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// ---- path forms ----

bool validFsPath(std::string_view p) {
  // A keyword must stand alone or, for ~ and {config}, be followed by a slash: ~/notes and
  // {config}/x pass, while ~name, {config}x and {workspace}/src do not. Only the form is checked,
  // not whether the path exists.
  return p == "*" || p == kWorkspace || p == "~" || p.starts_with("~/") || p == kConfig ||
         (p.starts_with(kConfig) && p.size() > kConfig.size() && p[kConfig.size()] == '/') || p.starts_with("/");
}

// The part after the keyword keeps its slash: ~/notes with Home /home/u joins /home/u and /notes.
// When the variable is empty the text comes back unchanged, and Resolve then drops it because it
// does not start with a slash.
std::string FsVars::Expand(std::string_view p) const {
  if (!Home.empty() && (p == "~" || p.starts_with("~/"))) return base::Join(Home, p.substr(1));
  if (!Config.empty() && (p == kConfig || (p.starts_with(kConfig) && p.size() > kConfig.size() &&
                                            p[kConfig.size()] == '/')))
    return base::Join(Config, p.substr(kConfig.size()));
  return std::string(p);
}

// Compares entries as they are written, without expanding them: ~ does not cover ~/notes, while *
// covers everything. An absent list and an empty one both cover nothing.
bool FsAccess::Covers(std::string_view path) const {
  if (!Paths) return false;
  for (const auto& p : *Paths)
    if (p == "*" || p == path) return true;
  return false;
}

// {workspace} can add several roots or none. The loop goes on after *, so the result can have All
// set and still list roots.
FsRoots FsAccess::Resolve(const FsVars& vars) const {
  FsRoots r;
  if (!Paths) return r;
  for (const auto& p : *Paths) {
    if (p == "*") {
      r.All = true;
    } else if (p == kWorkspace) {
      r.Roots.insert(r.Roots.end(), vars.Workspace.begin(), vars.Workspace.end());
    } else {
      std::string e = vars.Expand(p);
      if (e.starts_with("/")) r.Roots.push_back(std::move(e));
    }
  }
  return r;
}

// ---- host entries and endpoints ----

bool validHostname(std::string_view name) {
  // The limits count bytes, not characters: 253 for the name and 63 for a label. Empty labels are
  // refused, which rules out a..b, a leading dot and a trailing dot.
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    // Steps by decoded character rather than by byte, so letters and digits outside ASCII pass. A
    // star is neither, so *.example.com is no valid name.
    for (size_t i = 0; i < label.size();) {
      int len = 1;
      int32_t r = base::DecodeRune(label, i, &len);
      bool ok = r == '-' || r == '_' || (r >= 0 && (unicode::IsLetter(static_cast<char32_t>(r)) ||
                                                    unicode::IsDigit(static_cast<char32_t>(r))));
      if (!ok) return false;
      i += static_cast<size_t>(len);
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Host is stored without brackets, in the form sameHost can parse, and an empty Port means that
// none was given. For [::1]:4250 the bracket closes at index 4, which gives ::1 and 4250.
base::Result<HostEntry> parseHostEntry(std::string_view entry) {
  HostEntry h;
  std::string_view port;
  bool has_port = false;
  if (entry.starts_with("[")) {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return HostEntryError(entry);
    std::string_view inside = entry.substr(1, close - 1);
    unsigned char ip[16];
    bool v4 = false;
    if (!ParseIP(inside, ip, &v4) || v4 || IsV4Mapped(ip)) return HostEntryError(entry);
    std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || rest.size() == 1) return HostEntryError(entry);
      port = rest.substr(1);
      has_port = true;
    }
    h.Host = std::string(inside);
  } else {
    // The last colon splits off the port. Another colon left in the host means IPv6 without
    // brackets: ::1 would split into a lone colon and 1, and is refused. A colon with nothing
    // after it is an error too, and is not read as having no port.
    size_t colon = entry.rfind(':');
    std::string_view host = entry;
    if (colon != std::string_view::npos) {
      host = entry.substr(0, colon);
      port = entry.substr(colon + 1);
      if (port.empty() || host.find(':') != std::string_view::npos) return HostEntryError(entry);
      has_port = true;
    }
    unsigned char ip[16];
    if (!ParseIP(host, ip) && !validHostname(host)) return HostEntryError(entry);
    h.Host = std::string(host);
  }
  if (has_port && !CanonicalPort(port, h.Port)) return HostEntryError(entry);
  return h;
}

// A result holds either Socket or Host and Port, and matches() relies on this to tell the two
// sorts apart. The socket path is kept as written, with ~ or {config} unexpanded.
base::Result<rpcEndpoint> parseRPCEndpoint(std::string_view entry) {
  rpcEndpoint e;
  if (entry.starts_with("unix:")) {
    std::string_view path = entry.substr(5);
    // validFsPath accepts * and {workspace}, but neither names a single socket, so they are ruled
    // out separately.
    if (path == "*" || path == kWorkspace || !validFsPath(path))
      return base::Errorf("network.rpc entry {}: a socket path must be absolute or start with ~ or {}",
                          base::Quote(entry), kConfig);
    e.Socket = std::string(path);
    return e;
  }
  auto h = parseHostEntry(entry);
  if (!h.ok() || h->Port.empty())
    return base::Errorf(
        "network.rpc entry {}: want a host with a port, like \"127.0.0.1:4250\", or a socket, like "
        "\"unix:~/.cache/hub.sock\"",
        base::Quote(entry));
  e.Host = std::move(h->Host);
  e.Port = std::move(h->Port);
  return e;
}

// Addresses compare by their 16 bytes, so ::1 equals 0:0:0:0:0:0:0:1, and an address never equals
// a name. ASCII names ignore case; as soon as either name has a byte outside ASCII, both must be
// identical. No name is looked up.
bool sameHost(std::string_view a, std::string_view b) {
  unsigned char ia[16], ib[16];
  if (ParseIP(a, ia)) return ParseIP(b, ib) && std::equal(ia, ia + 16, ib);
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
  }
  return a == b;
}

// If either side is a socket, the paths must be the same text, so a socket never matches a host.
// Ports can be compared as text because parseRPCEndpoint stores them in plain decimal.
bool rpcEndpoint::matches(const rpcEndpoint& o) const {
  if (!Socket.empty() || !o.Socket.empty()) return Socket == o.Socket;
  return sameHost(Host, o.Host) && Port == o.Port;
}

// Stops at the first entry that does not parse. DecodeHTTP stores hosts without this check, so the
// error surfaces only when Validate is called.
base::Error NetworkHTTP::Validate() const {
  for (const auto& h : Hosts)
    if (auto r = parseHostEntry(h); !r.ok()) return r.error();
  return {};
}

// An entry that does not parse is skipped and grants nothing. A grant for example.com holds for
// every port, one for example.com:8080 for that port alone.
bool NetworkHTTP::allows(std::string_view host, std::string_view port) const {
  for (const auto& entry : Hosts) {
    auto h = parseHostEntry(entry);
    if (!h.ok()) continue;
    if (sameHost(h->Host, host) && (h->Port.empty() || h->Port == port)) return true;
  }
  return false;
}

// A question without a port is met only by a grant without one: example.com is not covered by
// example.com:443. When All is set the entry is not parsed, so even a malformed one gets true.
bool NetworkHTTP::AllowsHost(std::string_view entry) const {
  if (All) return true;
  auto h = parseHostEntry(entry);
  return h.ok() && allows(h->Host, h->Port);
}

bool NetworkHTTP::AllowsURL(const ParsedURL& url) const {
  if (All) return true;
  std::string port = url.Port;
  // The default port lets an https URL without a port meet a grant for example.com:443. With any
  // other scheme the port stays empty, and only grants without a port can match.
  if (port.empty()) port = url.Scheme == "http" ? "80" : url.Scheme == "https" ? "443" : "";
  return allows(url.Host, port);
}

bool NetworkRPC::Allows(std::string_view endpoint) const {
  auto e = parseRPCEndpoint(endpoint);
  // The endpoint is parsed before All is consulted, so a malformed one is refused even then;
  // AllowsHost works in the opposite order.
  if (!e.ok()) return false;
  if (All) return true;
  if (!Endpoints) return false;
  for (const auto& g : *Endpoints) {
    auto ge = parseRPCEndpoint(g);
    if (ge.ok() && ge->matches(*e)) return true;
  }
  return false;
}

// ---- JSON forms ----

namespace {

// Null and false remove the list, and true is short for the workspace alone. An array is checked
// entry by entry before it is stored, so a failed decode leaves fs as it was.
bool DecodeFs(plugin::FsAccess& fs, const json::Value& v, json::Decoder& d) {
  if (v.is_null()) {
    fs.Paths.reset();
    return true;
  }
  if (v.is_boolean()) {
    if (v.get<bool>())
      fs.Paths = std::vector<std::string>{std::string(kWorkspace)};
    else
      fs.Paths.reset();
    return true;
  }
  std::vector<std::string> list;
  if (auto err = json::Decode(v, list))
    return json::FailWith(d, base::Error::Wrap("fs permissions must be a boolean or an array of paths", err));
  for (const auto& p : list)
    if (!validFsPath(p))
      return json::FailWith(d, base::Errorf("fs permission path {} must be {}, {}, an absolute path, or start with ~ or {}",
                                            base::Quote(p), "*", kWorkspace, kConfig));
  fs.Paths = std::move(list);
  return true;
}

// The reverse of DecodeFs, using the short forms: {workspace} on its own goes back to true, and an
// empty list becomes false, so an array read in as empty is written as false.
void EncodeFs(const plugin::FsAccess& fs, json::Value& out) {
  if (!fs.Paths || fs.Paths->empty()) {
    out = false;
  } else if (fs.Paths->size() == 1 && (*fs.Paths)[0] == kWorkspace) {
    out = true;
  } else {
    out = json::Value::array();
    for (const auto& p : *fs.Paths) out.push_back(p);
  }
}

// A list clears All, and null or a boolean clears Hosts, so after a successful decode at most one
// of them is in force.
bool DecodeHTTP(plugin::NetworkHTTP& n, const json::Value& v, json::Decoder& d) {
  if (v.is_null() || v.is_boolean()) {
    n.All = v.is_boolean() && v.get<bool>();
    n.Hosts.clear();
    return true;
  }
  std::vector<std::string> list;
  if (auto err = json::Decode(v, list))
    return json::FailWith(d, base::Error::Wrap("network.http must be a boolean or an array of hostnames", err));
  n.Hosts = std::move(list);
  n.All = false;
  return true;
}

// All is tested first; when it is set, any hosts are left out of the output.
void EncodeHTTP(const plugin::NetworkHTTP& n, json::Value& out) {
  if (n.All) {
    out = true;
  } else if (!n.Hosts.empty()) {
    out = json::Value::array();
    for (const auto& h : n.Hosts) out.push_back(h);
  } else {
    out = false;
  }
}

// Here each entry must parse, unlike in DecodeHTTP, and the first bad one fails the decode before
// Endpoints changes. Null removes the list. All has no JSON form and is left as it is.
bool DecodeRPC(plugin::NetworkRPC& n, const json::Value& v, json::Decoder& d) {
  if (v.is_null()) {
    n.Endpoints.reset();
    return true;
  }
  std::vector<std::string> list;
  if (auto err = json::Decode(v, list))
    return json::FailWith(d, base::Error::Wrap("network.rpc must be an array of endpoints", err));
  for (const auto& e : list)
    if (auto r = parseRPCEndpoint(e); !r.ok()) return json::FailWith(d, r.error());
  n.Endpoints = std::move(list);
  return true;
}

// An absent list is written as an empty array, the same as a list without entries.
void EncodeRPC(const plugin::NetworkRPC& n, json::Value& out) {
  out = json::Value::array();
  if (n.Endpoints)
    for (const auto& e : *n.Endpoints) out.push_back(e);
}

// UnmarshalValue and MarshalValue go through the codec of T, so the JSON methods below share its
// decode and encode rules.
template <class T>
base::Error UnmarshalValue(std::string_view text, T& obj) {
  json::Value v;
  if (auto err = json::Parse(text, v)) return err;
  return json::DecodeInto(v, &obj, json::CodecOf<T>::Get());
}

template <class T>
std::string MarshalValue(const T& obj) {
  json::Value v;
  json::CodecOf<T>::Get()->encode(&obj, v);
  return json::Dump(v, -1);
}

}  // namespace

void BindFields(json::Fields& f, PermissionSet& p) {
  // network.http alone is added with kAlways, and EncodeHTTP has a form for it when nothing is
  // granted: false. The other fields use kSet.
  constexpr auto kSet = json::Write::kWhenSet;
  f.Add("panel.sidebar", p.PanelSidebar, kSet)
      .Add("panel.bottom", p.PanelBottom, kSet)
      .Add("panel.drawer", p.PanelDrawer, kSet)
      .Add("panel.editor", p.PanelEditor, kSet)
      .Add("commands", p.Commands, kSet)
      .Add("keybindings", p.Keybindings, kSet)
      .Add("editor.read", p.EditorRead, kSet)
      .Add("editor.write", p.EditorWrite, kSet)
      .Add("editor.diagnostics", p.EditorDiagnostics, kSet)
      .Add("editor.bookmarks", p.EditorBookmarks, kSet)
      .Add("editor.decorations", p.EditorDecorations, kSet)
      .Add("editor.file_handlers", p.FileHandlers, kSet)
      .Add("fs.read", p.FsRead, kSet)
      .Add("fs.write", p.FsWrite, kSet)
      .Add("system.exec", p.SystemExec, kSet)
      .Add("system.env", p.SystemEnv, kSet)
      .Add("terminal.control", p.TerminalControl, kSet)
      .Add("terminal.read", p.TerminalRead, kSet)
      .Add("terminal.palette", p.TerminalPalette, kSet)
      .Add("network.http", p.NetworkHTTP, json::Write::kAlways)
      .Add("network.rpc", p.NetworkRPC, kSet)
      .Add("events.file", p.EventsFile, kSet)
      .Add("events.editor", p.EventsEditor, kSet)
      .Add("settings", p.Settings, kSet)
      .Add("settings_keys", p.SettingsKeys, kSet)
      .Add("storage", p.Storage, kSet)
      .Add("clipboard.read", p.ClipboardRead, kSet)
      .Add("input", p.Input, kSet)
      .Add("screen.read", p.ScreenRead, kSet);
}

base::Error FsAccess::UnmarshalJSON(std::string_view text) { return UnmarshalValue(text, *this); }
std::string FsAccess::MarshalJSON() const { return MarshalValue(*this); }
base::Error NetworkHTTP::UnmarshalJSON(std::string_view text) { return UnmarshalValue(text, *this); }
std::string NetworkHTTP::MarshalJSON() const { return MarshalValue(*this); }
base::Error NetworkRPC::UnmarshalJSON(std::string_view text) { return UnmarshalValue(text, *this); }
std::string NetworkRPC::MarshalJSON() const { return MarshalValue(*this); }
base::Error PermissionSet::UnmarshalJSON(std::string_view text) { return UnmarshalValue(text, *this); }
std::string PermissionSet::MarshalJSON() const { return MarshalValue(*this); }

}  // namespace zuv::plugin

namespace zuv::config::json {

// The codec is built on the first call and lives until the program ends, so the pointer may be
// kept. Its last function looks only at whether a list exists: an empty list is not reported as
// unset.
const Codec* CodecOf<plugin::FsAccess>::Get() {
  static const Codec c{
      [](void* o, const Value& v, Decoder& d) { return plugin::DecodeFs(*static_cast<plugin::FsAccess*>(o), v, d); },
      [](const void* o, Value& out) { plugin::EncodeFs(*static_cast<const plugin::FsAccess*>(o), out); },
      [](const void* o) { return !static_cast<const plugin::FsAccess*>(o)->Paths.has_value(); },
  };
  return &c;
}

// The unset test here is Enabled(), since this type has no optional list to look at.
const Codec* CodecOf<plugin::NetworkHTTP>::Get() {
  static const Codec c{
      [](void* o, const Value& v, Decoder& d) {
        return plugin::DecodeHTTP(*static_cast<plugin::NetworkHTTP*>(o), v, d);
      },
      [](const void* o, Value& out) { plugin::EncodeHTTP(*static_cast<const plugin::NetworkHTTP*>(o), out); },
      [](const void* o) { return !static_cast<const plugin::NetworkHTTP*>(o)->Enabled(); },
  };
  return &c;
}

// As with FsAccess, an empty endpoint list counts as set; only an absent one is unset.
const Codec* CodecOf<plugin::NetworkRPC>::Get() {
  static const Codec c{
      [](void* o, const Value& v, Decoder& d) {
        return plugin::DecodeRPC(*static_cast<plugin::NetworkRPC*>(o), v, d);
      },
      [](const void* o, Value& out) { plugin::EncodeRPC(*static_cast<const plugin::NetworkRPC*>(o), out); },
      [](const void* o) { return !static_cast<const plugin::NetworkRPC*>(o)->Endpoints.has_value(); },
  };
  return &c;
}

}  // namespace zuv::config::json
