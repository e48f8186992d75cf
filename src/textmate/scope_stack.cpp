#include "textmate/scope_stack.h"

#include <algorithm>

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

uint64_t hashString(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= kHashPrime;
  }
  return hashUint64(h, s.size());
}

scopeStack::~scopeStack() { detail::releaseIteratively(std::move(parent)); }

ScopePathPtr pushScopePath(ScopePathPtr path, std::string name) {
  return std::make_shared<const scopeStack>(std::move(path), std::move(name));
}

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

AttrScopesPtr pushAttributedScope(const AttrScopesPtr& list, std::string_view name,
                                  const ScopeAttributesFn& attributes) {
  AttrScopesPtr out = list;
  size_t i = 0, start = std::string_view::npos;
  auto flush = [&](size_t end) {
    if (start == std::string_view::npos) return;
    std::string_view part = name.substr(start, end - start);
    out = pushAttributed(out, part, attributes ? attributes(part) : 0);
    start = std::string_view::npos;
  };
  while (i < name.size()) {
    int len = 1;
    int32_t r = base::DecodeRune(name, i, &len);
    if (IsUnicodeSpace(r)) {
      flush(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  flush(name.size());
  return out;
}

std::vector<std::string> scopeNames(const AttrScopesPtr& list) {
  std::vector<std::string> out;
  for (const attributedScopeStack* n = list.get(); n; n = n->parent.get())
    out.push_back(n->scopePath ? n->scopePath->scopeName : std::string());
  std::reverse(out.begin(), out.end());
  return out;
}

bool attributedScopeStackEqual(const AttrScopesPtr& a, const AttrScopesPtr& b) {
  if (a == b) return true;
  if (!a || !b || a->equalityHash != b->equalityHash) return false;
  const attributedScopeStack* x = a.get();
  const attributedScopeStack* y = b.get();
  while (x && y) {
    if (x == y) return true;
    const std::string_view xn = x->scopePath ? std::string_view(x->scopePath->scopeName) : std::string_view();
    const std::string_view yn = y->scopePath ? std::string_view(y->scopePath->scopeName) : std::string_view();
    if (xn != yn || x->tokenAttributes != y->tokenAttributes) return false;
    x = x->parent.get();
    y = y->parent.get();
  }
  return !x && !y;
}

ScopeStack::ScopeStack(ScopeStackID i, std::vector<std::string> n)
    : id(i), names(std::move(n)), compatibilityNames(std::make_shared<const std::vector<std::string>>(names)) {}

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

ScopeStackPtr scopeStackInterner::intern(const AttrScopesPtr& list) {
  ScopePathPtr path = list ? list->scopePath : nullptr;
  for (const auto& [p, s] : recent_)
    if (s && p == path) return s;

  uint64_t h = kHashStart;
  size_t count = 0;
  for (const scopeStack* n = path.get(); n; n = n->parent.get(), count++) h = hashString(h, n->scopeName);

  if (owner_ == 0) owner_ = g_interners.fetch_add(1) + 1;
  auto& bucket = byHash_[h];
  ScopeStackPtr found;
  for (const auto& s : bucket) {
    if (s->names.size() != count) continue;
    size_t i = count;
    const scopeStack* n = path.get();
    for (; n && n->scopeName == s->names[i - 1]; n = n->parent.get()) i--;
    if (!n) {
      found = s;
      break;
    }
  }
  if (!found) {
    std::vector<std::string> names(count);
    size_t i = count;
    for (const scopeStack* n = path.get(); n; n = n->parent.get()) names[--i] = n->scopeName;
    found = std::make_shared<const ScopeStack>(ScopeStackID{owner_, ++nextID_}, std::move(names));
    bucket.push_back(found);
  }
  recent_[recentIndex_ % 8] = {path, found};
  recentIndex_++;
  return found;
}

}  // namespace zuv::textmate
