/*
 * Renders a terminal as plain text that can be compared: the screen rows with the cursor, and the
 * runs of cells with non-default attributes. The attribute dump turns each cell into three strings
 * and merges neighbours whose strings are equal. A separate pair of functions converts raw bytes
 * to a printable notation and back.
 */
#include "xterm/dump.h"

#include <fmt/format.h>

#include "xterm/terminal.h"

namespace zuv::xterm {

std::string DumpScreen(const Terminal& t) {
  std::string out;
  for (int r = 0; r < t.Rows(); ++r) {
    out += t.GetLine(r);
    out += '\n';
  }
  out += fmt::format("cursor {} {}\n", t.CursorX(), t.CursorY());
  return out;
}

namespace {

// Both palette modes print alike, so index 1 gives "p1" in either. An RGB value of 0x0A0B0C gives
// "#0a0b0c", padded to six digits.
std::string color(uint32_t word) {
  switch (word & attr::CM_MASK) {
    case attr::CM_P16:
    case attr::CM_P256: return fmt::format("p{}", word & attr::PCOLOR_MASK);
    case attr::CM_RGB: return fmt::format("#{:06x}", word & attr::RGB_MASK);
    default: return "default";
  }
}

// Names are added in a fixed order, so equal attributes give equal strings.
std::string flags(uint32_t fg, uint32_t bg, uint32_t ulStyle) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!s.empty()) s += ',';
    s += name;
  };
  add(fg & fgflags::BOLD, "bold");
  add(bg & bgflags::DIM, "dim");
  add(bg & bgflags::ITALIC, "italic");
  add(fg & fgflags::UNDERLINE, "underline");
  // Styles 0 and 1 have no name of their own, since a plain underline is already covered by the
  // "underline" flag.
  static const char* kStyles[] = {"", "", "double", "curly", "dotted", "dashed"};
  if (ulStyle >= 2 && ulStyle <= 5) add(true, kStyles[ulStyle]);
  add(fg & fgflags::BLINK, "blink");
  add(fg & fgflags::INVERSE, "inverse");
  add(fg & fgflags::INVISIBLE, "invisible");
  add(fg & fgflags::STRIKETHROUGH, "strikethrough");
  add(bg & bgflags::OVERLINE, "overline");
  add(bg & bgflags::PROTECTED, "protected");
  return s.empty() ? "-" : s;
}

}  // namespace

std::string DumpAttributes(const Terminal& t) {
  std::string out;
  const Buffer* b = t.Buffer();
  for (int r = 0; r < t.Rows(); ++r) {
    // Counting from YBase reads the live screen, even when the view is scrolled back.
    const BufferLine* line = b->Lines->Get(b->YBase + r);
    if (!line) continue;
    int n = std::min(line->Len, t.Cols());
    int start = 0;
    auto key = [&](int x) {
      uint32_t ul = 0;
      if (line->GetBg(x) & bgflags::HAS_EXTENDED)
        if (auto e = line->GetExtended(x)) ul = e->UnderlineStyle();
      return std::tuple(color(line->GetFg(x)), color(line->GetBg(x)),
                        flags(line->GetFg(x), line->GetBg(x), ul));
    };
    // Goes one step past the last cell so that the final run is flushed too. Bold on columns 3-5
    // is written when x reaches 6, as start 3 and end 6, so the end is exclusive.
    for (int x = 1; x <= n; ++x) {
      if (x < n && key(x) == key(start)) continue;
      auto [fg, bg, fl] = key(start);
      if (fg != "default" || bg != "default" || fl != "-")
        out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", r, start, x, fg, bg, fl);
      start = x;
    }
  }
  return out;
}

// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text readable.
std::string EscapeBytes(std::string_view s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case 0x1B: out += "\\e"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string UnescapeBytes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    switch (n) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case '\\': out += '\\'; break;
      case 'x':
        // Both digits must be present and valid: "\x1b" becomes one byte, while "\x1" falls
        // through and stays as written.
        if (i + 2 < s.size() + 0 && std::isxdigit(static_cast<uint8_t>(s[i + 1])) &&
            std::isxdigit(static_cast<uint8_t>(s[i + 2]))) {
          out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

}  // namespace zuv::xterm
