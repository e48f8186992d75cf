/*
 * Turns a pattern into a program of small instructions, or into nothing when some part of it is
 * not modelled. A recursive-descent parser first builds a tree held in one vector, where children
 * are indices, and gathers the distinct atoms, the group count and the assertion kinds. A compiler
 * then walks that tree and emits instructions as fragments whose loose exits are patched once what
 * follows is known. The parser has to outlive this second stage, because expanding counted
 * repetitions adds nodes to its tree. Last come the match instruction and a check that no loop can
 * go round without consuming a character.
 */
#include "plugin/regex_linear_program.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "plugin/regex_linear.h"

namespace zuv::plugin::linear {
namespace {

// Parser flags: (?i), (?m), (?s), (?U).
enum Flag : uint8_t { kFold = 1, kMultiLine = 2, kDotNL = 4, kUngreedy = 8 };
// A repetition's flags as RE2 compares them when it squashes x** and the like: the
// flags in force, and whether it prefers fewer.
constexpr uint8_t kLazy = 16;

// Children are indices into Parser::nodes, so they survive the vector's growth. A node may have
// several parents, and one under a counted repetition is compiled once per copy.
struct Node {
  enum Kind : uint8_t { kEmpty, kAtom, kAssert, kConcat, kAlt, kStar, kPlus, kQuest, kRepeat, kCapture };
  Kind kind = kEmpty;
  uint8_t assertion = 0;
  uint8_t flags = 0;  // repetitions
  int atom = -1;
  int min = 0, max = 0;  // kRepeat; max -1: no bound
  int group = 0;         // kCapture
  std::vector<int> subs;
};

// Parses RE2's Perl-like syntax into a tree of nodes; the pattern is known to be valid,
// so anything unexpected only means "not modelled".
class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  // Parsing stops at an unmatched ), so the position has to be compared with the pattern's end: a)
  // stops at 1 of 2 and yields nothing.
  std::optional<int> Parse() {
    uint8_t flags = 0;
    int root = alternation(flags, 0);
    if (failed_ || pos_ != p_.size()) return std::nullopt;
    return root;
  }
  std::vector<Node> nodes;
  std::vector<AtomSpec> atoms;
  int groups = 0;
  uint8_t assertions = 0;

 private:
  // Returned in place of a node index when nothing single was built; it differs from fail's -1 and
  // from real indices, which start at 0.
  static constexpr int kFlagsOnly = -2;

  // The flag stays set once raised. The -1 is no index, so callers test failed_ before they use
  // what they got.
  int fail() {
    failed_ = true;
    return -1;
  }
  int add(Node n) {
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
  }
  // Adds a node for each occurrence but shares equal atoms: aba makes three atom nodes and two
  // atoms.
  int atom(std::string_view text, uint8_t flags, bool literal) {
    AtomSpec a{std::string(text), (flags & kFold) != 0, (flags & kDotNL) != 0, literal, literal && !(flags & kFold)};
    // A literal does not depend on (?s), so clearing this lets a and (?s)a share one atom.
    if (literal) a.dotNL = false;
    auto [it, fresh] = atomIds_.try_emplace(key(a), static_cast<int>(atoms.size()));
    if (fresh) atoms.push_back(std::move(a));
    Node n;
    n.kind = Node::kAtom;
    n.atom = it->second;
    return add(std::move(n));
  }
  // One byte of flags, then the text. The literal bit keeps the dot apart from a quoted one: . has
  // flag byte 0 and \Q.\E has 4, though both have the text ".".
  static std::string key(const AtomSpec& a) {
    return std::string(1, static_cast<char>(a.foldCase | a.dotNL << 1 | a.literal << 2)) + a.text;
  }
  int assertion(uint8_t kind) {
    assertions |= kind;
    Node n;
    n.kind = Node::kAssert;
    n.assertion = kind;
    return add(std::move(n));
  }

  bool at(char c) const { return pos_ < p_.size() && p_[pos_] == c; }
  bool startsWith(std::string_view s) const { return p_.substr(pos_, s.size()) == s; }

  // Byte length of the UTF-8 character at i (the pattern is valid UTF-8).
  size_t runeLen(size_t i) const {
    // Judged from the lead byte alone; the min keeps the result within the pattern.
    auto c = static_cast<unsigned char>(p_[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(len, p_.size() - i);
  }

  // flags is a copy, so a change made inside a group ends with it, while the loop hands the same
  // copy to every branch: in (a(?i)b|c)d, b and c fold case and d does not.
  int alternation(uint8_t flags, int depth) {
    // Bounds the recursion of the parser. Groups of both sorts, capturing or not, add one level:
    // 200 nested ones pass and 201 do not.
    if (depth > kMaxLinearDepth) return fail();
    std::vector<int> branches;
    for (;;) {
      branches.push_back(concatenation(flags, depth));
      if (failed_) return -1;
      if (!at('|')) break;
      ++pos_;
    }
    // A lone branch gets no node of its own, so (?:) stays visible as kEmpty to the compiler's
    // tests for it.
    if (branches.size() == 1) return branches[0];
    Node n;
    n.kind = Node::kAlt;
    n.subs = std::move(branches);
    return add(std::move(n));
  }

  // Items up to the next | or ), or the end; (?flags) changes flags for the rest of the
  // group, later alternatives included.
  int concatenation(uint8_t& flags, int depth) {
    std::vector<int> items;
    while (!failed_ && pos_ < p_.size() && !at('|') && !at(')')) {
      char c = p_[pos_];
      int item = -1;
      if (c == '(') {
        item = group(flags, depth);
        if (item == kFlagsOnly) continue;
      } else if (c == '[') {
        item = charClass(flags);
      } else if (c == '.') {
        ++pos_;
        item = atom(".", flags, false);
      } else if (c == '^') {
        ++pos_;
        item = assertion(flags & kMultiLine ? kBeginLine : kBeginText);
      } else if (c == '$') {
        ++pos_;
        item = assertion(flags & kMultiLine ? kEndLine : kEndText);
      } else if (c == '\\') {
        std::vector<int> quoted;
        item = escape(flags, &quoted);
        if (item == kFlagsOnly) {
          // \Q…\E: literal characters, a repetition applying to the last one.
          if (quoted.empty()) continue;
          items.insert(items.end(), quoted.begin(), quoted.end() - 1);
          item = quoted.back();
        }
      } else if (c == '*' || c == '+' || c == '?') {
        // Nothing to repeat here. repetition takes one operator per item, so the second star of
        // a** also lands on this line, whereas (?:a*)* parses.
        return fail();
      } else {
        size_t len = runeLen(pos_);
        // Also takes a { that braces refused, as in a{,3}, where repetition left the position on
        // the brace.
        item = atom(p_.substr(pos_, len), flags, true);
        pos_ += len;
      }
      if (failed_) return -1;
      items.push_back(repetition(item, flags));
    }
    if (failed_) return -1;
    // Returning the item itself lets repeatOp see through a non-capturing group: the outer star of
    // (?:a*)* finds a star node directly beneath it.
    if (items.size() == 1) return items[0];
    Node n;
    n.kind = items.empty() ? Node::kEmpty : Node::kConcat;
    n.subs = std::move(items);
    return add(std::move(n));
  }

  // (?i) writes the new flags back through the reference and makes no node; (?i:x) gives them to
  // its own body only and returns that body's node. A spelling not handled here, such as
  // (?<name>x), fails.
  int group(uint8_t& flags, int depth) {
    ++pos_;  // (
    if (at('?')) {
      ++pos_;
      if (startsWith("P<")) {
        size_t close = p_.find('>', pos_);
        if (close == std::string_view::npos) return fail();
        // The name is dropped; the group is known by its number alone.
        pos_ = close + 1;
        return capture(flags, depth);
      }
      uint8_t inner = flags;
      // Stays on for the letters that follow: (?i-sm) sets one flag and clears two.
      bool negate = false;
      while (pos_ < p_.size()) {
        char c = p_[pos_++];
        uint8_t bit = c == 'i' ? kFold : c == 'm' ? kMultiLine : c == 's' ? kDotNL : c == 'U' ? kUngreedy : 0;
        if (bit) {
          inner = negate ? static_cast<uint8_t>(inner & ~bit) : static_cast<uint8_t>(inner | bit);
        } else if (c == '-') {
          negate = true;
        } else if (c == ')') {
          flags = inner;
          return kFlagsOnly;
        } else if (c == ':') {
          int sub = alternation(inner, depth + 1);
          if (failed_ || !at(')')) return fail();
          ++pos_;
          return sub;
        } else {
          return fail();
        }
      }
      return fail();
    }
    return capture(flags, depth);
  }

  int capture(uint8_t flags, int depth) {
    int g = ++groups;  // numbered by their opening parenthesis
    int sub = alternation(flags, depth + 1);
    if (failed_ || !at(')')) return fail();
    ++pos_;
    Node n;
    n.kind = Node::kCapture;
    n.group = g;
    n.subs = {sub};
    return add(std::move(n));
  }

  // The end of the escape at i inside or outside a class (not \Q).
  size_t escapeEnd(size_t i) const {
    // The index just past the escape, clamped to the pattern. From a backslash at i, \d ends at
    // i+2, \pL at i+3, \x41 at i+4, and \x{41} after its closing brace.
    if (i + 1 >= p_.size()) return p_.size();
    char c = p_[i + 1];
    if (c == 'x' || c == 'p' || c == 'P') {
      if (i + 2 < p_.size() && p_[i + 2] == '{') {
        size_t close = p_.find('}', i + 3);
        return close == std::string_view::npos ? p_.size() : close + 1;
      }
      if (c == 'x') return std::min(p_.size(), i + 4);
      return std::min(p_.size(), i + 2 + runeLen(i + 2));
    }
    // Three octal digits at most: \1234 ends after the 3, and the 4 becomes a literal of its own.
    if (c >= '0' && c <= '7') {
      size_t j = i + 2;
      while (j < p_.size() && j < i + 4 && p_[j] >= '0' && p_[j] <= '7') ++j;
      return j;
    }
    return i + 1 + runeLen(i + 1);
  }

  // Returns a node for an assertion or a character escape. For \Q it returns kFlagsOnly and fills
  // quoted with one literal node per character, none for \Q\E.
  int escape(uint8_t flags, std::vector<int>* quoted) {
    if (pos_ + 1 >= p_.size()) return fail();
    char c = p_[pos_ + 1];
    switch (c) {
      case 'A':
        pos_ += 2;
        // Independent of (?m), unlike ^ and $.
        return assertion(kBeginText);
      case 'z':
        pos_ += 2;
        return assertion(kEndText);
      case 'b':
        pos_ += 2;
        return assertion(kWordBoundary);
      case 'B':
        pos_ += 2;
        return assertion(kNotWordBoundary);
      case 'Q': {
        pos_ += 2;
        // Without a closing \E the quotation runs to the end of the pattern.
        while (pos_ < p_.size() && !startsWith("\\E")) {
          size_t len = runeLen(pos_);
          quoted->push_back(atom(p_.substr(pos_, len), flags, true));
          pos_ += len;
        }
        if (startsWith("\\E")) pos_ += 2;
        return kFlagsOnly;
      }
      case 'C':
      case 'E':
        return fail();  // any byte, or a stray \E: not modelled
      default:
        break;
    }
    // A list of what is accepted: octal digits, the letters named here and ASCII punctuation.
    // Other letters, the digits 8 and 9, and non-ASCII characters fail rather than being guessed
    // at.
    bool known = (c >= '0' && c <= '7') || std::string_view("xpPdDsSwWaftnrv").find(c) != std::string_view::npos ||
                 (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)));
    if (!known) return fail();
    size_t end = escapeEnd(pos_);
    // The text keeps its backslash and is not marked literal, since it is still pattern syntax.
    int a = atom(p_.substr(pos_, end - pos_), flags, false);
    pos_ = end;
    return a;
  }

  // Finds only where the class ends and keeps its text verbatim, brackets included; its members
  // are not interpreted.
  int charClass(uint8_t flags) {
    size_t start = pos_++;
    if (at('^')) ++pos_;
    bool first = true;
    while (pos_ < p_.size()) {
      char c = p_[pos_];
      // A ] right after [ or [^ is a member, not the end: []a] is a single class holding ] and a.
      if (c == ']' && !first) {
        ++pos_;
        return atom(p_.substr(start, pos_ - start), flags, false);
      }
      first = false;
      // A named class such as [:alpha:] is stepped over whole, or its own ] would end the outer
      // class too early.
      if (c == '[' && pos_ + 1 < p_.size() && p_[pos_ + 1] == ':') {
        size_t close = p_.find(":]", pos_ + 2);
        if (close != std::string_view::npos) {
          pos_ = close + 2;
          continue;
        }
      }
      if (c == '\\') {
        if (pos_ + 1 < p_.size() && p_[pos_ + 1] == 'Q') return fail();
        // Skipping the whole escape keeps \] from closing the class.
        pos_ = escapeEnd(pos_);
        continue;
      }
      pos_ += runeLen(pos_);
    }
    return fail();
  }

  // {n}, {n,} or {n,m}; anything else is a literal brace.
  bool braces(int* min, int* max) {
    // Works on a local index; pos_ moves only on success, so after a refusal the brace is still
    // there to be read as a literal.
    size_t i = pos_ + 1;
    auto number = [&](int* out) {
      size_t s = i;
      long v = 0;
      while (i < p_.size() && p_[i] >= '0' && p_[i] <= '9') {
        // Capped at every digit, so a long number cannot overflow.
        v = std::min<long>(v * 10 + (p_[i] - '0'), 100000);
        ++i;
      }
      *out = static_cast<int>(v);
      // At least one digit is required, which is what makes a{,3} literal text.
      return i > s;
    };
    if (!number(min)) return false;
    *max = *min;
    if (i < p_.size() && p_[i] == ',') {
      ++i;
      if (i < p_.size() && p_[i] == '}') {
        *max = -1;
      } else if (!number(max)) {
        return false;
      }
    }
    if (i >= p_.size() || p_[i] != '}') return false;
    pos_ = i + 1;
    return true;
  }

  int repetition(int item, uint8_t flags) {
    if (pos_ >= p_.size()) return item;
    char c = p_[pos_];
    int min = 0, max = 0;
    Node::Kind kind = Node::kRepeat;
    if (c == '*') {
      kind = Node::kStar;
      ++pos_;
    } else if (c == '+') {
      kind = Node::kPlus;
      ++pos_;
    } else if (c == '?') {
      kind = Node::kQuest;
      ++pos_;
    } else if (c != '{' || !braces(&min, &max)) {
      return item;
    }
    bool lazy = at('?');
    if (lazy) ++pos_;
    // Under (?U) the meanings swap: a* prefers fewer and a*? prefers more.
    if (flags & kUngreedy) lazy = !lazy;
    // kUngreedy is left out because it is already folded into kLazy. Thus a* under (?U) and a*?
    // without it carry equal flags, and repeatOp treats them as the same operator.
    uint8_t f = static_cast<uint8_t>((flags & (kFold | kMultiLine | kDotNL)) | (lazy ? kLazy : 0));
    // The three simple operators are squashed while parsing; a counted one stays a node until
    // Compiler::repeat expands it.
    if (kind != Node::kRepeat) return repeatOp(kind, item, f);
    Node n;
    n.kind = Node::kRepeat;
    n.flags = f;
    n.min = min;
    n.max = max;
    n.subs = {item};
    return add(std::move(n));
  }

 public:
  // x*, x+ or x? as RE2 builds it: x** is x*, and two different ones of the three make
  // x*, when their flags agree.
  int repeatOp(Node::Kind kind, int sub, uint8_t flags) {
    // A reference into nodes, which add may reallocate: s must not be read after a call to add.
    const Node& s = nodes[sub];
    if (s.kind == kind && s.flags == flags) return sub;
    if ((s.kind == Node::kStar || s.kind == Node::kPlus || s.kind == Node::kQuest) && s.flags == flags) {
      // (?:a*)+ and (?:a*)? are both a*.
      if (s.kind == Node::kStar) return sub;
      Node n;
      n.kind = Node::kStar;
      n.flags = flags;
      // The new star goes around the inner operand, not the inner repetition: (?:a+)? becomes a
      // star over a.
      n.subs = {s.subs[0]};
      return add(std::move(n));
    }
    Node n;
    n.kind = kind;
    n.flags = flags;
    n.subs = {sub};
    return add(std::move(n));
  }

 private:
  std::string_view p_;
  size_t pos_ = 0;
  bool failed_ = false;
  std::map<std::string, int> atomIds_;
};

// A piece of program: where it begins, the exits still to be pointed at what follows
// (instruction, and whether it is the other branch of a fork), and whether it can match
// the empty string.
struct Frag {
  int32_t begin = -1;
  std::vector<std::pair<int32_t, bool>> exits;
  bool nullable = false;
};

// Fragments refer to instructions by index. A reference into prog_.insts holds only until the next
// call to single, which may move them all.
class Compiler {
 public:
  Compiler(Parser& parser, Program& prog) : parser_(parser), prog_(prog) {}

  std::optional<Frag> compile(int id, int depth) {
    // One group can cost several levels here, for instance a kCapture over a kConcat, so a pattern
    // within the parser's limit may still be refused past 2 * 200 + 8 = 408.
    if (depth > 2 * kMaxLinearDepth + 8) return std::nullopt;
    Node n = parser_.nodes[static_cast<size_t>(id)];  // a copy: repeatOp may add nodes
    switch (n.kind) {
      case Node::kEmpty:
        return single(Op::kNop, true);
      case Node::kAtom: {
        auto f = single(Op::kConsume, false);
        if (!f) return f;
        Inst& in = prog_.insts[static_cast<size_t>(f->begin)];
        in.atom = n.atom;
        // Consuming instructions are also numbered densely by themselves, and steps maps that
        // number back to the instruction. The copies of x in x{3} share an atom but get three
        // steps.
        in.step = static_cast<int32_t>(prog_.steps.size());
        prog_.steps.push_back(f->begin);
        return f;
      }
      case Node::kAssert: {
        auto f = single(Op::kAssert, true);
        if (f) prog_.insts[static_cast<size_t>(f->begin)].cond = n.assertion;
        return f;
      }
      case Node::kConcat: {
        std::optional<Frag> acc;
        for (int sub : n.subs) {
          auto f = compile(sub, depth + 1);
          if (!f) return f;
          acc = acc ? concat(std::move(*acc), std::move(*f)) : std::move(*f);
        }
        return acc ? acc : single(Op::kNop, true);
      }
      case Node::kAlt: {
        std::optional<Frag> acc;
        for (int sub : n.subs) {
          auto f = compile(sub, depth + 1);
          if (!f) return f;
          // a|b|c nests to the left, as a fork between (a or b) and c, which keeps the branches in
          // written order of preference.
          acc = acc ? alt(std::move(*acc), std::move(*f)) : std::move(*f);
          if (!acc) return acc;
        }
        return acc;
      }
      case Node::kStar:
      case Node::kPlus:
      case Node::kQuest: {
        // Repeating nothing is nothing. A loop built around the kNop would make hasEmptyLoop
        // reject the whole pattern.
        if (parser_.nodes[static_cast<size_t>(n.subs[0])].kind == Node::kEmpty) return compile(n.subs[0], depth + 1);
        auto f = compile(n.subs[0], depth + 1);
        if (!f) return f;
        bool lazy = n.flags & kLazy;
        if (n.kind == Node::kStar) return star(std::move(*f), lazy);
        if (n.kind == Node::kPlus) return plus(std::move(*f), lazy);
        return quest(std::move(*f), lazy);
      }
      case Node::kRepeat:
        return repeat(n, depth);
      case Node::kCapture: {
        auto open = single(Op::kCapture, true);
        if (!open) return open;
        // Group 1 records its start in slot 2 and its end in slot 3; no instruction emitted here
        // writes slots 0 and 1. Copies of a group made by repeat write the same pair.
        prog_.insts[static_cast<size_t>(open->begin)].slot = 2 * n.group;
        auto f = compile(n.subs[0], depth + 1);
        if (!f) return f;
        auto close = single(Op::kCapture, true);
        if (!close) return close;
        prog_.insts[static_cast<size_t>(close->begin)].slot = 2 * n.group + 1;
        bool nullable = f->nullable;
        auto out = concat(concat(std::move(*open), std::move(*f)), std::move(*close));
        out.nullable = nullable;
        return out;
      }
    }
    return std::nullopt;
  }

  // The one place where instructions are added, hence where the size limit is enforced; nested
  // counted repetitions stop growing here. The new instruction's out is left as its only exit.
  std::optional<Frag> single(Op op, bool nullable) {
    if (prog_.insts.size() >= kMaxLinearInsts) return std::nullopt;
    Inst in;
    in.op = op;
    prog_.insts.push_back(in);
    auto id = static_cast<int32_t>(prog_.insts.size() - 1);
    return Frag{id, {{id, false}}, nullable};
  }

  void patch(const Frag& f, int32_t to) {
    for (auto [inst, other] : f.exits) {
      Inst& in = prog_.insts[static_cast<size_t>(inst)];
      (other ? in.out1 : in.out) = to;
    }
  }

  // Both fragments must already be compiled, since a's exits are pointed at b's first instruction
  // now and only b's remain open.
  Frag concat(Frag a, Frag b) {
    patch(a, b.begin);
    return Frag{a.begin, std::move(b.exits), a.nullable && b.nullable};
  }

  std::optional<Frag> alt(Frag a, Frag b) {
    auto f = single(Op::kAlt, a.nullable || b.nullable);
    if (!f) return f;
    Inst& in = prog_.insts[static_cast<size_t>(f->begin)];
    in.out = a.begin;
    in.out1 = b.begin;
    // Replaces the default exit that single gave: both branches of this fork are already taken, so
    // what stays open is the exits of a and b.
    f->exits = std::move(a.exits);
    f->exits.insert(f->exits.end(), b.exits.begin(), b.exits.end());
    return f;
  }

  // A fork whose preferred branch enters x (or leaves, when lazy).
  std::optional<Frag> fork(int32_t into, bool lazy, Frag* self) {
    auto f = single(Op::kAlt, true);
    if (!f) return f;
    Inst& in = prog_.insts[static_cast<size_t>(f->begin)];
    (lazy ? in.out1 : in.out) = into;
    // The open exit is the branch that does not enter x: out1 when greedy, out when lazy.
    f->exits = {{f->begin, !lazy}};
    *self = *f;
    return f;
  }

  std::optional<Frag> quest(Frag x, bool lazy) {
    Frag f;
    if (!fork(x.begin, lazy, &f)) return std::nullopt;
    f.exits.insert(f.exits.end(), x.exits.begin(), x.exits.end());
    return f;
  }

  std::optional<Frag> plus(Frag x, bool lazy) {
    Frag f;
    if (!fork(x.begin, lazy, &f)) return std::nullopt;
    // The fork comes after x and the fragment begins at x, so x runs once before any choice. For
    // a+, instruction 0 consumes a and leads to fork 1, whose out goes back to 0.
    patch(x, f.begin);
    return Frag{x.begin, std::move(f.exits), x.nullable};
  }

  std::optional<Frag> star(Frag x, bool lazy) {
    // As RE2: a loop around what can match empty is x+ made optional, which keeps the
    // preference order inside the loop's closure.
    if (x.nullable) {
      // Since x can be crossed without consuming, this loop is one hasEmptyLoop finds, and the
      // pattern ends up without a program.
      auto p = plus(std::move(x), lazy);
      if (!p) return p;
      return quest(std::move(*p), lazy);
    }
    Frag f;
    if (!fork(x.begin, lazy, &f)) return std::nullopt;
    // Same loop as in plus, but the fragment begins at the fork, so x can be skipped altogether.
    patch(x, f.begin);
    return f;
  }

  // x{n,m} as RE2 rewrites it: x{n,} is n-1 copies and x+, x{n,m} n copies then
  // (x(x(x)?)?)?.
  std::optional<Frag> repeat(const Node& n, int depth) {
    // n is compile's own copy, so it stays valid when repeatOp adds nodes below.
    int sub = n.subs[0];
    if (parser_.nodes[static_cast<size_t>(sub)].kind == Node::kEmpty) return compile(sub, depth + 1);
    if (n.max == -1) {
      // Going through repeatOp lets x{0,} and x{1,} squash with an inner repetition just as x* and
      // x+ do.
      if (n.min <= 1) return compile(parser_.repeatOp(n.min == 0 ? Node::kStar : Node::kPlus, sub, n.flags), depth + 1);
      std::optional<Frag> acc;
      // x{3,} gives two plain copies and then x+. The minimum is at least 2 here, so acc is set
      // when the loop ends.
      for (int i = 0; i < n.min - 1; ++i) {
        auto f = compile(sub, depth + 1);
        if (!f) return f;
        acc = acc ? concat(std::move(*acc), std::move(*f)) : std::move(*f);
      }
      auto last = compile(parser_.repeatOp(Node::kPlus, sub, n.flags), depth + 1);
      if (!last) return last;
      return concat(std::move(*acc), std::move(*last));
    }
    // x is not compiled at all, but its groups were numbered by the parser: in (a){0}(b), b is
    // still group 2.
    if (n.max == 0) return single(Op::kNop, true);
    if (n.min == 1 && n.max == 1) return compile(sub, depth + 1);
    std::optional<Frag> acc;
    for (int i = 0; i < n.min; ++i) {
      auto f = compile(sub, depth + 1);
      if (!f) return f;
      acc = acc ? concat(std::move(*acc), std::move(*f)) : std::move(*f);
    }
    if (n.max > n.min) {
      // Built from the inside out so that nothing nests deeper than one copy.
      auto suffix = compile(parser_.repeatOp(Node::kQuest, sub, n.flags), depth + 1);
      if (!suffix) return suffix;
      bool lazy = n.flags & kLazy;
      // For x{2,5}, two required copies come first, suffix starts as x?, and i takes 3 and 4,
      // wrapping it twice into (x(x(x)?)?)?: three optional copies, five in all.
      for (int i = n.min + 1; i < n.max; ++i) {
        auto f = compile(sub, depth + 1);
        if (!f) return f;
        suffix = quest(concat(std::move(*f), std::move(*suffix)), lazy);
        if (!suffix) return suffix;
      }
      // With a minimum of 0 there are no required copies and the suffix is the whole fragment.
      acc = acc ? concat(std::move(*acc), std::move(*suffix)) : std::move(*suffix);
    }
    return acc;
  }

 private:
  Parser& parser_;
  Program& prog_;
};

// Whether an instruction can reach itself without consuming: a loop around what can
// match empty (x+ with x nullable). RE2 walks such a closure in an order of its own
// (it flattens forks into lists), which a walk over the forks does not reproduce.
bool hasEmptyLoop(const Program& prog) {
  enum : uint8_t { kNew, kOpen, kDone };
  // Depth-first search with its own stack, so a long program does not recurse deeply. kOpen marks
  // the instructions on the current path, and meeting one again is a loop. In (a?)+ the path runs
  // open 0, fork 2, close 3, fork 4 and back to 0, bypassing the consuming 1.
  std::vector<uint8_t> color(prog.insts.size(), kNew);
  std::vector<std::pair<int32_t, int>> stack;  // instruction, next edge to follow
  for (size_t root = 0; root < prog.insts.size(); ++root) {
    if (color[root] != kNew) continue;
    stack.push_back({static_cast<int32_t>(root), 0});
    color[root] = kOpen;
    while (!stack.empty()) {
      auto& [v, edge] = stack.back();
      const Inst& in = prog.insts[static_cast<size_t>(v)];
      int32_t to = -1;
      // Paths end at a consuming instruction, which is why a+ passes: its loop goes through one.
      bool epsilon = in.op != Op::kConsume && in.op != Op::kMatch;
      if (epsilon && edge == 0) to = in.out;
      if (epsilon && edge == 1 && in.op == Op::kAlt) to = in.out1;
      // Finished once its edges are used up: two for a fork, one for other non-consuming
      // instructions, none for kConsume and kMatch.
      if (edge > 1 || (edge == 1 && in.op != Op::kAlt) || !epsilon) {
        color[static_cast<size_t>(v)] = kDone;
        stack.pop_back();
        continue;
      }
      // Has to come before the push below, which may move the stack's entries and leave v and edge
      // dangling.
      ++edge;
      if (to < 0) continue;
      if (color[static_cast<size_t>(to)] == kOpen) return true;
      if (color[static_cast<size_t>(to)] == kNew) {
        color[static_cast<size_t>(to)] = kOpen;
        stack.push_back({to, 0});
      }
    }
  }
  return false;
}

}  // namespace

std::optional<Program> CompileProgram(std::string_view pattern) {
  Parser parser(pattern);
  auto root = parser.Parse();
  if (!root) return std::nullopt;
  Program prog;
  Compiler c(parser, prog);
  auto f = c.compile(*root, 0);
  if (!f) return std::nullopt;
  auto match = c.single(Op::kMatch, true);
  if (!match) return std::nullopt;
  // Closes the last open exits. The loop check below follows these links, so it runs only after
  // they are set.
  c.patch(*f, match->begin);
  // Often not instruction 0: a* compiles to 0 consuming a, 1 the fork and 2 the match, and starts
  // at 1.
  prog.start = f->begin;
  prog.atoms = std::move(parser.atoms);
  prog.groups = parser.groups;
  prog.assertions = parser.assertions;
  if (hasEmptyLoop(prog)) return std::nullopt;
  return prog;
}

}  // namespace zuv::plugin::linear
