/*
 * Builds scope lists as parent-linked nodes and turns them into flat stacks that equal paths
 * share. A push splits a name into parts and adds one attributed node per part, each with its own
 * path node and a hash covering the whole list up to it. The list cache hands back the same nodes
 * for a repeated push, and the interner notes its entry number on the path nodes it visits, so
 * repeated nodes reach their flat stack at once. Cache and interner change their tables without
 * locking; only a stack's category and the interner counter are atomic.
 */
#include "textmate/scope_stack.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "base/text.h"
#include "textmate/release.h"

namespace zuv::textmate {

uint64_t hashUint64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; i++) {
    h ^= (v >> (8 * i)) & 0xff;
    h *= kHashPrime;
  }
  return h;
}

// Mixing in the length marks where a string ends, so "ab" followed by "c" feeds different input to
// the hash than "a" followed by "bc".
uint64_t hashString(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= kHashPrime;
  }
  return hashUint64(h, s.size());
}

// Left to the member's own destructor, a long chain of sole owners would be destroyed recursively,
// one nested call per node, and could exhaust the call stack.
scopeStack::~scopeStack() { detail::releaseIteratively(std::move(parent)); }

ScopePathPtr pushScopePath(ScopePathPtr path, std::string name) {
  return std::make_shared<const scopeStack>(std::move(path), std::move(name));
}

// Continues from the parent's finished hash, so a push costs one step however long the list is.
// The body has to read the members, because p and path have already been moved from.
attributedScopeStack::attributedScopeStack(AttrScopesPtr p, ScopePathPtr path, uint32_t attrs)
    : parent(std::move(p)), scopePath(std::move(path)), tokenAttributes(attrs) {
  uint64_t h = parent ? parent->equalityHash : kHashStart;
  h = hashUint64(h, tokenAttributes);
  equalityHash = hashString(h, scopePath ? std::string_view(scopePath->scopeName) : std::string_view());
}

attributedScopeStack::~attributedScopeStack() {
  detail::releaseIteratively(std::move(parent));
  detail::releaseIteratively(std::move(scopePath));
}

AttrScopesPtr newAttributedScopeStack(AttrScopesPtr parent, ScopePathPtr path, uint32_t attributes) {
  if (!path) return nullptr;
  return std::make_shared<const attributedScopeStack>(std::move(parent), std::move(path), attributes);
}

AttrScopesPtr newAttributedScopeRoot(std::string name) {
  return newAttributedScopeStack(nullptr, pushScopePath(nullptr, std::move(name)), 0);
}

// The name "a b" adds a node for "a" and then one for "b" on top, both with the same attributes.
// Spaces are not merged: "a  b" also adds a node with an empty name between them.
AttrScopesPtr pushAttributed(const AttrScopesPtr& list, std::string_view name, uint32_t attributes) {
  if (!list || name.empty()) return list;
  AttrScopesPtr out = list;
  size_t start = 0;
  while (true) {
    size_t sp = name.find(' ', start);
    std::string_view part = name.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    out = newAttributedScopeStack(out, pushScopePath(out->scopePath, std::string(part)), attributes);
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return out;
}

namespace {

bool IsUnicodeSpace(int32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

namespace {

// Splits at runs of Unicode white space; an ASCII name is split without decoding.
template <class Fn>
void forEachScopePart(std::string_view name, Fn&& fn) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  size_t i = 0, start = std::string_view::npos;
  // Start is npos while no part is open, so a run of blanks, or blanks at either end, yields no
  // empty part.
  auto flush = [&](size_t end) {
    if (start == std::string_view::npos) return;
    fn(name.substr(start, end - start));
    start = std::string_view::npos;
  };
  while (i < name.size()) {
    int len = 1;
    const int32_t r = ascii ? static_cast<unsigned char>(name[i]) : base::DecodeRune(name, i, &len);
    if (IsUnicodeSpace(r)) {
      flush(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += static_cast<size_t>(len);
  }
  // A name that does not end in white space still has its last part open here.
  flush(name.size());
}

}  // namespace

// The parts hold no spaces, so each one adds a single node. A name of nothing but white space
// returns the list itself.
AttrScopesPtr pushAttributedScope(const AttrScopesPtr& list, std::string_view name,
                                  const ScopeAttributesFn& attributes) {
  AttrScopesPtr out = list;
  forEachScopePart(name, [&](std::string_view part) { out = pushAttributed(out, part, attributes ? attributes(part) : 0); });
  return out;
}

// Keyed by the list's address: the entry's result holds the list (its parent), so the
// address cannot be reused while the entry lives.
struct scopeListCache::table {
  struct key {
    const attributedScopeStack* list;
    std::string_view name;
    friend bool operator==(const key&, const key&) = default;
  };
  struct keyHash {
    size_t operator()(const key& k) const {
      return static_cast<size_t>(hashString(hashUint64(kHashStart, reinterpret_cast<uintptr_t>(k.list)), k.name));
    }
  };
  struct value {
    std::unique_ptr<std::string> name;  // the key's text, at a stable address
    AttrScopesPtr pushed;
  };
  static constexpr size_t kLimit = 16384;
  std::unordered_map<key, value, keyHash> entries;

  struct fixedKey {
    const attributedScopeStack* list;
    uint64_t name;
    friend bool operator==(const fixedKey&, const fixedKey&) = default;
  };
  struct fixedKeyHash {
    size_t operator()(const fixedKey& k) const {
      // The shift drops low address bits, which alignment leaves alike between nodes; the
      // multiplication then spreads the rest before the key is mixed in.
      return static_cast<size_t>((reinterpret_cast<uintptr_t>(k.list) >> 4) * 0x9E3779B97F4A7C15ull ^ k.name);
    }
  };
  // Same address rule as entries: the pushed list holds the key's list.
  std::unordered_map<fixedKey, AttrScopesPtr, fixedKeyHash> fixed;
  uint64_t made = 0;
};

scopeListCache::scopeListCache() : table_(std::make_unique<table>()) {}
scopeListCache::~scopeListCache() = default;

AttrScopesPtr scopeListCache::push(const AttrScopesPtr& list, std::string_view name) {
  // An absent list is answered before the lookup, as no entry could hold it; an empty name would
  // only give the list back.
  if (!list || name.empty()) return pushAttributedScope(list, name);
  auto& entries = table_->entries;
  if (auto it = entries.find(table::key{list.get(), name}); it != entries.end()) return it->second.pushed;
  AttrScopesPtr out = pushAttributedScope(list, name);
  table_->made++;
  // The whole table goes at once when a miss finds 16384 entries. Lists already handed out live on
  // through their own shared pointers, but pushing the same name again then makes new nodes.
  if (entries.size() >= table::kLimit) entries.clear();
  auto text = std::make_unique<std::string>(name);
  // The key must view the stored copy, since the caller's name may be gone after this call. Moving
  // the unique_ptr into the entry leaves the string where it is, so the view stays valid.
  const table::key k{list.get(), *text};
  entries.emplace(k, table::value{std::move(text), out});
  return out;
}

// A hit never looks at name, so a caller must not use one key for two names: on the same list the
// second would get the first one's nodes.
AttrScopesPtr scopeListCache::pushFixed(const AttrScopesPtr& list, uint64_t key, std::string_view name) {
  if (!list || name.empty()) return pushAttributedScope(list, name);
  auto& fixed = table_->fixed;
  if (auto it = fixed.find(table::fixedKey{list.get(), key}); it != fixed.end()) return it->second;
  // Going through the text table lets two keys with the same name share nodes, as long as that
  // table is not emptied in between.
  AttrScopesPtr out = push(list, name);
  if (fixed.size() >= table::kLimit) fixed.clear();
  fixed.emplace(table::fixedKey{list.get(), key}, out);
  return out;
}

uint64_t scopeListCache::madeForTesting() const { return table_->made; }

std::vector<std::string> scopeNames(const AttrScopesPtr& list) {
  std::vector<std::string> out;
  for (const attributedScopeStack* n = list.get(); n; n = n->parent.get())
    out.push_back(n->scopePath ? n->scopePath->scopeName : std::string());
  std::reverse(out.begin(), out.end());
  return out;
}

// Different hashes settle inequality at once; equal ones may be a collision, so names and
// attributes are still compared from the leaf up.
bool attributedScopeStackEqual(const AttrScopesPtr& a, const AttrScopesPtr& b) {
  if (a == b) return true;
  if (!a || !b || a->equalityHash != b->equalityHash) return false;
  const attributedScopeStack* x = a.get();
  const attributedScopeStack* y = b.get();
  while (x && y) {
    // From a shared node on, both lists are the same, so the rest needs no comparing.
    if (x == y) return true;
    const std::string_view xn = x->scopePath ? std::string_view(x->scopePath->scopeName) : std::string_view();
    const std::string_view yn = y->scopePath ? std::string_view(y->scopePath->scopeName) : std::string_view();
    if (xn != yn || x->tokenAttributes != y->tokenAttributes) return false;
    x = x->parent.get();
    y = y->parent.get();
  }
  // Lists of different lengths leave one side with nodes remaining.
  return !x && !y;
}

ScopeStack::ScopeStack(ScopeStackID i, std::vector<std::string> n)
    : id(i), names(std::move(n)), compatibilityNames(std::make_shared<const std::vector<std::string>>(names)) {}

// Threads racing on the first call may each classify; the first result is stored and a later
// exchange fails without harm. The stored value is one higher than the category, so category 0
// differs from "not classified".
TokenCategory ScopeStack::Category() const {
  uint32_t c = category_.load(std::memory_order_acquire);
  if (c != 0) return TokenCategory(c - 1);
  TokenCategory got = ClassifyScopes(names);
  uint32_t expected = 0;
  category_.compare_exchange_strong(expected, uint32_t(got) + 1, std::memory_order_acq_rel);
  return got;
}

TokenCategory Category(const ScopeStackPtr& s) { return s ? s->Category() : CategoryNone; }

namespace {
std::atomic<uint64_t> g_interners{0};
}

// Entry 0 is the empty path; entry k > 0 is its parent's path plus one scope name.
struct scopeStackInterner::entry {
  uint32_t parent = 0;
  uint32_t depth = 0;
  std::string name;
  ScopeStackPtr stack;  // made when first asked for
};

struct scopeStackInterner::entries {
  struct key {
    uint32_t parent;
    std::string_view name;
    friend bool operator==(const key&, const key&) = default;
  };
  struct keyHash {
    size_t operator()(const key& k) const {
      return static_cast<size_t>(hashString(hashUint64(kHashStart, k.parent), k.name));
    }
  };
  std::deque<entry> all;  // stable: the keys view the names in place
  std::unordered_map<key, uint32_t, keyHash> children;
};

scopeStackInterner::scopeStackInterner() : entries_(std::make_unique<entries>()) {
  // The empty path sits at index 0 with depth 0, which ends every walk up the parents and answers
  // an absent list.
  entries_->all.emplace_back();
}
scopeStackInterner::~scopeStackInterner() = default;

// With "a" known as entry 1, a new node "b" under it is the only unseen one: the lookup of (1,
// "b") fails and adds an entry with parent 1 and depth 2. Unseen nodes are handled root first,
// because each lookup needs its parent's entry number.
uint32_t scopeStackInterner::entryOf(const scopeStack* path) {
  // The nodes up to the first one this interner has seen, walked without recursion:
  // paths may be very deep.
  std::vector<const scopeStack*> unseen;
  uint32_t at = 0;
  for (const scopeStack* n = path; n; n = n->parent.get()) {
    if (n->internOwner == owner_) {
      at = n->internEntry;
      break;
    }
    unseen.push_back(n);
  }
  auto& e = *entries_;
  for (auto it = unseen.rbegin(); it != unseen.rend(); ++it) {
    const scopeStack* n = *it;
    auto found = e.children.find(entries::key{at, n->scopeName});
    if (found == e.children.end()) {
      const uint32_t depth = e.all[at].depth + 1;
      e.all.push_back(entry{at, depth, n->scopeName, nullptr});
      const auto id = static_cast<uint32_t>(e.all.size() - 1);
      // The key views the name inside the deque, not the node's, because the node may be destroyed
      // while the entry stays.
      found = e.children.emplace(entries::key{at, e.all.back().name}, id).first;
    }
    at = found->second;
    // Another interner visiting this node overwrites the note; this one then finds the entry again
    // through its children table.
    n->internOwner = owner_;
    n->internEntry = at;
  }
  return at;
}

ScopeStackPtr scopeStackInterner::intern(const AttrScopesPtr& list) {
  // An owner number must be taken before entryOf runs: fresh nodes carry owner 0, so an interner
  // still at 0 would take them for entry 0, the empty path.
  if (owner_ == 0) owner_ = g_interners.fetch_add(1) + 1;
  const uint32_t at = entryOf(list ? list->scopePath.get() : nullptr);
  entry& found = entries_->all[at];
  if (!found.stack) {
    std::vector<std::string> names(found.depth);
    // Walks from the leaf to the root and fills the names from the back: at depth 3 the slots are
    // written in the order 2, 1, 0.
    for (uint32_t k = at; k != 0; k = entries_->all[k].parent) names[entries_->all[k].depth - 1] = entries_->all[k].name;
    found.stack = std::make_shared<const ScopeStack>(ScopeStackID{owner_, ++nextID_}, std::move(names));
  }
  return found.stack;
}

}  // namespace zuv::textmate
