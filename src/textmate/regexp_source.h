// Grammar patterns as the rules hold them: the rule id, the \A and \G anchor
// variants, back-references of end and while patterns, and the scanners built from a
// rule's list of patterns. Also capture references ($1, ${1:/upcase}) in scope names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textmate/oniguruma/scanner.h"

namespace zuv::textmate {

using ruleID = int64_t;
inline constexpr ruleID endRuleID = -1;
inline constexpr ruleID whileRuleID = -2;

using Captures = std::vector<oniguruma::Capture>;
using Runes = std::span<const int32_t>;

struct regexpSource {
  std::string source;
  ruleID id = 0;
  bool hasAnchor = false;
  bool hasBackReferences = false;
  // a0g0, a0g1, a1g0, a1g1; present exactly when hasAnchor.
  std::optional<std::array<std::string, 4>> anchorCache;

  void setSource(std::string text);
  std::string resolveBackReferences(Runes line, const Captures& captures) const;
  const std::string& resolveAnchors(bool allowA, bool allowG) const;
  void buildAnchorCache();
};

regexpSource newRegExpSource(std::string_view text, ruleID id);

// The scanner of one list variant with the texts and rule ids it was built from.
struct compiledRule {
  std::shared_ptr<oniguruma::OnigScanner> scanner;
  std::vector<std::string> regexps;
  std::vector<ruleID> rules;

  struct Match {
    ruleID rule = 0;
    bool found = false;
  };
  Match findNextMatch(const oniguruma::String* text, int64_t start, uint8_t flags, Captures& captures) const;
  // Runes before a search's start the search may read; -1: no bound.
  int64_t lookBack() const { return scanner->LookBack(); }
};

class regexpSourceList {
 public:
  explicit regexpSourceList(std::vector<oniguruma::ScannerOption> options = {}) : options_(std::move(options)) {}

  void push(regexpSource s);
  void unshift(regexpSource s);
  size_t length() const { return items_.size(); }
  const regexpSource& at(size_t i) const { return items_[i]; }
  // Drops every built scanner when the text changes.
  void setSource(size_t index, const std::string& text);
  std::shared_ptr<const compiledRule> compileAG(bool allowA, bool allowG);
  // Whether the variant's scanner is built, and the texts it is built from.
  bool built(bool allowA, bool allowG) const;
  std::vector<std::string> texts(bool allowA, bool allowG) const;
  bool hasAnchors() const { return hasAnchors_; }
  // Scanners built so far (plain and variants).
  int scannersForTesting() const;

 private:
  std::shared_ptr<const compiledRule> compileResolved(const std::vector<std::string>& texts) const;

  std::vector<regexpSource> items_;
  bool hasAnchors_ = false;
  std::shared_ptr<const compiledRule> cached_;
  std::array<std::shared_ptr<const compiledRule>, 4> anchorCache_;
  std::vector<oniguruma::ScannerOption> options_;
};

// Every "\N…" replaced by the captured text, regexp-escaped (empty for a capture
// that does not exist or took no part).
std::string replaceNumericBackReferences(std::string_view source, Runes line, const Captures& captures);
std::string escapeRegExpCharacters(std::u32string_view text);

bool hasCaptureReferences(std::string_view name);
std::string replaceCaptureReferences(std::string_view name, Runes line, const Captures& captures);

}  // namespace zuv::textmate
