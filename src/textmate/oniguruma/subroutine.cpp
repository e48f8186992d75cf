// Subroutine calls of named and numbered groups, "\g<name>" and "\g<1>", expanded into
// copies of the group's body; a recursive call is unrolled to a fixed depth. Expansion
// doubles the text per level of a chain of definitions that call the previous one
// twice, so it stops at a size and a nesting cap; a call past either stays unresolved
// and the pattern translation neutralises it.
#include <map>
#include <set>
#include <unordered_map>

#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/passes.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {

struct namedSubroutineDefinition {
  std::u32string name;
  std::u32string body;
  int64_t start = 0;
  int64_t end = 0;
  bool zeroCount = false;
};

namespace {

// The index after an escape or a whole class starting at i; -1 when neither does.
int64_t skipEscapeOrClass(const ClassEnds& ends, int64_t i) {
  const std::u32string_view p = ends.Text();
  if (p[i] == U'\\') return i + 2;
  if (p[i] == U'[') return ends.At(i);
  return -1;
}

}  // namespace

int64_t namedGroupEnd(const ClassEnds& ends, int64_t i) {
  const std::u32string_view p = ends.Text();
  const auto n = static_cast<int64_t>(p.size());
  int depth = 0;
  for (int64_t j = i; j < n;) {
    const char32_t c = p[j];
    if (c == U'\\') {
      j += 2;
    } else if (c == U'[') {
      const int64_t e = ends.At(j);
      j = e == -1 ? j + 1 : e;
    } else if (c == U'(' && j + 2 < n && p[j + 1] == U'?' && p[j + 2] == U'#') {
      j = commentEnd(p, j + 3);
    } else if (c == U'(') {
      ++depth;
      ++j;
    } else if (c == U')') {
      if (--depth == 0) return j + 1;
      ++j;
    } else {
      ++j;
    }
  }
  return -1;
}

std::map<std::u32string, namedSubroutineDefinition> collectNamedSubroutineDefinitions(const ClassEnds& ends) {
  const std::u32string_view p = ends.Text();
  std::map<std::u32string, namedSubroutineDefinition> defs;
  const auto n = static_cast<int64_t>(p.size());
  for (int64_t i = 0; i + 4 < n;) {
    const char32_t c = p[i];
    if (const int64_t e = skipEscapeOrClass(ends, i); e != -1) {
      i = e;
      continue;
    }
    if (c == U'(' && p[i + 1] == U'?' && p[i + 2] == U'<' && p[i + 3] != U'=' && p[i + 3] != U'!') {
      const size_t gt = p.find(U'>', static_cast<size_t>(i + 3));
      const int64_t end = namedGroupEnd(ends, i);
      if (gt != std::u32string_view::npos && static_cast<int64_t>(gt) > i + 3 && end != -1) {
        std::u32string name(p.substr(i + 3, gt - static_cast<size_t>(i + 3)));
        if (!defs.count(name)) {
          namedSubroutineDefinition d;
          d.name = name;
          d.start = i;
          d.end = end;
          // A group whose name runs past its own ")" has no body; it is not a definition.
          if (static_cast<int64_t>(gt) < end - 1) {
            d.body = std::u32string(p.substr(gt + 1, static_cast<size_t>(end - 1) - gt - 1));
            d.zeroCount = p.substr(end, 3) == U"{0}";
            if (d.zeroCount) d.end += 3;
            defs.emplace(std::move(name), std::move(d));
          }
        }
      }
    }
    ++i;
  }
  return defs;
}

namespace {

bool IsSpace(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A copy of a group's body for a call: its plain groups stop capturing, so the groups
// after the call keep their numbers. Named groups keep their names (a name stays one
// group), as do look-arounds, atomic and option groups.
std::u32string Uncaptured(std::u32string_view body) {
  std::u32string out;
  out.reserve(body.size() + 8);
  const auto n = static_cast<int64_t>(body.size());
  const ClassEnds ends(body);
  for (int64_t i = 0; i < n;) {
    const char32_t c = body[i];
    if (const int64_t e = copyEscapeOrClass(ends, i, i + 1, out); e != -1) {
      i = e;
    } else if (c == U'(' && (i + 1 >= n || body[i + 1] != U'?')) {
      out += U"(?:";
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

class Resolver {
 public:
  explicit Resolver(const std::map<std::u32string, namedSubroutineDefinition>& defs) : defs_(defs) {}

  // The expansion of a call of `name`, or nothing. A call inside an expansion of the
  // same group unrolls the recursion: kSubroutineRecursionDepth levels deep, the
  // innermost call never matching.
  std::optional<std::u32string> Resolve(const std::u32string& name) {
    if (auto it = finished_.find(name); it != finished_.end()) return it->second;
    auto def = defs_.find(name);
    if (def == defs_.end() || tooLong_.count(name)) return std::nullopt;
    if (active_[name] > 0) ++recursiveCalls_;
    if (active_[name] >= kSubroutineRecursionDepth) return std::u32string(U"(?!)");
    if (nesting_ >= kMaxSubroutineNesting) return std::nullopt;
    // Within a recursion the expansion depends on how deep each group is expanded.
    std::u32string key = name;
    for (const auto& [n, d] : active_) {
      if (d > 0) key += U"\n" + n + U"=" + static_cast<char32_t>(U'0' + d);
    }
    if (auto it = inContext_.find(key); it != inContext_.end()) {
      ++recursiveCalls_;
      return it->second;
    }
    auto result = expand(name, def->second);
    inContext_.emplace(std::move(key), result);
    return result;
  }

  // Marks the walk as inside the definition of `name` (its calls there are recursive).
  void Enter(const std::u32string& name) { ++active_[name]; }
  void Leave(const std::u32string& name) { --active_[name]; }

 private:
  std::optional<std::u32string> expand(const std::u32string& name, const namedSubroutineDefinition& def) {
    const int recursiveBefore = recursiveCalls_;
    ++active_[name];
    ++nesting_;
    auto [body, tail] = trimRightRecursiveTail(def.body, name);
    auto rewritten = Rewrite(Uncaptured(body));
    --nesting_;
    --active_[name];
    if (!rewritten) return std::nullopt;
    if (tail) *rewritten = U"(?:" + *rewritten + U")+";
    // An expansion that met no call of a group being expanded is the same everywhere.
    const bool contextFree = recursiveCalls_ == recursiveBefore;
    if (rewritten->size() > kMaxExpandedLength) {
      if (contextFree) tooLong_.insert(name);
      return std::nullopt;
    }
    if (contextFree) finished_.emplace(name, *rewritten);
    return rewritten;
  }

  static std::pair<std::u32string, bool> trimRightRecursiveTail(std::u32string_view body,
                                                                const std::u32string& name) {
    std::u32string_view t = body;
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    for (const auto& ending : {U"\\g<" + name + U">?", U"\\g'" + name + U"'?"}) {
      if (t.ends_with(ending)) return {std::u32string(t.substr(0, t.size() - ending.size())), true};
    }
    return {std::u32string(body), false};
  }

  // rewriteSubroutineCalls: every call replaced by its expansion, or nothing when one
  // does not resolve or the text grows past the cap.
  std::optional<std::u32string> Rewrite(std::u32string_view text) {
    std::u32string out;
    const auto n = static_cast<int64_t>(text.size());
    const ClassEnds ends(text);
    for (int64_t i = 0; i < n;) {
      if (out.size() > kMaxExpandedLength) return std::nullopt;
      if (text[i] == U'[') {
        if (const int64_t e = ends.At(i); e != -1) {
          out.append(text, i, e - i);
          i = e;
          continue;
        }
      }
      if (text[i] == U'\\') {
        auto call = subroutineCallAt(text, i);
        if (!call.recognised) {  // an escaped backslash never starts a call
          const int64_t e = std::min(i + 2, n);
          out.append(text, i, e - i);
          i = e;
          continue;
        }
        auto body = Resolve(std::u32string(call.Name()));
        if (!body) return std::nullopt;
        out += U"(?:";
        out += *body;
        out += U")";
        i = call.next;
        continue;
      }
      out += text[i++];
    }
    if (out.size() > kMaxExpandedLength) return std::nullopt;
    return out;
  }

  const std::map<std::u32string, namedSubroutineDefinition>& defs_;
  std::unordered_map<std::u32string, std::u32string> finished_;
  // Expansions met inside a recursion, keyed by name and the depths under way; none
  // when they failed.
  std::unordered_map<std::u32string, std::optional<std::u32string>> inContext_;
  std::map<std::u32string, int> active_;  // expansions of each group under way
  int nesting_ = 0;
  int recursiveCalls_ = 0;
  std::set<std::u32string> tooLong_;  // an expansion too long in one place is too long everywhere
};

}  // namespace

// Capturing groups by number, in pattern order (named and plain groups count alike, as
// the grammars' patterns are compiled), keyed by the decimal number.
void addNumberedDefinitions(const ClassEnds& ends, std::map<std::u32string, namedSubroutineDefinition>& defs) {
  const std::u32string_view p = ends.Text();
  const auto n = static_cast<int64_t>(p.size());
  int number = 0;
  for (int64_t i = 0; i < n;) {
    const char32_t c = p[i];
    if (const int64_t e = skipEscapeOrClass(ends, i); e != -1) {
      i = e;
      continue;
    }
    if (c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      i = commentEnd(p, i + 3);
      continue;
    }
    ++i;
    if (c != U'(') continue;
    int64_t bodyStart = i;
    if (i < n && p[i] == U'?') {
      const bool named = i + 2 < n && (p[i + 1] == U'<' || p[i + 1] == U'\'') && p[i + 2] != U'=' && p[i + 2] != U'!';
      if (!named) continue;
      const size_t close = p.find(p[i + 1] == U'<' ? U'>' : U'\'', static_cast<size_t>(i + 2));
      if (close == std::u32string_view::npos) continue;
      bodyStart = static_cast<int64_t>(close) + 1;
    }
    const std::u32string key = ToRunes(std::to_string(++number));
    const int64_t end = namedGroupEnd(ends, i - 1);
    if (end == -1 || bodyStart > end - 1) continue;
    namedSubroutineDefinition d;
    d.name = key;
    d.start = i - 1;
    d.end = end;
    d.body = std::u32string(p.substr(bodyStart, static_cast<size_t>(end - 1 - bodyStart)));
    defs.emplace(key, std::move(d));
  }
}

std::string expandResolvableSubroutineCalls(std::string_view pattern) {
  const std::u32string p = ToRunes(pattern);
  const ClassEnds ends(p);
  auto defs = collectNamedSubroutineDefinitions(ends);
  if (p.find(U"\\g") != std::u32string::npos) addNumberedDefinitions(ends, defs);
  if (defs.empty()) return std::string(pattern);
  std::map<int64_t, const namedSubroutineDefinition*> zeroCount;
  for (const auto& [name, d] : defs)
    if (d.zeroCount) zeroCount.emplace(d.start, &d);
  Resolver resolver(defs);
  std::u32string out;
  out.reserve(p.size());
  const auto n = static_cast<int64_t>(p.size());
  for (int64_t i = 0; i < n;) {
    if (auto z = zeroCount.find(i); z != zeroCount.end()) {
      out += U"((?!)){0}";
      i = z->second->end;
      continue;
    }
    if (p[i] == U'\\') {
      auto call = subroutineCallAt(p, i);
      if (!call.recognised) {
        const int64_t e = std::min(i + 2, n);
        out.append(p, i, e - i);
        i = e;
        continue;
      }
      const std::u32string name(call.Name());
      // A call inside the group it calls is a recursion from the first level on.
      auto def = defs.find(name);
      const bool inside = def != defs.end() && def->second.start < i && i < def->second.end;
      if (inside) resolver.Enter(name);
      auto body = resolver.Resolve(name);
      if (inside) resolver.Leave(name);
      if (body && out.size() + body->size() + 4 <= kMaxExpandedLength) {
        out += U"(?:";
        out += *body;
        out += U")";
      } else {
        out += call.text;  // neutralised by the translation
      }
      i = call.next;
      continue;
    }
    out += p[i++];
  }
  return ToUtf8(out);
}

}  // namespace zuv::textmate::oniguruma
