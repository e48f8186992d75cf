// Scope lists as the tokenizer builds them (persistent parent-linked nodes) and their
// flat, interned form (ScopeStack) that every token of a line points to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textmate/selectors.h"

namespace zuv::textmate {

// 64-bit FNV-1a.
inline constexpr uint64_t kHashStart = 14695981039346656037ull;
inline constexpr uint64_t kHashPrime = 1099511628211ull;
uint64_t hashUint64(uint64_t h, uint64_t v);       // 8 bytes, least significant first
uint64_t hashString(uint64_t h, std::string_view s);  // bytes, then the length

// One node of a scope path.
struct scopeStack {
  std::shared_ptr<const scopeStack> parent;
  std::string scopeName;
  // The path's entry in the interner that last saw it (under that grammar's lock), so
  // a path asked again costs no walk.
  mutable uint64_t internOwner = 0;
  mutable uint32_t internEntry = 0;

  scopeStack(std::shared_ptr<const scopeStack> p, std::string name)
      : parent(std::move(p)), scopeName(std::move(name)) {}
  ~scopeStack();
  scopeStack(const scopeStack&) = delete;
  scopeStack& operator=(const scopeStack&) = delete;
};
using ScopePathPtr = std::shared_ptr<const scopeStack>;

ScopePathPtr pushScopePath(ScopePathPtr path, std::string name);

// One node of a scope list with the attributes the grammar gives its scope.
struct attributedScopeStack {
  std::shared_ptr<const attributedScopeStack> parent;
  ScopePathPtr scopePath;
  uint32_t tokenAttributes = 0;
  uint64_t equalityHash = 0;

  attributedScopeStack(std::shared_ptr<const attributedScopeStack> p, ScopePathPtr path, uint32_t attrs);
  ~attributedScopeStack();
  attributedScopeStack(const attributedScopeStack&) = delete;
  attributedScopeStack& operator=(const attributedScopeStack&) = delete;
};
using AttrScopesPtr = std::shared_ptr<const attributedScopeStack>;

// The grammar's attributes for one scope name; absent answers 0.
using ScopeAttributesFn = std::function<uint32_t(std::string_view)>;

// Absent when path is absent.
AttrScopesPtr newAttributedScopeStack(AttrScopesPtr parent, ScopePathPtr path, uint32_t attributes);
// A one-node list rooted at name, attributes 0.
AttrScopesPtr newAttributedScopeRoot(std::string name);
// Pushes every part of name split at runs of Unicode white space.
AttrScopesPtr pushAttributedScope(const AttrScopesPtr& list, std::string_view name,
                                  const ScopeAttributesFn& attributes = nullptr);
// The lists made by pushing a rule's name onto a list, kept so that a rule matching
// again on the same list gets the same nodes back (and the interner knows them).
// One per grammar, used under its lock; emptied when it grows past its limit.
class scopeListCache {
 public:
  scopeListCache();
  ~scopeListCache();
  scopeListCache(const scopeListCache&) = delete;
  scopeListCache& operator=(const scopeListCache&) = delete;

  // pushAttributedScope without attributes.
  AttrScopesPtr push(const AttrScopesPtr& list, std::string_view name);
  // push for a name that never changes, found by a key that stands for it (a rule's
  // id) instead of by its text: a token's lookup then hashes no name.
  AttrScopesPtr pushFixed(const AttrScopesPtr& list, uint64_t key, std::string_view name);
  // Lists made on a miss since the cache was made.
  uint64_t madeForTesting() const;

 private:
  struct table;
  std::unique_ptr<table> table_;
};

// Pushes every part of name split at single spaces; an absent list or empty name
// leaves the list unchanged.
AttrScopesPtr pushAttributed(const AttrScopesPtr& list, std::string_view name, uint32_t attributes);
// Root first; nothing for an absent list.
std::vector<std::string> scopeNames(const AttrScopesPtr& list);
bool attributedScopeStackEqual(const AttrScopesPtr& a, const AttrScopesPtr& b);

struct ScopeStackID {
  uint64_t owner = 0;
  uint64_t index = 0;
  bool IsZero() const { return owner == 0 && index == 0; }
  friend bool operator==(const ScopeStackID&, const ScopeStackID&) = default;
};

// The interned scope list of a token; owned by its grammar's interner.
class ScopeStack {
 public:
  ScopeStack(ScopeStackID id, std::vector<std::string> names);

  ScopeStackID id;
  std::vector<std::string> names;  // root first
  // The list every token of this stack shares as its Scopes.
  std::shared_ptr<const std::vector<std::string>> compatibilityNames;

  size_t Len() const { return names.size(); }
  std::vector<std::string> Names() const { return names; }
  // Classified on first use, then one atomic load; safe without the grammar's lock.
  TokenCategory Category() const;

 private:
  mutable std::atomic<uint32_t> category_{0};  // category + 1; 0 = not classified
};
using ScopeStackPtr = std::shared_ptr<const ScopeStack>;

// 0 for an absent stack.
TokenCategory Category(const ScopeStackPtr& s);

// One per grammar; used under the grammar's lock. Stacks are never removed.
// Paths are kept as a trie of (parent entry, scope name) entries, so interning a path
// whose parent was seen costs one lookup however deep it is; a ScopeStack with its
// names is made once per path that a token asks for.
class scopeStackInterner {
 public:
  scopeStackInterner();
  ~scopeStackInterner();
  scopeStackInterner(const scopeStackInterner&) = delete;
  scopeStackInterner& operator=(const scopeStackInterner&) = delete;

  ScopeStackPtr intern(const AttrScopesPtr& list);
  uint64_t owner() const { return owner_; }

 private:
  struct entry;
  struct entries;
  uint32_t entryOf(const scopeStack* path);

  uint64_t owner_ = 0;
  uint64_t nextID_ = 0;
  std::unique_ptr<entries> entries_;
};

}  // namespace zuv::textmate
