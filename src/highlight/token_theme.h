// The token theme: a colour theme's token rules compiled into the distinct token
// styles the style table's token slots hold, and the process-wide current theme that
// highlighting passes read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zuv::highlight {

// One rule as the theme layer passes it: one selector of a theme entry.
struct TokenRule {
  std::string Selector;  // scope names separated by spaces, outermost first
  std::string Foreground;
  std::optional<std::string> FontStyle;  // absent: says nothing about bold and italic
};

// One distinct token style; an empty Fg is the theme's default foreground.
struct TokenStyle {
  std::string Fg;
  bool Bold = false;
  bool Italic = false;
  friend bool operator==(const TokenStyle&, const TokenStyle&) = default;
};

// The most colour indexes a theme may use (the empty colour included): the style
// table has 512 token slots, four per colour.
inline constexpr size_t kMaxTokenColors = 128;

class TokenTheme {
 public:
  struct CompiledRule {
    std::string scope;                 // the scope the rule styles
    std::vector<std::string> parents;  // required ancestors, outermost first
    std::string fg;                    // normalised; empty = no colour
    bool has_font = false;
    bool bold = false;
    bool italic = false;
    int64_t specificity = 0;  // dots in scope + 1
    int64_t order = 0;        // index in the input list
  };

  // Four entries per colour index c at 4c + v: v bit 0 bold, bit 1 italic.
  std::vector<TokenStyle> Styles;

  const std::vector<CompiledRule>& rules() const { return rules_; }

  // The token slot for a scope stack (outermost first): every depth from the outside
  // in applies its matching rules, so an inner scope's rule wins over an outer one.
  // 0 when no rule matches.
  term::Style resolve(std::span<const std::string> scopes) const;
  // The rules styling scopes[depth] whose parents match the scopes outside it, least
  // specific first (then fewer parents, then earlier).
  std::vector<const CompiledRule*> matching(std::span<const std::string> scopes, size_t depth) const;

  // The colour index of a normalised colour, or -1.
  int ColorIndex(const std::string& fg) const;

 private:
  friend std::shared_ptr<const TokenTheme> NewTokenTheme(const std::vector<TokenRule>& rules);
  std::vector<CompiledRule> rules_;
  std::map<std::string, int> fgs_;
};

// The parents match the ancestors (outermost first) in order, each a strictly outer
// ancestor than the next, not necessarily adjacent.
bool parentsMatch(std::span<const std::string> ancestors, const std::vector<std::string>& parents);

// s is p or starts with p and a dot.
bool hasScopePrefix(std::string_view s, std::string_view p);

// Lower case; "#abc" becomes "#aabbcc"; cut to seven characters.
std::string NormalizeColor(std::string_view c);

// Compiles rules in priority order; none when no rule is usable or more than
// kMaxTokenColors colours would be needed. Selectors that are empty or exclude
// scopes ("-x", "a - b") are skipped.
std::shared_ptr<const TokenTheme> NewTokenTheme(const std::vector<TokenRule>& rules);

// The current token theme (possibly none), published and read atomically.
void SetTokenTheme(std::shared_ptr<const TokenTheme> theme);
std::shared_ptr<const TokenTheme> CurrentTokenTheme();

}  // namespace zuv::highlight
