// OSC commands: palette and special colours, and OSC 8 hyperlinks. Colour requests only
// leave as events; nothing here answers a query.
#include <algorithm>
#include <cctype>

#include "xterm/input_handler.h"

namespace zuv::xterm {

namespace {

// Keeps empty fields, so "a;;b" gives three parts and an empty string gives one. The parts are
// views into the text behind s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool allHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<uint8_t>(c)); });
}

// Checks nothing itself, so the text must have passed allHex first.
int hexValue(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 16 + (std::isdigit(static_cast<uint8_t>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  return v;
}

// Scales one to four digits to 8 bits: f becomes 15 * 17 = 255, and fff becomes 4095 >> 4 = 255.
uint8_t scaleHexChannel(std::string_view s) {
  int v = hexValue(s);
  switch (s.size()) {
    case 1: return static_cast<uint8_t>(v * 17);
    case 2: return static_cast<uint8_t>(v);
    case 3: return static_cast<uint8_t>(v >> 4);
    default: return static_cast<uint8_t>(v >> 8);
  }
}

// The index of an OSC 4 or 104 element: decimal digits only, below 256.
int paletteIndex(std::string_view s) {
  // The length limit comes before the arithmetic, so v cannot overflow; it also refuses 0010.
  if (s.empty() || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v < 256 ? v : -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// The two notations treat short values differently: rgb:f/f/f is scaled to 255 per channel, while
// #fff is shifted to 240. Case is ignored, and other text gives nullopt, which the callers skip.
std::optional<ColorRGB> parseColor(std::string_view spec) {
  std::string lower(spec);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<uint8_t>(c)));
  if (lower.starts_with("rgb:")) {
    auto parts = split(std::string_view(lower).substr(4), '/');
    if (parts.size() != 3) return std::nullopt;
    for (auto p : parts)
      if (!allHex(p) || p.size() > 4) return std::nullopt;
    return ColorRGB{scaleHexChannel(parts[0]), scaleHexChannel(parts[1]), scaleHexChannel(parts[2])};
  }
  if (lower.starts_with("#")) {
    std::string_view d = std::string_view(lower).substr(1);
    if (!allHex(d)) return std::nullopt;
    size_t n = d.size();
    if (n == 3) {
      return ColorRGB{static_cast<uint8_t>(hexValue(d.substr(0, 1)) << 4),
                      static_cast<uint8_t>(hexValue(d.substr(1, 1)) << 4),
                      static_cast<uint8_t>(hexValue(d.substr(2, 1)) << 4)};
    }
    if (n == 6 || n == 9 || n == 12) {
      // Only the top two digits of each channel count: #123456789 has g = 3 and gives 0x12, 0x45
      // and 0x78.
      size_t g = n / 3;
      return ColorRGB{static_cast<uint8_t>(hexValue(d.substr(0, 2))),
                      static_cast<uint8_t>(hexValue(d.substr(g, 2))),
                      static_cast<uint8_t>(hexValue(d.substr(2 * g, 2)))};
    }
  }
  return std::nullopt;
}

// Reads index and colour in pairs and sends the results as one batch. A bad pair is skipped
// without stopping the rest, and a last index without a colour is ignored. So 1;?;300;?;2;#000
// yields a report for 1 and a set for 2.
bool InputHandler::SetOrReportIndexedColor(std::string_view data) {
  std::vector<ColorEvent> events;
  auto el = split(data, ';');
  for (size_t i = 0; i + 1 < el.size(); i += 2) {
    int index = paletteIndex(el[i]);
    if (index < 0) continue;
    if (el[i + 1] == "?") {
      events.push_back({COLOR_REPORT, index, std::nullopt});
    } else if (auto c = parseColor(el[i + 1])) {
      events.push_back({COLOR_SET, index, c});
    }
  }
  if (!events.empty()) OnColorEmitter.Fire(events);
  return true;
}

// Each further element moves to the next index, from 256 + offset up to 258: offset 1 with ?;#000
// reports 257 and sets 258. Later elements are ignored, and a bad one still uses up its index.
bool InputHandler::setOrReportSpecialColor(std::string_view data, int offset) {
  auto el = split(data, ';');
  for (size_t k = 0; k < el.size() && offset + static_cast<int>(k) < 3; ++k) {
    int index = 256 + offset + static_cast<int>(k);
    if (el[k] == "?") {
      OnColorEmitter.Fire({ColorEvent{COLOR_REPORT, index, std::nullopt}});
    } else if (auto c = parseColor(el[k])) {
      OnColorEmitter.Fire({ColorEvent{COLOR_SET, index, c}});
    }
  }
  return true;
}

bool InputHandler::RestoreIndexedColor(std::string_view data) {
  if (data.empty()) {
    OnColorEmitter.Fire({ColorEvent{COLOR_RESTORE, 0, std::nullopt}});
    return true;
  }
  std::vector<ColorEvent> events;
  for (auto e : split(data, ';')) {
    int index = paletteIndex(e);
    if (index >= 0) events.push_back({COLOR_RESTORE, index, std::nullopt});
  }
  if (!events.empty()) OnColorEmitter.Fire(events);
  return true;
}

// Splits at the first semicolon only, so the address may contain more of them. An empty address
// with blank parameters closes the link; with other parameters the result is false.
bool InputHandler::SetHyperlink(std::string_view data) {
  size_t semi = data.find(';');
  if (semi == std::string_view::npos) return true;
  std::string_view params = data.substr(0, semi), uri = data.substr(semi + 1);
  if (!uri.empty()) {
    createHyperlink(params, uri);
    return true;
  }
  if (trim(params).empty()) {
    finishHyperlink();
    return true;
  }
  return false;
}

void InputHandler::createHyperlink(std::string_view params, std::string_view uri) {
  if (curAttrData_.Extended && curAttrData_.Extended->URLID() != 0) finishHyperlink();
  std::string_view id;
  // The first id= field wins; other fields are ignored.
  for (auto p : split(params, ':')) {
    if (p.starts_with("id=")) {
      id = p.substr(3);
      break;
    }
  }
  // Oversized links are refused: the current one is closed and none opens.
  if (uri.size() > kMaxLinkURI || id.size() > kMaxLinkID) return;
  int linkId = oscLinkService_.RegisterLink({std::string(uri), std::string(id)});
  writableExtended().SetURLID(linkId);
  curAttrData_.UpdateExtended();
}

// Link id 0 means no link. It is set on a fresh record, so cells already printed keep theirs.
void InputHandler::finishHyperlink() {
  writableExtended().SetURLID(0);
  curAttrData_.UpdateExtended();
}

}  // namespace zuv::xterm
