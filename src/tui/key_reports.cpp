#include "tui/key_reports.h"

namespace zuv::tui {

bool IsDeviceAttributes(const HostReply& r) { return !r.dcs && r.text.starts_with('?') && r.text.ends_with('c'); }

std::optional<KeyReports> KeyReportsProbe::Take(const HostReply& r) {
  if (done_) return std::nullopt;
  const std::string_view t = r.text;
  if (r.dcs) {
    // XTVERSION: ">|" and the name. tmux passes the mode on to the program when its
    // extended-keys option allows; xterm has it built in.
    if (t.starts_with(">|tmux ") || t.starts_with(">|XTerm(")) modify_ = true;
    return std::nullopt;
  }
  if (t.starts_with('?') && t.ends_with('u')) {
    kitty_ = true;
    return std::nullopt;
  }
  if (!IsDeviceAttributes(r)) return std::nullopt;
  done_ = true;
  if (kitty_) return KeyReports::Kitty;
  return modify_ ? KeyReports::ModifyOtherKeys : KeyReports::Legacy;
}

std::string_view KeyReportsOn(KeyReports k) {
  switch (k) {
    case KeyReports::Kitty: return "\x1b[>1u";
    case KeyReports::ModifyOtherKeys: return "\x1b[>4;1m";
    case KeyReports::Legacy: break;
  }
  return "";
}

std::string_view KeyReportsOff(KeyReports k) {
  switch (k) {
    case KeyReports::Kitty: return "\x1b[<u";
    // Without a value xterm goes back to its configured default, tmux to the plain keys.
    case KeyReports::ModifyOtherKeys: return "\x1b[>4m";
    case KeyReports::Legacy: break;
  }
  return "";
}

}  // namespace zuv::tui
