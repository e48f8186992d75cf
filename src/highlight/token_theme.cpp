/*
 * Compiles theme rules into numbered token styles and picks the style for a scope stack.
 * NewTokenTheme splits each selector, gives each distinct colour an index and lays out four styles
 * per colour; resolve later computes a slot from the same index, so the two layouts must agree. A
 * finished theme is handed out as const and published through one atomic pointer, so a reader that
 * loaded the old theme keeps it alive while a new one is stored.
 */
#include "highlight/token_theme.h"

#include <algorithm>
#include <atomic>

namespace zuv::highlight {

namespace {

// A function-local static is built on first use, so a call during static initialization elsewhere
// still finds it constructed.
std::atomic<std::shared_ptr<const TokenTheme>>& currentTheme() {
  static std::atomic<std::shared_ptr<const TokenTheme>> current;
  return current;
}

// Runs of white space count as one separator, so no field is ever empty.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !space(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string NormalizeColor(std::string_view c) {
  std::string out(c);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; });
  if (out.size() == 4 && out[0] == '#') out = {'#', out[1], out[1], out[2], out[2], out[3], out[3]};
  // Drops an alpha part: "#AABBCCDD" ends as "#aabbcc" and shares its index.
  if (out.size() > 7) out.resize(7);
  return out;
}

bool hasScopePrefix(std::string_view s, std::string_view p) {
  // The dot check keeps "str" from matching "string", while "string" matches "string.quoted".
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0 && (s.size() == p.size() || s[p.size()] == '.');
}

// Walks from the innermost ancestor outwards and takes the nearest match for each parent, which
// leaves the most ancestors for the parents still to come. With parents text.html, source.js and
// ancestors source.js, text.html, source.js matches at the outermost place, nothing is left for
// text.html, and the result is false.
bool parentsMatch(std::span<const std::string> ancestors, const std::vector<std::string>& parents) {
  size_t j = ancestors.size();
  for (auto p = parents.rbegin(); p != parents.rend(); ++p) {
    while (j > 0 && !hasScopePrefix(ancestors[j - 1], *p)) --j;
    if (j == 0) return false;
    // A matched ancestor is used up, so one scope cannot stand for two parents.
    --j;
  }
  return true;
}

// The pointers lead into rules_ and are valid only while the theme lives.
std::vector<const TokenTheme::CompiledRule*> TokenTheme::matching(std::span<const std::string> scopes,
                                                                  size_t depth) const {
  std::vector<const CompiledRule*> out;
  if (depth >= scopes.size()) return out;
  for (const auto& r : rules_)
    if (hasScopePrefix(scopes[depth], r.scope) && parentsMatch(scopes.first(depth), r.parents)) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(), [](const CompiledRule* a, const CompiledRule* b) {
    if (a->specificity != b->specificity) return a->specificity < b->specificity;
    if (a->parents.size() != b->parents.size()) return a->parents.size() < b->parents.size();
    return a->order < b->order;
  });
  return out;
}

// Later matches overwrite earlier ones, with colour and font tracked apart: a rule without a
// colour keeps the colour found so far, and one without a font style keeps bold and italic.
term::Style TokenTheme::resolve(std::span<const std::string> scopes) const {
  const std::string* fg = nullptr;
  bool bold = false, italic = false, matched = false;
  for (size_t i = 0; i < scopes.size(); ++i) {
    for (const CompiledRule* r : matching(scopes, i)) {
      matched = true;
      if (!r->fg.empty()) fg = &r->fg;
      if (r->has_font) {
        bold = r->bold;
        italic = r->italic;
      }
    }
  }
  // Differs from a match that sets nothing, which yields the first token slot.
  if (!matched) return 0;
  int index = fg ? ColorIndex(*fg) : 0;
  if (index < 0) index = 0;
  return term::TokenStyle(4 * index + (bold ? 1 : 0) + (italic ? 2 : 0));
}

int TokenTheme::ColorIndex(const std::string& fg) const {
  auto it = fgs_.find(fg);
  return it == fgs_.end() ? -1 : it->second;
}

std::shared_ptr<const TokenTheme> NewTokenTheme(const std::vector<TokenRule>& rules) {
  auto theme = std::make_shared<TokenTheme>();
  std::vector<std::string> colours{""};
  theme->fgs_[""] = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    const TokenRule& r = rules[i];
    auto fields = Fields(r.Selector);
    // Skipped before the colour is registered, so an unusable rule takes up no index.
    if (fields.empty() || r.Selector.rfind('-', 0) == 0 || r.Selector.find(" -") != std::string::npos)
      continue;
    std::string fg = NormalizeColor(r.Foreground);
    // The index is the colour's place in the list, and a repeated colour keeps its first one. An
    // empty foreground finds index 0, registered above.
    if (theme->fgs_.emplace(fg, static_cast<int>(colours.size())).second) colours.push_back(fg);
    TokenTheme::CompiledRule c;
    c.scope = fields.back();
    fields.pop_back();
    c.parents = std::move(fields);
    c.fg = fg;
    c.specificity = std::count(c.scope.begin(), c.scope.end(), '.') + 1;
    c.order = static_cast<int64_t>(i);
    if (r.FontStyle) {
      c.has_font = true;
      c.bold = r.FontStyle->find("bold") != std::string::npos;
      c.italic = r.FontStyle->find("italic") != std::string::npos;
    }
    theme->rules_.push_back(std::move(c));
  }
  // The count includes the empty colour, so 127 real colours fit.
  if (theme->rules_.empty() || colours.size() > kMaxTokenColors) return nullptr;
  // Pushes in the order 4 * index + v that resolve relies on.
  for (const auto& fg : colours)
    for (int v = 0; v < 4; ++v) theme->Styles.push_back(TokenStyle{fg, (v & 1) != 0, (v & 2) != 0});
  return theme;
}

void SetTokenTheme(std::shared_ptr<const TokenTheme> theme) { currentTheme().store(std::move(theme)); }

std::shared_ptr<const TokenTheme> CurrentTokenTheme() { return currentTheme().load(); }

}  // namespace zuv::highlight
