#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "github/github.h"

namespace zuv::github {

namespace {

std::string_view TrimPrefix(std::string_view s, std::string_view p) {
  return s.starts_with(p) ? s.substr(p.size()) : s;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a whole double-quoted string; false when malformed. `end` receives the
// position after the closing quote when given (then text may follow).
bool Unquote(std::string_view s, std::string& out, size_t* end) {
  if (s.empty() || s[0] != '"') return false;
  out.clear();
  size_t i = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      if (end) {
        *end = i + 1;
        return true;
      }
      return i + 1 == s.size();
    }
    if (c == '\n') return false;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (++i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'x': {
        if (i + 2 > s.size()) return false;
        int h = HexVal(s[i]), l = HexVal(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        size_t n = e == 'u' ? 4 : 8;
        if (i + n > s.size()) return false;
        int32_t r = 0;
        for (size_t k = 0; k < n; ++k) {
          int v = HexVal(s[i + k]);
          if (v < 0) return false;
          r = r * 16 + v;
          if (r > 0x10FFFF) return false;
        }
        if (r >= 0xD800 && r <= 0xDFFF) return false;
        base::AppendRune(out, r);
        i += n;
        break;
      }
      default: {
        if (e < '0' || e > '7') return false;
        if (i + 2 > s.size()) return false;
        int v = e - '0';
        for (size_t k = 0; k < 2; ++k) {
          char d = s[i + k];
          if (d < '0' || d > '7') return false;
          v = v * 8 + (d - '0');
        }
        if (v > 255) return false;
        out.push_back(static_cast<char>(v));
        i += 2;
      }
    }
  }
  return false;
}

std::string UnquoteTrimB(std::string_view s) { return std::string(TrimPrefix(UnquoteDiffPath(s), "b/")); }

std::vector<std::string_view> WhiteFields(std::string_view s) {
  std::vector<std::string_view> f;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
    size_t j = i;
    while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\v' || s[j] == '\f')) ++j;
    if (j > i) f.push_back(s.substr(i, j - i));
    i = j;
  }
  return f;
}

}  // namespace

std::string UnquoteDiffPath(std::string_view s) {
  if (s.empty() || s[0] != '"') return std::string(s);
  std::string out;
  if (!Unquote(s, out, nullptr)) return "";
  return out;
}

std::string DiffDestinationPath(std::string_view h) {
  if (h.starts_with("\"")) {
    std::string old;
    size_t end = 0;
    if (!Unquote(h, old, &end)) return "";
    std::string_view rest = h.substr(end);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    return UnquoteTrimB(rest);
  }
  if (size_t q = h.find(" \"b/"); q != std::string_view::npos) return UnquoteTrimB(h.substr(q + 1));
  for (size_t at = h.find(" b/"); at != std::string_view::npos; at = h.find(" b/", at + 1)) {
    std::string_view before = TrimPrefix(h.substr(0, at), "a/");
    std::string_view after = h.substr(at + 3);
    if (before == after) return std::string(after);
  }
  if (size_t last = h.rfind(" b/"); last != std::string_view::npos) return std::string(h.substr(last + 3));
  auto f = WhiteFields(h);
  if (f.size() == 2) return UnquoteDiffPath(f[1]);
  return "";
}

std::map<std::string, std::string> SplitMultiFileDiff(std::string_view diff) {
  std::map<std::string, std::string> out;
  std::vector<std::string_view> lines;
  std::string path;
  bool body = false, header = false, inSection = false;
  auto store = [&] {
    if (!inSection || path.empty() || !body) return;
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) text.push_back('\n');
      text.append(lines[i]);
    }
    out[path] = std::move(text);
  };
  size_t i = 0;
  for (;;) {
    size_t j = diff.find('\n', i);
    std::string_view line = diff.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (line.starts_with("diff --git ")) {
      store();
      lines.assign(1, line);
      body = false;
      header = true;
      inSection = true;
      path = DiffDestinationPath(line.substr(11));
    } else {
      lines.push_back(line);
      if (line.starts_with("@@ ") || line == "GIT binary patch") {
        header = false;
        body = true;
      } else if (header) {
        for (std::string_view p : {"old mode ", "new mode ", "new file mode ", "deleted file mode ", "rename from ",
                                   "rename to ", "copy from ", "copy to ", "Binary files "}) {
          if (line.starts_with(p)) {
            body = true;
            break;
          }
        }
        for (std::string_view p : {"rename to ", "copy to ", "+++ ", "--- "}) {
          if (!line.starts_with(p)) continue;
          std::string_view rest = line.substr(p.size());
          if (p == "+++ " || p == "--- ") rest = rest.substr(0, rest.find('\t'));
          std::string cand = UnquoteDiffPath(rest);
          if (!cand.empty() && cand != "/dev/null") {
            if (p == "--- ") {
              if (path.empty()) path = std::string(TrimPrefix(cand, "a/"));
            } else if (p == "+++ ") {
              path = std::string(TrimPrefix(cand, "b/"));
            } else {
              path = cand;
            }
          }
          break;
        }
      }
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  store();
  return out;
}

}  // namespace zuv::github
