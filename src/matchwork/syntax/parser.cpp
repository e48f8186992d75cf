/*
 * Turns pattern text into a tree in two passes over the same decoded runes. The first pass numbers
 * the groups and fills the name tables; the position and options are then reset and the second
 * pass builds nodes, looking references up in those tables. The group being read is held as three
 * nodes (group, alternation, concatenation), and the groups around it are reached through Parent
 * links from savedState. The latest unit waits in pendingUnit until it is known whether a
 * quantifier follows, and only then joins the concatenation. A rejected pattern is thrown from
 * wherever the scan stands and becomes an error result in Parse.
 */
#include "matchwork/syntax/parser.h"

#include <fmt/format.h>

#include "base/text.h"
#include "matchwork/syntax/parser_internal.h"

namespace zuv::matchwork::syntax {
namespace {

// Scanner categories of the ASCII characters: 2 space, 3 "#", 4 special, 5 quantifier.
constexpr int kSpace = 2, kComment = 3, kSpecial = 4, kQuantifier = 5;

// The numeric order of the categories matters, because the predicates below compare with >=:
// quantifiers count as special, and both count as stoppers in x mode. "]" and "}" have no
// category, so outside a class or a repeat count they are plain text.
int CategoryOf(int32_t ch) {
  if (ch < 0 || ch >= 128) return 0;
  switch (ch) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
      return kSpace;
    case '#':
      return kComment;
    case '$': case '(': case ')': case '.': case '[': case '^': case '\\': case '|':
      return kSpecial;
    case '*': case '+': case '?': case '{':
      return kQuantifier;
    default:
      return 0;
  }
}

bool IsSpecial(int32_t ch) { return ch <= '|' && CategoryOf(ch) >= kSpecial; }
bool IsQuantifierChar(int32_t ch) { return ch <= '{' && CategoryOf(ch) == kQuantifier; }
bool IsStopperX(int32_t ch) { return ch <= '|' && CategoryOf(ch) >= kSpace; }
bool IsBlank(int32_t ch) { return CategoryOf(ch) == kSpace; }

std::string ArgText(const ErrorArg& a) {
  if (auto* i = std::get_if<int64_t>(&a)) return std::to_string(*i);
  if (auto* s = std::get_if<std::string>(&a)) return *s;
  std::string out;
  base::AppendRune(out, int32_t(std::get<char32_t>(a)));
  return out;
}

}  // namespace

// Each %v or %c takes the next argument in order, whatever its type. With 'z' and 'a', "[%c-%c]
// range in reverse order" becomes "[z-a] range in reverse order". Once the arguments run out, a
// placeholder is copied as it stands.
std::string Error::Message() const {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < Code.size(); i++) {
    if (Code[i] == '%' && i + 1 < Code.size() && (Code[i + 1] == 'v' || Code[i + 1] == 'c') && next < Args.size()) {
      out += ArgText(Args[next++]);
      i++;
    } else {
      out += Code[i];
    }
  }
  return out;
}

std::string Error::Text() const { return "error parsing regexp: " + Message() + " in `" + Expr + "`"; }

base::Result<std::unique_ptr<RegexTree>> Parse(std::string_view pattern, RegexOptions options, bool keepCaptureOrder,
                                                bool codeGen) {
  // ECMAScript patterns get keep-order numbering even when the caller did not ask for it.
  internal::Parser p(pattern, options, keepCaptureOrder || (options & ECMAScript));
  try {
    // Must run before the main scan, which decides from these tables whether a number or name
    // refers to a group.
    p.countCaptures();
    p.resetForMainScan(options);
    RegexNode* root = p.scanRegex();
    auto tree = std::make_unique<RegexTree>();
    tree->Root = root;
    tree->Caps = std::move(p.groupPositions);
    tree->Capnumlist = std::move(p.numberList);
    tree->Captop = p.numberTop;
    tree->Capnames = std::move(p.groupNames);
    if (tree->Capnames) tree->Caplist = std::move(p.nameList);
    tree->Options = options;
    // The root and its descendants were made by the arena, so the tree takes it over before the
    // parser goes away.
    tree->arena = std::move(p.arena);
    tree->FindOptimizations = newFindOptimizations(*tree, options, keepCaptureOrder, codeGen);
    return tree;
  } catch (internal::ParseFailure& f) {
    // The text is built before f.err is moved into the detail, since the move may leave its
    // strings empty.
    std::string text = f.err.Text();
    return base::Error::WithDetail(std::move(text), std::make_shared<Error>(std::move(f.err)));
  } catch (internal::FaultFailure& f) {
    return f.err;
  }
}

namespace internal {

// Decodes the pattern once, so every position in the parser is an index of a rune, not a byte.
// Bytes that do not decode become U+FFFD, while error messages quote the source text itself.
Parser::Parser(std::string_view pattern, RegexOptions options, bool keepOrder_)
    : source(pattern), keepOrder(keepOrder_), currentOptions(options) {
  for (std::size_t i = 0; i < pattern.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(pattern, i, &len);
    runes.push_back(r < 0 ? 0xFFFD : r);
    i += std::size_t(len);
  }
}

// Never returns: callers rely on the throw and go on as if the condition they tested cannot hold
// afterwards.
void Parser::fail(const char* code, std::vector<ErrorArg> args) const {
  Error e;
  e.Code = code;
  e.Expr = source;
  e.Args = std::move(args);
  throw ParseFailure{std::move(e)};
}

// Does nothing when there is no fault. Otherwise the fault leaves Parse unchanged, without being
// wrapped in a syntax::Error.
void Parser::check(base::Error fault) const {
  if (fault) throw FaultFailure{std::move(fault)};
}

// Here start is the index of the "?", as the message supplies the "(" itself. For "(?Zx)" the scan
// stops after the "Z" and the message ends in "(?Z".
void Parser::failUnrecognized(int start) const {
  fail(errors::UnrecognizedGrouping, {text(start, pos)});
}

std::string Parser::text(int from, int to) const {
  std::string out;
  for (int i = from; i < to && i < int(runes.size()); i++) base::AppendRune(out, runes[i]);
  return out;
}

// Rewinds what the pre-scan moved but keeps the group tables it filled. Automatic numbering
// restarts at 1 so that plain groups get the same numbers again.
void Parser::resetForMainScan(RegexOptions options) {
  pos = 0;
  nextAutoNumber = 1;
  nextParenNoCapture = false;
  savedOptions.clear();
  currentOptions = options;
  savedState = nullptr;
  groupDepth = 0;
}

RegexNode* Parser::unitOne(int32_t ch) { return nodeWithCaseConversion(arena->NewCh(One, currentOptions, ch)); }

// Each round of the loop takes a run of plain characters, then at most one special construct, then
// the quantifier after that construct. Units are attached in reading order, and nesting is handled
// by pushGroup and popGroup rather than by recursion.
RegexNode* Parser::scanRegex() {
  bool isQuant = false;
  bool wasPrevQuantifier = false;
  // The whole pattern is capture group 0. It is started without pushGroup, so a null savedState
  // marks the outermost level; the checks for stray and missing parentheses depend on that.
  startGroup(arena->NewMN(Capture, currentOptions, 0, -1));

  while (charsRight() > 0) {
    // Remembered only to choose the error message: the second "*" of "a**" is a nested repetition,
    // while the "*" of "*a" has nothing to repeat.
    wasPrevQuantifier = isQuant;
    isQuant = false;
    scanBlank();

    int start = pos;
    bool x = useOption(IgnorePatternWhitespace);
    // A "{" that does not begin a well-formed repeat count stays in the run as text, as in "a{b".
    // In x mode blanks and "#" end the run too.
    while (charsRight() > 0 && (!(x ? IsStopperX(rightChar()) : IsSpecial(rightChar())) ||
                                (rightChar() == '{' && !isTrueQuantifier()))) {
      moveRight();
    }
    int end = pos;
    scanBlank();

    enum { kEnd, kOrdinary, kSpecialChar } kind;
    int32_t ch = 0;
    if (charsRight() == 0) {
      kind = kEnd;
    } else if (IsSpecial(rightChar())) {
      kind = kSpecialChar;
      ch = rightChar();
      isQuant = IsQuantifierChar(ch);
      moveRight();
    } else {
      kind = kOrdinary;
    }

    if (start < end) {
      // A quantifier applies to one character only, so the last one is split off. In "abc*" the
      // run is 3 long, count is 2, "ab" is attached and "c" is left pending for the "*".
      int count = end - start - (isQuant ? 1 : 0);
      wasPrevQuantifier = false;
      if (count > 0) addToConcatenate(start, count);
      if (isQuant) pendingUnit = unitOne(runes[end - 1]);
    }

    if (kind == kEnd) break;
    if (kind == kOrdinary) continue;

    bool quantify = false;
    switch (ch) {
      case '[': {
        auto set = scanCharSet(useOption(IgnoreCase), false);
        pendingUnit = nodeWithCaseConversion(arena->NewSet(Set, currentOptions, std::move(*set)));
        quantify = true;
        break;
      }
      case '(': {
        // "(?P=name)" looks like a group but is a reference, so it must be caught before options
        // are pushed and a group is opened.
        if (useOption(RE2) && charsRight() >= 3 && rightChar() == '?' && rightChar(1) == 'P' && rightChar(2) == '=') {
          pendingUnit = scanNamedBackrefRE2();
          quantify = true;
          break;
        }
        // Saved first, because scanGroupOpen may change the current options for the new group.
        pushOptions();
        RegexNode* group = scanGroupOpen();
        // No group means inline options such as "(?i)". The saved copy is dropped without being
        // restored, so the change lasts until the enclosing group closes.
        if (!group) {
          popKeepOptions();
        } else {
          // The order matters: pushGroup links up the three open nodes, which startGroup then
          // replaces.
          pushGroup();
          startGroup(group);
        }
        continue;
      }
      case '|':
        addAlternate();
        continue;
      // addGroup makes the closed group the pending unit, then popGroup brings back the outer one.
      // If the closed group was the test of a conditional, popGroup has already attached it and
      // nothing is pending, so no quantifier can apply to it.
      case ')':
        if (!savedState) fail(errors::UnexpectedParen);
        addGroup();
        popGroup();
        popOptions();
        if (!pendingUnit) continue;
        quantify = true;
        break;
      case '\\': {
        // Looked up before scanBackslash moves past the letter. A quoted run can hold many
        // characters, of which only the last may be quantified.
        bool quoted = !useOption(ECMAScript) && charsRight() > 0 && rightChar() == 'Q';
        RegexNode* node = scanBackslash(false);
        if (quoted) {
          addQuotedUnit(node);
        } else {
          pendingUnit = node;
        }
        quantify = true;
        break;
      }
      case '^':
        pendingUnit = arena->New(useOption(Multiline) ? Bol : Beginning, currentOptions);
        quantify = true;
        break;
      case '$':
        // Multiline is tested first, so it wins even when ECMAScript or RE2 is also set.
        pendingUnit = arena->New(useOption(Multiline)                   ? Eol
                                 : useOption(ECMAScript) || useOption(RE2) ? End
                                                                           : EndZ,
                                 currentOptions);
        quantify = true;
        break;
      case '.':
        if (useOption(Singleline)) {
          pendingUnit = arena->NewSet(Set, currentOptions, AnyClass());
        } else if (useOption(ECMAScript)) {
          pendingUnit = arena->NewSet(Set, currentOptions, ECMAAnyClass());
        } else {
          pendingUnit = arena->NewCh(Notone, currentOptions, '\n');
        }
        pendingUnit = nodeWithCaseConversion(pendingUnit);
        quantify = true;
        break;
      case '{':
      case '*':
      case '+':
      case '?':
        // If a run came before the quantifier, its last character is already pending. The
        // quantifier is then put back so that the shared code below reads it.
        if (!pendingUnit) fail(wasPrevQuantifier ? errors::NestedQuantify : errors::QuantifyAfterNothing);
        moveLeft();
        quantify = true;
        break;
      default:
        fail("internal error: unexpected special character");
    }
    if (!quantify) continue;

    // A quantifier may follow the pending unit.
    scanBlank();
    // The assignment carries over to the next round, where it tells a second quantifier from one
    // with nothing before it.
    if (charsRight() == 0 || !(isQuant = isTrueQuantifier())) {
      addConcatenate();
      continue;
    }
    ch = rightCharMoveRight();
    int64_t min = 0, max = 0;
    switch (ch) {
      case '*':
        min = 0;
        max = kInfinite;
        break;
      case '+':
        min = 1;
        max = kInfinite;
        break;
      case '?':
        min = 0;
        max = 1;
        break;
      default:  // '{'
        // "{2}" gives 2 and 2, "{2,}" gives 2 and no upper limit, "{2,5}" gives 2 and 5.
        min = scanDecimal();
        max = min;
        if (charsRight() > 0 && rightChar() == ',') {
          moveRight();
          max = charsRight() == 0 || rightChar() == '}' ? kInfinite : scanDecimal();
        }
        if (charsRight() == 0 || rightChar() != '}') fail(errors::QuantifyAfterNothing);
        moveRight();
        break;
    }
    // Comments, and blanks in x mode, may stand between a quantifier and the "?" or "+" that
    // modifies it.
    scanBlank();
    bool lazy = false, possessive = false;
    if (charsRight() > 0 && rightChar() == '?') {
      moveRight();
      lazy = true;
    } else if (charsRight() > 0 && rightChar() == '+' && !useOption(ECMAScript)) {
      moveRight();
      possessive = true;
    }
    if (min > max) fail(errors::InvalidRepeatSize);
    addConcatenate3(lazy, min, max, possessive);
  }

  // A saved state at the end of the pattern means that some group was never closed.
  if (savedState) fail(errors::MissingParen);
  // Closes group 0, which addGroup leaves in pendingUnit as the root.
  addGroup();
  RegexNode* root = pendingUnit;
  root->finalOptimize();
  return root;
}

// Looks ahead without moving. "{2}", "{2,}" and "{2,5}" count as quantifiers; "{,5}", "{a}" and an
// unclosed "{2" do not and are read as text.
bool Parser::isTrueQuantifier() const {
  if (charsRight() == 0) return false;
  int32_t ch = rightChar();
  if (ch != '{') return IsQuantifierChar(ch);
  int i = pos + 1;
  int n = int(runes.size());
  int digits = 0;
  while (i < n && runes[i] >= '0' && runes[i] <= '9') {
    i++;
    digits++;
  }
  if (digits == 0 || i >= n) return false;
  if (runes[i] == '}') return true;
  if (runes[i] != ',') return false;
  i++;
  while (i < n && runes[i] >= '0' && runes[i] <= '9') i++;
  return i < n && runes[i] == '}';
}

// Returns 0 when no digit follows, so callers look for a digit first.
int Parser::scanDecimal() {
  int64_t value = 0;
  while (charsRight() > 0 && rightChar() >= '0' && rightChar() <= '9') {
    int d = rightChar() - '0';
    moveRight();
    value = value * 10 + d;
    // Checked after every digit, so the value is at most 2147483647 before it is multiplied by 10
    // and the 64-bit sum cannot overflow.
    if (value > 2147483647) fail(errors::CaptureGroupOutOfRange);
  }
  return int(value);
}

// "(?#...)" comments are skipped in every mode, blanks and "#" comments only in x mode. The loop
// is needed because these may follow one another in any order.
void Parser::scanBlank() {
  auto skipComment = [&] {
    while (charsRight() > 0 && rightChar() != ')') moveRight();
    // A comment ends at the first ")"; there is no escape or nesting inside it.
    if (charsRight() == 0) fail(errors::UnterminatedComment);
    moveRight();
  };
  auto atComment = [&] { return charsRight() >= 3 && rightChar() == '(' && rightChar(1) == '?' && rightChar(2) == '#'; };
  if (useOption(IgnorePatternWhitespace)) {
    for (;;) {
      while (charsRight() > 0 && IsBlank(rightChar())) moveRight();
      if (charsRight() == 0) break;
      // Stops at the newline, which the next round skips as a blank.
      if (rightChar() == '#') {
        while (charsRight() > 0 && rightChar() != '\n') moveRight();
      } else if (atComment()) {
        skipComment();
      } else {
        break;
      }
    }
  } else {
    while (atComment()) skipComment();
  }
}

// Changes currentOptions in place and stops in front of the first character that is not an option,
// leaving the caller to judge it. A sign holds until the next one: "i-ms" sets i and clears both m
// and s.
void Parser::scanOptions() {
  bool off = false;
  while (charsRight() > 0) {
    int32_t ch = rightChar();
    if (ch == '-') {
      off = true;
    } else if (ch == '+') {
      off = false;
    } else {
      RegexOptions bit = 0;
      // Setting bit 0x20 folds upper case to lower, so "I" works like "i". Characters beyond ASCII
      // become 0 and end the options.
      switch (ch < 128 ? (ch | 0x20) : 0) {
        case 'i': bit = IgnoreCase; break;
        case 'm': bit = Multiline; break;
        case 'n': bit = ExplicitCapture; break;
        case 's': bit = Singleline; break;
        case 'x': bit = IgnorePatternWhitespace; break;
        case 'u': bit = Unicode; break;
        default: return;  // "r", "e" and anything else end the options
      }
      if (off) {
        currentOptions &= ~bit;
      } else {
        currentOptions |= bit;
      }
    }
    moveRight();
  }
}

// Called with the position just after the "(". Returns the node to open, or null when the
// parentheses only changed options. Changes made here to currentOptions hold inside the group,
// since the caller saved the old ones.
RegexNode* Parser::scanGroupOpen() {
  // "(?)" is taken as a plain group too, so its "?" is then rejected as a quantifier with nothing
  // to repeat.
  if (charsRight() == 0 || rightChar() != '?' || (charsRight() > 1 && rightChar(1) == ')')) {
    // The flag is set for the test of a conditional and serves for one parenthesis only. The
    // pre-scan skips the same groups, which keeps the two numberings equal.
    if (useOption(ExplicitCapture) || nextParenNoCapture) {
      nextParenNoCapture = false;
      return arena->New(Group, currentOptions);
    }
    return arena->NewMN(Capture, currentOptions, consumeAutocap(), -1);
  }
  int start = pos;  // the "?"
  moveRight();
  auto unrecognized = [&]() { failUnrecognized(start); };
  const char* badName = useOption(ECMAScript) ? errors::InvalidGroupNameECMA : errors::InvalidGroupName;
  if (charsRight() == 0) unrecognized();

  NodeType nt = Group;
  int32_t ch = rightCharMoveRight();
  int32_t close = '>';
  switch (ch) {
    case ':':
      nt = Group;
      break;
    case '=':
    case '!':
      // Lookahead reads forward even inside a right-to-left group; the lookbehind below sets the
      // bit instead.
      currentOptions &= ~RightToLeft;
      nt = ch == '=' ? PosLook : NegLook;
      break;
    case '>':
      nt = Atomic;
      break;
    case '\'':
    case '<': {
      if (ch == '\'') close = '\'';
      if (charsRight() == 0) unrecognized();
      int32_t next = rightChar();
      if (next == '=' || next == '!') {
        moveRight();
        if (close == '\'') unrecognized();
        currentOptions |= RightToLeft;
        nt = next == '=' ? PosLook : NegLook;
        break;
      }
      // -1 stands for no group. If both numbers are still -1 after the name part, the construct is
      // rejected as unrecognized; "(?<-a>" is accepted with only the second one set.
      int number = -1, second = -1;
      bool balancingOnly = false;
      if (next >= '0' && next <= '9' && !useOption(ECMAScript)) {
        int numStart = pos;
        number = scanDecimal();
        if (keepOrder) {
          // Under keep-order numbering a numbered group is recorded under its decimal
          // text, as a name: it captures into the group of that name.
          std::string asName = text(numStart, pos);
          number = isCaptureName(asName) ? captureSlotFromName(asName) : -1;
        } else if (!isCaptureSlot(number)) {
          number = -1;
        }
        if (charsRight() > 0 && rightChar() != close && rightChar() != '-') fail(badName);
        // Group 0 is the whole match, so "0", "00" and the like cannot be given to a group.
        if (text(numStart, pos).find_first_not_of('0') == std::string::npos) fail(errors::CapNumNotZero);
      } else if (isGroupNameStartChar(next)) {
        std::string name = scanCapname();
        number = isCaptureName(name) ? captureSlotFromName(name) : -1;
        if (charsRight() > 0 && rightChar() != close && rightChar() != '-') fail(badName);
      } else if (next == '-') {
        balancingOnly = true;
      } else {
        fail(badName);
      }
      // The part after "-" must name a group that exists. It may open later in the pattern,
      // because the pre-scan has already recorded it.
      if (!useOption(ECMAScript) && (number != -1 || balancingOnly) && charsRight() > 0 && rightChar() == '-') {
        moveRight();
        if (charsRight() == 0) fail(errors::InvalidGroupName);
        int32_t c = rightChar();
        if (c >= '0' && c <= '9') {
          second = scanDecimal();
          if (!isCaptureSlot(second)) fail(errors::UndefinedBackRef, {int64_t(second)});
          if (charsRight() > 0 && rightChar() != close) fail(errors::InvalidGroupName);
        } else if (IsWordChar(c)) {
          std::string name = scanCapname();
          if (!isCaptureName(name)) fail(errors::UndefinedNameRef, {name});
          second = captureSlotFromName(name);
          if (charsRight() > 0 && rightChar() != close) fail(errors::InvalidGroupName);
        } else {
          fail(errors::InvalidGroupName);
        }
      }
      if ((number != -1 || second != -1) && charsRight() > 0 && rightCharMoveRight() == close) {
        // Keeps the automatic counter in step when this group took its number from it in the
        // pre-scan.
        consumeCaptureSlot(number);
        return arena->NewMN(Capture, currentOptions, number, second);
      }
      failUnrecognized(start);
    }
    case '(': {
      int testStart = pos;  // after the inner "("
      if (charsRight() > 0) {
        int32_t c = rightChar();
        if (c >= '0' && c <= '9') {
          // A test that begins with a digit is taken as a group number and nothing else: an
          // undefined group or a missing ")" is an error.
          int number = scanDecimal();
          if (charsRight() > 0 && rightCharMoveRight() == ')') {
            if (isCaptureSlot(number)) return arena->NewM(BackRefCond, currentOptions, number);
            fail(errors::UndefinedReference, {int64_t(number)});
          }
          fail(errors::MalformedReference, {int64_t(number)});
        }
        if (IsWordChar(c)) {
          // A word that is not the name of a group is not an error: the test is then read as an
          // expression, so "(?(abc)x|y)" without a group "abc" tries to match abc.
          std::string name = scanCapname();
          if (isCaptureName(name) && charsRight() > 0 && rightCharMoveRight() == ')')
            return arena->NewM(BackRefCond, currentOptions, captureSlotFromName(name));
        }
      }
      nt = ExprCond;
      // Goes back to the inner "(", so that the main loop reads the test as an ordinary group.
      // popGroup later makes that group the first child of the conditional.
      pos = testStart - 1;
      nextParenNoCapture = true;
      if (charsRight() >= 3 && rightChar(1) == '?') {
        int32_t c2 = rightChar(2);
        if (c2 == '#') fail(errors::AlternationCantHaveComment);
        if (c2 == '\'') fail(errors::AlternationCantCapture);
        if (charsRight() >= 4 && c2 == '<' && rightChar(3) != '!' && rightChar(3) != '=')
          fail(errors::AlternationCantCapture);
      }
      break;
    }
    case 'P': {
      if (!useOption(RE2)) unrecognized();
      if (charsRight() < 3 || rightChar() != '<') unrecognized();
      moveRight();
      if (!isGroupNameStartChar(rightChar())) fail(errors::InvalidGroupName);
      std::string name = scanCapname();
      if (charsRight() > 0 && rightChar() != '>') fail(errors::InvalidGroupName);
      if (!isCaptureName(name) || charsRight() == 0) unrecognized();
      moveRight();
      int number = captureSlotFromName(name);
      consumeCaptureSlot(number);
      return arena->NewMN(Capture, currentOptions, number, -1);
    }
    default: {
      moveLeft();
      nt = Group;
      // Directly inside an expression conditional no options are read, so "(?i)" there is
      // unrecognized. Otherwise it would yield no group to serve as the test.
      if (openGroup->T != ExprCond) scanOptions();
      if (charsRight() == 0) unrecognized();
      int32_t c = rightCharMoveRight();
      if (c == ')') return nullptr;
      if (c != ':') unrecognized();
      break;
    }
  }
  return arena->New(nt, currentOptions);
}

// Attaches a run as one Multi node when letter case cannot matter, else as one node for each
// character, so that each can be converted by itself. IgnoreCase is cleared on the Multi because
// none of its characters has a case variant.
void Parser::addToConcatenate(int start, int count) {
  if (count == 1) {
    openConcatenation->addChild(unitOne(runes[start]));
    return;
  }
  bool fold = false;
  if (useOption(IgnoreCase)) {
    for (int i = start; i < start + count && !fold; i++) fold = participatesInCaseConversion(runes[i]);
  }
  if (!fold) {
    std::vector<int32_t> str(runes.begin() + start, runes.begin() + start + count);
    openConcatenation->addChild(arena->NewStr(Multi, currentOptions & ~IgnoreCase, std::move(str)));
    return;
  }
  for (int i = start; i < start + count; i++) openConcatenation->addChild(unitOne(runes[i]));
}

// Only the last quoted character stays pending, so "\Qabc\E*" repeats just the "c".
void Parser::addQuotedUnit(RegexNode* node) {
  if (node->Str.empty()) {
    // An empty quote is transparent to a quantifier: in "a\Q\E*" the "*" repeats the "a".
    restoreLastUnit();
    return;
  }
  for (std::size_t i = 0; i + 1 < node->Str.size(); i++) openConcatenation->addChild(unitOne(node->Str[i]));
  pendingUnit = unitOne(node->Str.back());
}

// Takes the last attached unit back to make it pending again. A Multi "abc" is split into "ab",
// which goes back in, and "c". With nothing attached yet, an Empty node gives the quantifier
// something to act on.
void Parser::restoreLastUnit() {
  auto& children = openConcatenation->Children;
  if (children.empty()) {
    pendingUnit = arena->New(Empty, currentOptions);
    return;
  }
  RegexNode* last = children.back();
  children.pop_back();
  if (last->T == Multi && last->Str.size() >= 2) {
    int32_t tail = last->Str.back();
    std::vector<int32_t> head(last->Str.begin(), last->Str.end() - 1);
    openConcatenation->addChild(arena->NewStr(Multi, last->Options, std::move(head)));
    pendingUnit = unitOne(tail);
  } else {
    pendingUnit = last;
  }
}

void Parser::addConcatenate() {
  if (pendingUnit) openConcatenation->addChild(pendingUnit);
  pendingUnit = nullptr;
}

// A possessive quantifier is built as an atomic group around the loop, so "a++" has the same tree
// shape as "(?>a+)". The caller makes sure that a unit is pending.
void Parser::addConcatenate3(bool lazy, int64_t min, int64_t max, bool possessive) {
  RegexNode* node = pendingUnit->makeQuantifier(lazy, min, max);
  if (possessive) {
    RegexNode* atomic = arena->New(Atomic, currentOptions);
    atomic->addChild(node);
    node = atomic;
  }
  openConcatenation->addChild(node);
  pendingUnit = nullptr;
}

// Children are collected in reading order, so a right-to-left branch is turned round once, when it
// closes. The options used are those the branch was created with, not the current ones.
RegexNode* Parser::reverseLeft(RegexNode* concatenation) {
  if ((concatenation->Options & RightToLeft) && !concatenation->Children.empty())
    std::reverse(concatenation->Children.begin(), concatenation->Children.end());
  return concatenation;
}

void Parser::addAlternate() {
  // A conditional holds its branches directly as children and its alternation node stays unused;
  // other groups collect theirs in the alternation.
  if (openGroup->T == BackRefCond || openGroup->T == ExprCond) {
    openGroup->addChild(reverseLeft(openConcatenation));
  } else {
    openAlternation->addChild(reverseLeft(openConcatenation));
  }
  openConcatenation = arena->New(Concatenate, currentOptions);
}

void Parser::addGroup() {
  if (openGroup->T == BackRefCond || openGroup->T == ExprCond) {
    openGroup->addChild(reverseLeft(openConcatenation));
    // The limit is two branches, plus the test when that is a child too. "(?(1)a|b|c)" has 3
    // children against a limit of 2 and fails.
    std::size_t limit = openGroup->T == BackRefCond ? 2 : 3;
    if (openGroup->Children.size() > limit) fail(errors::TooManyAlternates);
  } else {
    openAlternation->addChild(reverseLeft(openConcatenation));
    openGroup->addChild(openAlternation);
  }
  pendingUnit = openGroup;
}

// Uses the Parent fields as the stack: savedState leads to the concatenation, then the
// alternation, then the group, whose Parent is the previous savedState. 1000 open groups are
// accepted and the next one fails.
void Parser::pushGroup() {
  if (++groupDepth > kMaxNestingDepth) fail(errors::NestsTooDeeply);
  openGroup->Parent = savedState;
  openAlternation->Parent = openGroup;
  openConcatenation->Parent = openAlternation;
  savedState = openConcatenation;
}

// Follows the links of pushGroup back. Needs a non-null savedState and must come after addGroup,
// since the closed group is expected in pendingUnit.
void Parser::popGroup() {
  groupDepth--;
  openConcatenation = savedState;
  openAlternation = openConcatenation->Parent;
  openGroup = openAlternation->Parent;
  savedState = openGroup->Parent;
  // A conditional without children has just had its test closed, so that group becomes its first
  // child and nothing stays pending.
  if (openGroup->T == ExprCond && openGroup->Children.empty()) {
    openGroup->addChild(pendingUnit);
    pendingUnit = nullptr;
  }
}

// Overwrites the three open nodes without saving them, so a nested group needs pushGroup first.
void Parser::startGroup(RegexNode* group) {
  openGroup = group;
  openAlternation = arena->New(Alternate, currentOptions);
  openConcatenation = arena->New(Concatenate, currentOptions);
}

}  // namespace internal
}  // namespace zuv::matchwork::syntax
