// TextMate grammar files as written: the raw grammar and its rule descriptions,
// before any include is resolved. A parsed raw grammar is never changed; grammar
// instances work on deep copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::textmate {

struct Location {
  std::string Filename;
  int64_t Line = 0;
  int64_t Char = 0;
};

struct RawRule;
// Rules are referenced, not embedded: identity is the key compiled rule ids are
// cached under. A null pointer is an empty entry (null in a "patterns" list).
using RawRulePtr = std::shared_ptr<RawRule>;

// Entry name (or capture key, or selector) → rule. Keys compare exactly.
using RawRuleMap = std::map<std::string, RawRulePtr>;
using RawRepository = RawRuleMap;
using RawCaptures = RawRuleMap;
using RawInjections = RawRuleMap;

// Absent (nullopt) differs from present and empty.
using OptionalText = std::optional<std::string>;

struct RawRule {
  OptionalText Include;
  OptionalText Name;
  OptionalText ContentName;
  OptionalText Match;
  std::optional<RawCaptures> Captures;
  OptionalText Begin;
  std::optional<RawCaptures> BeginCaptures;
  OptionalText End;
  std::optional<RawCaptures> EndCaptures;
  OptionalText While;
  std::optional<RawCaptures> WhileCaptures;
  std::optional<std::vector<RawRulePtr>> Patterns;
  std::optional<RawRepository> Repository;
  bool ApplyEndPatternLast = false;
  std::optional<Location> Loc;  // "$vscodeTextmateLocation"
};

struct RawGrammar {
  std::optional<RawRepository> Repository;
  std::string ScopeName;
  std::optional<std::vector<RawRulePtr>> Patterns;
  std::optional<RawInjections> Injections;
  std::string InjectionSelector;
  std::vector<std::string> FileTypes;
  std::string Name;
  std::string FirstLineMatch;
  std::optional<Location> Loc;  // "$vscodeTextmateLocation"
};

using RawGrammarPtr = std::shared_ptr<const RawGrammar>;

// Decodes a whole grammar file; the result has a non-empty ScopeName.
base::Result<RawGrammarPtr> ParseRawGrammar(std::string_view bytes);

// A deep copy with the same shape and sharing as the source and no rule, list or map
// in common with it.
std::shared_ptr<RawGrammar> cloneRawGrammar(const RawGrammar& g);

}  // namespace zuv::textmate
