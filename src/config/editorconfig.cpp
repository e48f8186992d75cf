/*
 * Works out the editor settings for one file from the .editorconfig files around it.
 * LoadEditorConfig climbs from the file's directory towards the top, collecting these files until
 * one declares itself root, then applies them from the outermost inwards so that nearer files win.
 * Each section's glob is turned into an RE2 expression and tried on the path relative to the
 * folder holding the settings file. Unreadable files and untranslatable patterns are passed over
 * without an error.
 */
#include "config/editorconfig.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <vector>

#include "base/file.h"
#include "config/text.h"

namespace zuv::config {

namespace {

// Lines this long end the reading of a file.
constexpr size_t kMaxLine = 64 * 1024;
// Braces nested deeper than this make a pattern match nothing.
constexpr int kMaxBraceDepth = 64;

struct Section {
  std::string pattern;
  std::map<std::string, std::string> props;
};

// Calls fn(line) for every line (without "\n" and a trailing "\r") until fn returns
// false or a line reaches kMaxLine bytes. Anything but a regular file is ignored like
// an unreadable one, and no read goes past the line limit, so a planted FIFO, device
// or endless line costs neither a hang nor memory. A leading UTF-8 byte order mark (other
// systems' editors save one) is dropped, or it would hide the first section or "root".
template <class Fn>
void ForEachLine(const std::string& path, Fn each) {
  auto f = base::OpenRegularFile(path);
  if (!f) return;
  bool first = true;
  auto fn = [&](std::string_view line) {
    if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    first = false;
    return each(line);
  };
  std::string line;
  char chunk[8192];
  for (;;) {
    // At least 1, since line is shorter than kMaxLine at the top of each round, so a read of 0
    // bytes can only mean end of file.
    size_t room = kMaxLine - line.size();
    long n = base::ReadSome(f->fd.get(), chunk, std::min(sizeof chunk, room));
    if (n < 0) return;
    std::string_view got(chunk, static_cast<size_t>(n));
    bool eof = n == 0;
    while (!got.empty()) {
      size_t nl = got.find('\n');
      if (nl == std::string_view::npos) {
        line.append(got);
        break;
      }
      line.append(got.substr(0, nl));
      got.remove_prefix(nl + 1);
      if (line.size() >= kMaxLine) return;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!fn(std::string_view(line))) return;
      line.clear();
    }
    if (line.size() >= kMaxLine) return;
    if (eof) {
      if (line.empty()) return;
      if (line.back() == '\r') line.pop_back();
      fn(std::string_view(line));
      return;
    }
  }
}

bool Skippable(std::string_view line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

// Splits at the first "=" or ":", so "a = b:c" gives "a" and "b:c". Without a separator both parts
// are empty, which callers see as an empty key.
std::pair<std::string, std::string> ParseKV(std::string_view line) {
  size_t sep = line.find_first_of("=:");
  if (sep == std::string_view::npos) return {};
  return {std::string(TrimSpace(line.substr(0, sep))), std::string(TrimSpace(line.substr(sep + 1)))};
}

bool IsRoot(const std::string& path) {
  bool root = false;
  ForEachLine(path, [&](std::string_view raw) {
    std::string_view line = TrimSpace(raw);
    if (Skippable(line)) return true;
    // A root setting counts only before the first section header.
    if (line[0] == '[') return false;
    auto [k, v] = ParseKV(line);
    if (ToLower(k) == "root" && ToLower(v) == "true") {
      root = true;
      return false;
    }
    return true;
  });
  return root;
}

std::vector<Section> ParseFile(const std::string& path) {
  std::vector<Section> sections;
  ForEachLine(path, [&](std::string_view raw) {
    std::string_view line = TrimSpace(raw);
    if (Skippable(line)) return true;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      return true;
    }
    // Pairs ahead of the first header, such as root, belong to no section.
    if (sections.empty()) return true;
    auto [k, v] = ParseKV(line);
    if (!k.empty()) sections.back().props[ToLower(k)] = v;
    return true;
  });
  return sections;
}

// A decimal integer with an optional sign, as a whole.
bool ParseInt(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both tests are needed: "4px" stops before the end, and a number beyond 64 bits sets ec.
  return ec == std::errc() && p == s.data() + s.size();
}

// Touches only the settings named in props, so successive calls layer on one another.
void ApplyProps(EditorConfig& ec, const std::map<std::string, std::string>& props) {
  for (const auto& [k, v] : props) {
    if (k == "indent_style") {
      ec.IndentStyle = ToLower(v);
    } else if (k == "indent_size") {
      int64_t n = 0;
      // A value such as "tab" or 0 keeps whatever size was set before.
      if (ParseInt(v, n) && n > 0 && n <= INT32_MAX) ec.IndentSize = static_cast<int>(n);
    } else if (k == "trim_trailing_whitespace") {
      ec.TrimTrailingWhitespace = ToLower(v) == "true";
      ec.TrimTrailingWhitespaceSet = true;
    } else if (k == "insert_final_newline") {
      ec.InsertFinalNewline = ToLower(v) == "true";
      ec.InsertFinalNewlineSet = true;
    }
  }
}

void AppendLiteral(std::string& out, char c) {
  if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out += '\\';
  out += c;
}

// Translates a glob into an RE2 expression. Numeric brace ranges become capturing
// groups, recorded in order.
class GlobTranslator {
 public:
  explicit GlobTranslator(std::string_view pattern)
      : p_(pattern),
        close_(pattern.size(), npos),
        next_bracket_(pattern.size() + 1, npos),
        next_slash_(pattern.size() + 1, npos) {
    // Next "]" and "/" from every position, so brackets never rescan the pattern.
    for (size_t i = p_.size(); i-- > 0;) {
      // The extra last slot stays npos, so i + 1 is a valid index even for the last character.
      next_bracket_[i] = p_[i] == ']' ? i : next_bracket_[i + 1];
      next_slash_[i] = p_[i] == '/' ? i : next_slash_[i + 1];
    }
    // Match every brace once so each "{" finds its partner without rescanning.
    std::vector<size_t> open;
    for (size_t i = 0; i < p_.size(); ++i) {
      if (p_[i] == '\\') {
        ++i;
      } else if (p_[i] == '{') {
        // For "{a,{b,c}}" the loop records 3 to 7, then 0 to 8. A "{" left on the stack keeps npos
        // and is later taken literally.
        open.push_back(i);
      } else if (p_[i] == '}' && !open.empty()) {
        close_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  // False when the braces nest too deeply to translate.
  bool Translate(std::string& out) { return Range(0, p_.size(), 0, out); }

  const std::vector<std::pair<int64_t, int64_t>>& ranges() const { return ranges_; }

 private:
  static constexpr size_t npos = std::string_view::npos;

  // Appends the translation of p_[i, end) to out. Each branch moves i forward; nested braces come
  // back here through Braces with a smaller range and a greater depth.
  bool Range(size_t i, size_t end, int depth, std::string& out) {
    while (i < end) {
      char c = p_[i];
      if (c == '*') {
        if (i + 1 < end && p_[i + 1] == '*') {
          if (i + 2 < end && p_[i + 2] == '/') {
            out += "(?:.*/)?";
            i += 3;
          } else {
            out += ".*";
            i += 2;
          }
        } else {
          out += "[^/]*";
          ++i;
        }
      } else if (c == '?') {
        out += "[^/]";
        ++i;
      } else if (c == '[') {
        size_t close = next_bracket_[i + 1];
        // A "[" is literal when its "]" is absent or outside this range, when nothing lies between
        // them, or when a "/" comes first, as in "[a/b]".
        if (close == npos || close >= end || close == i + 1 || next_slash_[i + 1] < close) {
          out += "\\[";
          ++i;
          continue;
        }
        std::string_view body = p_.substr(i + 1, close - i - 1);
        out += '[';
        if (body[0] == '!') {
          out += '^';
          body.remove_prefix(1);
        }
        for (char b : body) {
          // Escaped so that RE2 doesn't read an escape or a class like [:alpha:]; "-" passes
          // through, so "[a-c]" stays a range.
          if (b == '\\')
            out += "\\\\";
          else if (b == '[')
            out += "\\[";
          else
            out += b;
        }
        out += ']';
        i = close + 1;
      } else if (c == '\\') {
        if (i + 1 < end) {
          AppendLiteral(out, p_[i + 1]);
          i += 2;
        } else {
          AppendLiteral(out, c);
          ++i;
        }
      } else if (c == '{') {
        size_t close = close_[i];
        if (close == npos || close >= end) {
          out += "\\{";
          ++i;
          continue;
        }
        // Bounds the recursion: 64 levels translate, the 65th fails the whole pattern.
        if (depth + 1 > kMaxBraceDepth) return false;
        if (!Braces(i + 1, close, depth + 1, out)) return false;
        i = close + 1;
      } else {
        AppendLiteral(out, c);
        ++i;
      }
    }
    return true;
  }

  bool Braces(size_t b, size_t e, int depth, std::string& out) {
    std::string_view body = p_.substr(b, e - b);
    static const RE2 range_re("^([+-]?\\d+)\\.\\.([+-]?\\d+)$");
    std::string lo, hi;
    if (RE2::FullMatch(body, range_re, &lo, &hi)) {
      ranges_.push_back({Clamp(lo), Clamp(hi)});
      // A regular expression can't compare the number with the bounds, so it is captured and
      // checked after the match. This is the only capturing group written, which keeps group k + 1
      // in step with ranges_[k]. Leading zeros don't match: "01" is not in {1..3}.
      out += "([+-]?(?:0|[1-9]\\d*))";
      return true;
    }
    std::vector<std::pair<size_t, size_t>> parts;
    size_t start = b;
    int nest = 0;
    for (size_t i = b; i < e; ++i) {
      char c = p_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '{') {
        ++nest;
      } else if (c == '}') {
        --nest;
      } else if (c == ',' && nest == 0) {
        // Only commas outside nested braces separate: "{a,{b,c}}" splits into "a" and "{b,c}" and
        // ends up as (?:a|(?:b|c)).
        parts.push_back({start, i});
        start = i + 1;
      }
    }
    parts.push_back({start, e});
    if (parts.size() == 1) {
      out += "\\{";
      if (!Range(b, e, depth, out)) return false;
      out += "\\}";
      return true;
    }
    out += "(?:";
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) out += '|';
      if (!Range(parts[k].first, parts[k].second, depth, out)) return false;
    }
    out += ')';
    return true;
  }

  // Out-of-range bounds saturate.
  static int64_t Clamp(const std::string& s) {
    int64_t n = 0;
    if (ParseInt(s, n)) return n;
    // The text is known to be an optional sign and digits, so a failed parse means overflow.
    return s[0] == '-' ? INT64_MIN : INT64_MAX;
  }

  std::string_view p_;
  std::vector<size_t> close_;
  std::vector<size_t> next_bracket_;
  std::vector<size_t> next_slash_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
};

}  // namespace

bool MatchEditorConfigGlob(std::string_view pattern, std::string_view rel_path) {
  std::string pat(pattern);
  // A pattern without "/" applies at any depth. This test must come before the leading "/" is
  // removed, or "/a.c", which is tied to the settings file's own folder, would match in every
  // subfolder.
  if (pat.find('/') == std::string::npos) pat = "**/" + pat;
  if (!pat.empty() && pat[0] == '/') pat.erase(0, 1);

  GlobTranslator t(pat);
  std::string expr = "^";
  if (!t.Translate(expr)) return false;
  expr += "$";

  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(64 << 20);
  RE2 re(expr, opts);
  if (!re.ok()) return false;

  // A plain yes/no runs on the linear-time automaton; groups are asked for only when
  // numeric ranges need checking.
  if (!re.Match(rel_path, 0, rel_path.size(), RE2::ANCHOR_BOTH, nullptr, 0)) return false;
  const auto& ranges = t.ranges();
  if (ranges.empty()) return true;
  int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sub(static_cast<size_t>(groups) + 1);
  if (!re.Match(rel_path, 0, rel_path.size(), RE2::ANCHOR_BOTH, sub.data(), groups + 1)) return false;
  for (size_t i = 0; i < ranges.size() && i + 1 < sub.size(); ++i) {
    const auto& g = sub[i + 1];
    // The group lies in an alternative that was not taken, as when "{a,{1..3}}" matches "a".
    if (g.empty()) continue;
    int64_t n = 0;
    if (!ParseInt(std::string_view(g.data(), g.size()), n)) return false;
    // For "v{1..3}" the path "v2" passes and "v7" fails, though both match the expression.
    if (n < ranges[i].first || n > ranges[i].second) return false;
  }
  return true;
}

EditorConfig LoadEditorConfig(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code err;
  fs::path doc = fs::absolute(fs::path(path), err).lexically_normal();
  if (err) return {};

  std::vector<fs::path> files;
  fs::path dir = doc.parent_path();
  for (;;) {
    fs::path candidate = dir / ".editorconfig";
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) {
      // Added before the root check, because the root file's own sections still apply.
      files.push_back(candidate);
      if (IsRoot(candidate.string())) break;
    }
    fs::path parent = dir.parent_path();
    // The file system root is its own parent, which ends the climb.
    if (parent == dir) break;
    dir = parent;
  }

  EditorConfig ec;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    std::string folder = it->parent_path().string();
    std::string doc_s = doc.string();
    // The trailing slash lets "/p/" be cut from "/p/src/a.c", leaving "src/a.c"; "/" already has
    // it.
    if (folder != "/") folder += '/';
    if (doc_s.compare(0, folder.size(), folder) != 0) continue;
    std::string rel = doc_s.substr(folder.size());
    // Sections apply in file order, so a later match overrides an earlier one.
    for (const auto& sec : ParseFile(it->string()))
      if (MatchEditorConfigGlob(sec.pattern, rel)) ApplyProps(ec, sec.props);
  }
  return ec;
}

}  // namespace zuv::config
