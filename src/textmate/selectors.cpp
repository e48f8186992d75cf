/*
 * Turns selector text into predicates over scope lists and maps scope lists to coarse categories.
 * The text is cut into tokens, a recursive-descent parser builds a tree of nodes from them, and
 * each top-level alternative is wrapped in a function that shares ownership of its tree, so it
 * outlives both parser and text. Path nodes and the category table compare names through
 * scopesMatch, which respects dot boundaries. Malformed text raises no error: parsing ends early
 * and keeps the matchers it has.
 */
#include "textmate/selectors.h"

#include <memory>

namespace zuv::textmate {
namespace {

bool IsWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsNameStart(char c) { return IsWord(c) || c == '.' || c == ':'; }
// A hyphen may continue a name but not start one, so "character-class" is one token while the "-"
// of " -comment" stays a negation.
bool IsNameChar(char c) { return IsNameStart(c) || c == '-'; }

// The successive tokens "L:"/"R:", names, and the single characters , | - ( );
// everything else between them is skipped.
std::vector<std::string_view> Tokenize(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    // Tested before names because 'L' and ':' are name characters too: otherwise "L:text.html"
    // would come out as a single name.
    if ((c == 'L' || c == 'R') && i + 1 < s.size() && s[i + 1] == ':') {
      out.push_back(s.substr(i, 2));
      i += 2;
    } else if (IsNameStart(c)) {
      size_t j = i + 1;
      while (j < s.size() && IsNameChar(s[j])) j++;
      out.push_back(s.substr(i, j - i));
      i = j;
    } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
      out.push_back(s.substr(i, 1));
      i++;
    } else {
      i++;
    }
  }
  return out;
}

// An empty view, which Cur() returns at the end of input, is not a name. A prefix such as "L:" is
// one, so inside a path it is read as an ordinary name.
bool IsIdentifier(std::string_view t) { return !t.empty() && IsNameStart(t[0]); }

// The parsed selector: an immutable tree shared by the matchers made from it. Its
// depth is capped by the parser, so evaluating it recursively is bounded.
struct Node {
  enum Kind { kPath, kNot, kAll, kAnd, kOr } kind;
  std::vector<std::string> path;                    // kPath
  std::vector<std::shared_ptr<const Node>> children;  // kNot (0 or 1), kAnd, kOr

  bool Matches(ScopeList scopes) const {
    switch (kind) {
      case kPath: return matchScopeIdentifiers(path, scopes);
      // A negation that found no operand has no child and matches nothing, rather than everything.
      case kNot: return !children.empty() && !children[0]->Matches(scopes);
      case kAll: return true;
      case kAnd:
        for (const auto& c : children)
          if (!c->Matches(scopes)) return false;
        return true;
      case kOr:
        for (const auto& c : children)
          if (c->Matches(scopes)) return true;
        return false;
    }
    return false;
  }
};
using NodePtr = std::shared_ptr<const Node>;

class Parser {
 public:
  // The tokens are views into text, so text must stay valid while the parser runs; names kept in
  // the tree are copied into strings.
  explicit Parser(std::string_view text) : tokens_(Tokenize(text)) {}

  // Only a comma leads to another matcher. A "|" or a stray ")" at this level ends the parse, so
  // "source.js | text.html" gives one matcher, for source.js alone.
  std::vector<scopeMatcherWithPriority> Top() {
    std::vector<scopeMatcherWithPriority> out;
    while (!Cur().empty() && !stopped_) {
      int64_t priority = 0;
      std::string_view t = Cur();
      // Any two-character token ending in ':' is consumed as a prefix; "x:" gives priority 0.
      if (t.size() == 2 && t[1] == ':') {
        priority = t[0] == 'L' ? -1 : t[0] == 'R' ? 1 : 0;
        Next();
      }
      NodePtr n = Conjunction();
      out.push_back({[n](ScopeList s) { return n->Matches(s); }, priority});
      if (Cur() != "," || stopped_) break;
      Next();
    }
    return out;
  }

 private:
  std::string_view Cur() const { return pos_ < tokens_.size() ? tokens_[pos_] : std::string_view(); }
  void Next() { pos_++; }

  // Never returns null. It gathers operands until a separator, a ")", the end of input or the
  // depth cap; with none gathered it accepts every scope list.
  NodePtr Conjunction() {
    auto n = std::make_shared<Node>(Node{Node::kAnd, {}, {}});
    while (NodePtr op = Operand()) n->children.push_back(std::move(op));
    if (n->children.empty()) n->kind = Node::kAll;
    return n;
  }

  // Null means that no operand starts here, which ends the caller's loop. A "-" takes exactly one
  // operand, but a run of names is one operand, so "-a b" negates the whole path "a b".
  NodePtr Operand() {
    if (stopped_) return nullptr;
    std::string_view t = Cur();
    if (t == "-" || t == "(") {
      // Selectors come from outside files: past the cap nothing more is parsed.
      if (depth_ >= kMaxSelectorDepth) {
        // The flag stays set, so every pending call up the chain finishes without reading further
        // tokens.
        stopped_ = true;
        return nullptr;
      }
      // Counts the levels open now, not those seen in total: the count drops again on return, so
      // siblings do not add up.
      depth_++;
      Next();
      NodePtr r;
      if (t == "-") {
        auto n = std::make_shared<Node>(Node{Node::kNot, {}, {}});
        if (NodePtr inner = Operand()) n->children.push_back(std::move(inner));
        r = n;
      } else {
        r = Inner();
        if (!stopped_ && Cur() == ")") Next();
      }
      depth_--;
      return r;
    }
    if (IsIdentifier(t)) {
      auto n = std::make_shared<Node>(Node{Node::kPath, {}, {}});
      // Neighbouring names form one path, whose order matters; separate operands of a conjunction
      // are tested independently.
      while (IsIdentifier(Cur())) {
        n->path.emplace_back(Cur());
        Next();
      }
      return n;
    }
    return nullptr;
  }

  NodePtr Inner() {
    auto n = std::make_shared<Node>(Node{Node::kOr, {}, {}});
    n->children.push_back(Conjunction());
    // A run of separators counts as one, so "(a || b)" has two alternatives.
    while (!stopped_ && (Cur() == "|" || Cur() == ",")) {
      while (Cur() == "|" || Cur() == ",") Next();
      n->children.push_back(Conjunction());
    }
    return n;
  }

  std::vector<std::string_view> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool stopped_ = false;
};

struct CategoryRow {
  std::string_view prefix;
  TokenCategory category;
};

// Row order does not matter, since the longest matching prefix wins. The CategoryNone rows do
// work: they stop the outward search, so code embedded in a string does not inherit the string's
// category.
constexpr CategoryRow kCategoryRows[] = {
    {"comment", CategoryComment},
    {"punctuation.definition.comment", CategoryComment},
    {"string.regexp", CategoryRegexp},
    {"constant.other.character-class.regexp", CategoryRegexp},
    {"keyword.control.anchor.regexp", CategoryRegexp},
    {"keyword.operator.quantifier.regexp", CategoryRegexp},
    {"string", CategoryString},
    {"punctuation.definition.string", CategoryString},
    {"constant.character.escape", CategoryString},
    {"markup.inline.raw", CategoryString},
    {"markup.raw", CategoryString},
    {"constant.numeric", CategoryConstant},
    {"constant.language", CategoryKeyword},
    {"constant", CategoryConstant},
    {"keyword.operator", CategoryOperator},
    {"keyword", CategoryKeyword},
    {"storage.type", CategoryKeyword},
    {"storage.modifier", CategoryKeyword},
    {"storage", CategoryKeyword},
    {"entity.name.function", CategoryFunction},
    {"support.function", CategoryFunction},
    {"entity.name.tag", CategoryTag},
    {"entity.other.attribute-name", CategoryAttribute},
    {"support.type.property-name", CategoryAttribute},
    {"entity.name.type", CategoryType},
    {"entity.name.class", CategoryType},
    {"entity.other.inherited-class", CategoryType},
    {"entity.name", CategoryType},
    {"support.type", CategoryType},
    {"support.class", CategoryType},
    {"support.constant", CategoryConstant},
    {"support.variable", CategorySupport},
    {"support", CategorySupport},
    {"variable.language", CategoryKeyword},
    {"variable", CategoryVariable},
    {"entity.name.section", CategoryHeading},
    {"markup.heading", CategoryHeading},
    {"markup.bold", CategoryBold},
    {"markup.italic", CategoryItalic},
    {"markup.quote", CategoryQuote},
    {"markup.inserted", CategoryInserted},
    {"markup.deleted", CategoryDeleted},
    {"punctuation", CategoryPunctuation},
    {"invalid", CategoryInvalid},
    {"meta.embedded", CategoryNone},
    {"meta.template.expression", CategoryNone},
};

}  // namespace

std::vector<scopeMatcherWithPriority> createScopeMatchers(std::string_view selector) {
  return Parser(selector).Top();
}

bool scopesMatch(std::string_view identifier, std::string_view scope) {
  if (scope == identifier) return true;
  // The strict size test keeps the index of the following '.' in range.
  return scope.size() > identifier.size() && scope.substr(0, identifier.size()) == identifier &&
         scope[identifier.size()] == '.';
}

bool matchScopeIdentifiers(std::span<const std::string> identifiers, ScopeList scopes) {
  // Carried across identifiers, so each scope is used at most once. Taking the earliest match
  // leaves the most scopes for the rest: "a b" on {a, x, b} takes index 0, skips x and takes index
  // 2.
  size_t start = 0;
  for (const auto& id : identifiers) {
    bool found = false;
    for (; start < scopes.size(); start++) {
      if (scopesMatch(id, scopes[start])) {
        found = true;
        start++;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

TokenCategory ClassifyScopes(ScopeList scopes) {
  for (size_t i = scopes.size(); i-- > 0;) {
    // For "support.type.property-name.json" the prefixes "support", "support.type" and
    // "support.type.property-name" all match; the last is longest, giving CategoryAttribute.
    const CategoryRow* best = nullptr;
    for (const auto& row : kCategoryRows)
      if (scopesMatch(row.prefix, scopes[i]) && (!best || row.prefix.size() > best->prefix.size())) best = &row;
    if (best) return best->category;
  }
  return CategoryNone;
}

}  // namespace zuv::textmate
