/*
 * Builds, resets, compares and interns chains of immutable state nodes, each linked to its parent.
 * Every node is made by newStateStack, which derives flags, depth and hashes from the parent's, so
 * none of them needs a walk down the chain. Operations that change a state build a replacement
 * node and share what lies below it. The interner groups weak references by equalityHash and
 * confirms a candidate with Equal.
 */
#include "textmate/state_stack.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "textmate/release.h"

namespace zuv::textmate {

// Left to the member destructors, releasing the parent would run this destructor again, one nested
// call per node, and a long chain could exhaust the stack.
StateStack::~StateStack() {
  detail::releaseIteratively(std::move(parent));
  detail::releaseIteratively(std::move(nameScopesList));
  detail::releaseIteratively(std::move(contentNameScopesList));
}

StatePtr newStateStack(StatePtr parent, int64_t ruleID, int64_t enterPos, int64_t anchorPos, bool capturedEOL,
                       std::optional<std::string> endRule, AttrScopesPtr nameScopes, AttrScopesPtr contentScopes,
                       bool isBeginWhile) {
  auto s = std::make_shared<StateStack>();
  // The parent's flag already covers everything below it, so one look at the parent is enough.
  s->allReset = enterPos == -1 && anchorPos == -1 && (!parent || parent->allReset);
  s->beginWhile = isBeginWhile;
  // A raw pointer, since a node holding a shared pointer to itself would never be freed.
  s->nearestWhile = isBeginWhile ? s.get() : parent ? parent->nearestWhile : nullptr;
  s->depth = parent ? parent->depth + 1 : 1;
  uint64_t h = parent ? parent->structuralHash : kHashStart;
  h = hashUint64(h, uint64_t(ruleID));
  // The marker 1 or 0 keeps an absent end rule apart from an empty one.
  if (endRule) {
    h = hashUint64(h, 1);
    h = hashString(h, *endRule);
  } else {
    h = hashUint64(h, 0);
  }
  s->structuralHash = h;
  // Content scopes enter only this hash, not the one children build on, because Equal compares the
  // content scopes of the top node alone.
  s->equalityHash = hashUint64(h, contentScopes ? contentScopes->equalityHash : 0);
  // The moves come last: the lines above still read parent and contentScopes.
  s->parent = std::move(parent);
  s->ruleID = ruleID;
  s->enterPos = enterPos;
  s->anchorPos = anchorPos;
  s->beginRuleCapturedEOL = capturedEOL;
  s->endRule = std::move(endRule);
  s->nameScopesList = std::move(nameScopes);
  s->contentNameScopesList = std::move(contentScopes);
  return s;
}

const StatePtr& initialState() {
  static const StatePtr s = newStateStack(nullptr, 0, 0, 0, false, std::nullopt, nullptr, nullptr);
  return s;
}

// The node must already be owned by a shared_ptr, as shared_from_this throws otherwise.
StatePtr StateStack::push(int64_t rule, int64_t enter, int64_t anchor, bool capturedEOL,
                          std::optional<std::string> end, AttrScopesPtr names, AttrScopesPtr content,
                          bool isBeginWhile) const {
  return newStateStack(shared_from_this(), rule, enter, anchor, capturedEOL, std::move(end), std::move(names),
                       std::move(content), isBeginWhile);
}

// Never null: the bottom state returns itself, where pop() would give a null parent.
StatePtr StateStack::safePop() const { return parent ? parent : shared_from_this(); }

StatePtr StateStack::reset() const {
  // Nodes below the first all-reset one stay as they are.
  std::vector<const StateStack*> chain;  // top first; kept alive by this node
  const StateStack* n0 = this;
  for (; n0 && !n0->allReset; n0 = n0->parent.get()) chain.push_back(n0);
  StatePtr below = n0 ? n0->shared_from_this() : nullptr;  // the reset parent of the node being rebuilt
  // Rebuilds from the bottom up, because each new node needs its finished parent. If only the top
  // has positions, only the top is rebuilt.
  for (size_t i = chain.size(); i-- > 0;) {
    const StateStack* n = chain[i];
    if (below == n->parent && n->enterPos == -1 && n->anchorPos == -1) {
      below = n->shared_from_this();
    } else {
      // Rule, end rule and scopes are carried over, so the result still equals the original, as
      // positions are not compared.
      below = newStateStack(std::move(below), n->ruleID, -1, -1, n->beginRuleCapturedEOL, n->endRule,
                            n->nameScopesList, n->contentNameScopesList, n->beginWhile);
    }
  }
  return below;
}

StatePtr StateStack::withContentNameScopesList(const AttrScopesPtr& list) const {
  // Compares pointers, not contents: an equal list held in another node still gives a new state.
  if (list == contentNameScopesList) return shared_from_this();
  return newStateStack(parent, ruleID, enterPos, anchorPos, beginRuleCapturedEOL, endRule, nameScopesList, list,
                       beginWhile);
}

StatePtr StateStack::withEndRule(std::string_view text) const {
  if (endRule && *endRule == text) return shared_from_this();
  return newStateStack(parent, ruleID, enterPos, anchorPos, beginRuleCapturedEOL, std::string(text), nameScopesList,
                       contentNameScopesList, beginWhile);
}

bool StateStack::hasSameRuleAs(const StateStack& other) const {
  // Stops at the first node whose enterPos differs, so a matching rule further down is not found.
  for (const StateStack* n = this; n && n->enterPos == other.enterPos; n = n->parent.get())
    if (n->ruleID == other.ruleID) return true;
  return false;
}

bool StateStack::Equal(const StatePtr& other) const {
  if (other.get() == this) return true;
  // Different hashes prove the states unequal; equal hashes may collide, so the walk below
  // decides.
  if (!other || equalityHash != other->equalityHash) return false;
  const StateStack* a = this;
  const StateStack* b = other.get();
  // Reaching a common node ends the walk, since everything below it is shared.
  while (a && b && a != b) {
    if (a->depth != b->depth || a->ruleID != b->ruleID || a->endRule != b->endRule) return false;
    a = a->parent.get();
    b = b->parent.get();
  }
  if ((a == nullptr) != (b == nullptr)) return false;
  return attributedScopeStackEqual(contentNameScopesList, other->contentNameScopesList);
}

std::string StateStack::String() const {
  std::vector<const StateStack*> chain;
  for (const StateStack* n = this; n; n = n->parent.get()) chain.push_back(n);
  std::string out = "[";
  for (size_t i = chain.size(); i-- > 0;) {
    const StateStack* n = chain[i];
    out += fmt::format("({}, {}, {})", n->ruleID, fmt::join(scopeNames(n->nameScopesList), " "),
                       fmt::join(scopeNames(n->contentNameScopesList), " "));
    if (i > 0) out += ",";
  }
  return out + "]";
}

bool Equal(const StatePtr& a, const StatePtr& b) {
  if (a == b) return true;
  return a && a->Equal(b);
}

std::string String(const StatePtr& s) { return s ? s->String() : "[]"; }

StatePtr reset(const StatePtr& s) { return s ? s->reset() : nullptr; }

namespace {

// Drops dead references in place; returns the first live state equal to want.
StatePtr CompactBucket(std::vector<std::weak_ptr<const StateStack>>& bucket, const StatePtr* want) {
  StatePtr found;
  size_t keep = 0;
  for (auto& w : bucket) {
    // The lock keeps the state alive while it is compared.
    StatePtr s = w.lock();
    if (!s) continue;
    if (want && !found && s->Equal(*want)) found = s;
    // Skipped until something dead has been dropped, so no element is moved onto itself. For
    // {live, dead, live} the third moves to slot 1 and the resize leaves two.
    if (&bucket[keep] != &w) bucket[keep] = std::move(w);
    keep++;
  }
  bucket.resize(keep);
  return found;
}

}  // namespace

StatePtr stateStackInterner::intern(const StatePtr& state) {
  // These return before afterLookup and do not count towards the next sweep.
  if (!state || state == initialState()) return state;
  auto it = byHash_.try_emplace(state->equalityHash).first;
  StatePtr found = CompactBucket(it->second, &state);
  if (!found) {
    it->second.push_back(state);
    found = state;
  } else if (it->second.empty()) {
    byHash_.erase(it);
  }
  // found still owns its state here, so a sweep cannot drop the entry just returned.
  afterLookup();
  return found;
}

// Spacing the sweeps by table size spreads their cost: with 1000 buckets left the next comes 2000
// lookups later, with 50 it comes after 256.
void stateStackInterner::afterLookup() {
  if (++calls_ < nextSweep_) return;
  for (auto it = byHash_.begin(); it != byHash_.end();) {
    CompactBucket(it->second, nullptr);
    // erase returns the following iterator, so the loop goes on without touching the removed one.
    it = it->second.empty() ? byHash_.erase(it) : std::next(it);
  }
  // A document keeps the states of every line alive: sweeping a big table every 256th
  // lookup would cost more than the lookups.
  nextSweep_ = calls_ + std::max<uint64_t>(256, 2 * byHash_.size());
}

size_t stateStackInterner::referencesForTesting() const {
  size_t n = 0;
  for (const auto& [h, b] : byHash_) n += b.size();
  return n;
}

}  // namespace zuv::textmate
