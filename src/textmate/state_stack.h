// The rule-state stack the tokenizer carries from line to line: the begin/end and
// begin/while rules still open, each with its scope lists. States are immutable;
// every change builds a node that shares its parents. Chains may be very long (one
// node per open bracket of a deeply nested file), so every walk here is a loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textmate/scope_stack.h"

namespace zuv::textmate {

struct StateStack;
using StatePtr = std::shared_ptr<const StateStack>;

struct StateStack : std::enable_shared_from_this<StateStack> {
  StatePtr parent;
  int64_t ruleID = 0;
  int64_t enterPos = 0;   // -1 once carried to a later line
  int64_t anchorPos = 0;  // -1 once carried to a later line
  bool beginRuleCapturedEOL = false;
  std::optional<std::string> endRule;  // end/while pattern with back-references resolved
  AttrScopesPtr nameScopesList;
  AttrScopesPtr contentNameScopesList;
  int64_t depth = 1;
  uint64_t structuralHash = 0;
  uint64_t equalityHash = 0;
  // Derived, so no walk has to go down a long chain: every node here and below has
  // both positions at -1; this rule is a begin/while rule; the nearest such node here
  // or below (part of this chain, so alive as long as this node).
  bool allReset = false;
  bool beginWhile = false;
  const StateStack* nearestWhile = nullptr;

  StateStack() = default;
  ~StateStack();
  StateStack(const StateStack&) = delete;
  StateStack& operator=(const StateStack&) = delete;

  StatePtr push(int64_t rule, int64_t enter, int64_t anchor, bool capturedEOL, std::optional<std::string> end,
                AttrScopesPtr names, AttrScopesPtr content, bool isBeginWhile = false) const;
  const StatePtr& pop() const { return parent; }
  StatePtr safePop() const;
  // Every enterPos and anchorPos set to -1; shares every node that already has them.
  StatePtr reset() const;
  StatePtr withContentNameScopesList(const AttrScopesPtr& list) const;
  StatePtr withEndRule(std::string_view text) const;
  bool hasSameRuleAs(const StateStack& other) const;
  // Positions, the end-of-line flag and the name scopes are not compared.
  bool Equal(const StatePtr& other) const;
  std::string String() const;
};

StatePtr newStateStack(StatePtr parent, int64_t ruleID, int64_t enterPos, int64_t anchorPos, bool capturedEOL,
                       std::optional<std::string> endRule, AttrScopesPtr nameScopes, AttrScopesPtr contentScopes,
                       bool isBeginWhile = false);

// The shared start state (rule 0); never interned.
const StatePtr& initialState();

// Absent-aware forms.
bool Equal(const StatePtr& a, const StatePtr& b);
std::string String(const StatePtr& s);  // "[]" when absent
StatePtr reset(const StatePtr& s);

// One per grammar; used under the grammar's lock. Holds states weakly, so it never
// keeps one alive; dead references are swept from the bucket a lookup visits and
// from the whole table after 256 lookups, or twice its size when that is more.
class stateStackInterner {
 public:
  StatePtr intern(const StatePtr& state);
  // References held, dead ones included.
  size_t referencesForTesting() const;

 private:
  void afterLookup();

  std::unordered_map<uint64_t, std::vector<std::weak_ptr<const StateStack>>> byHash_;
  uint64_t calls_ = 0;
  uint64_t nextSweep_ = 256;
};

}  // namespace zuv::textmate
