// Everything after a backslash: shorthand classes, properties, anchors, backreferences,
// character escapes, \Q...\E, \R and \X.
#include "base/text.h"
#include "matchwork/syntax/parser_internal.h"

namespace zuv::matchwork::syntax::internal {
namespace {

// Gives -1 for anything that is not a hexadecimal digit; callers must test for that before using
// the value.
int HexValue(int32_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// Expects pos on the character after the backslash. Cases that hand over to scanBasicBackslash
// must do so before moving pos, because that method reads the same character again.
RegexNode* Parser::scanBackslash(bool scanOnly) {
  if (charsRight() == 0) fail(errors::IllegalEndEscape);
  bool ecma = useOption(ECMAScript);
  bool re2 = useOption(RE2);
  int32_t ch = rightChar();
  switch (ch) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S': {
      moveRight();
      CharSet set;
      // Uppercase letters sort before lowercase ones in ASCII, so 'D' (0x44) is below 'a' (0x61)
      // and means the negated class. Setting bit 0x20 below turns 0x44 into 0x64, 'd', so one case
      // serves both letters.
      bool neg = ch < 'a';
      switch (ch | 0x20) {
        case 'd':
          set = ecma || re2 ? (neg ? NotECMADigitClass() : ECMADigitClass()) : (neg ? NotDigitClass() : DigitClass());
          break;
        case 'w':
          set = ecma || re2 ? (neg ? NotECMAWordClass() : ECMAWordClass()) : (neg ? NotWordClass() : WordClass());
          break;
        default:
          set = ecma  ? (neg ? NotECMASpaceClass() : ECMASpaceClass())
                : re2 ? (neg ? NotRE2SpaceClass() : RE2SpaceClass())
                      : (neg ? NotSpaceClass() : SpaceClass());
          break;
      }
      return nodeWithCaseConversion(arena->NewSet(Set, currentOptions, std::move(set)));
    }
    case 'p':
    case 'P': {
      // Without the Unicode option ECMAScript has no property escapes, so "\p" ends up as the
      // plain letter p.
      if (ecma && !useOption(Unicode)) return scanBasicBackslash(scanOnly);
      moveRight();
      std::string name = parseProperty();
      CharSet set;
      check(set.addCategory(name, ch == 'P', useOption(IgnoreCase)));
      if (useOption(IgnoreCase)) set.addLowercase();
      return nodeWithCaseConversion(arena->NewSet(Set, currentOptions, std::move(set)));
    }
    case 'A':
      moveRight();
      return arena->New(Beginning, currentOptions);
    case 'G':
      moveRight();
      return arena->New(Start, currentOptions);
    case 'Z':
      moveRight();
      return arena->New(EndZ, currentOptions);
    case 'z':
      moveRight();
      return arena->New(End, currentOptions);
    case 'b':
      moveRight();
      return arena->New(ecma ? ECMABoundary : Boundary, currentOptions);
    case 'B':
      moveRight();
      return arena->New(ecma ? NonECMABoundary : Nonboundary, currentOptions);
    case 'X':
      if (ecma || re2) return scanBasicBackslash(scanOnly);
      moveRight();
      return scanOnly ? nullptr : arena->New(Grapheme, currentOptions);
    case 'R':
      if (ecma || re2) return scanBasicBackslash(scanOnly);
      moveRight();
      return scanOnly ? nullptr : newUnicodeNewlineNode(currentOptions);
    case 'Q': {
      if (ecma) return scanBasicBackslash(scanOnly);
      moveRight();
      // The quoted text is consumed even when scanOnly is set; otherwise a '(' inside it would be
      // left at pos and look like the start of a group.
      std::vector<int32_t> text = scanQuoted();
      return scanOnly ? nullptr : arena->NewStr(Multi, currentOptions & ~IgnoreCase, std::move(text));
    }
    default:
      return scanBasicBackslash(scanOnly);
  }
}

// Tries the reference forms \k<name>, \k'name', \<name>, \'name' and \1 first. If the text does
// not complete one, pos goes back to escapeStart, since digits or a name may already be consumed,
// and the escape is read as a single character.
RegexNode* Parser::scanBasicBackslash(bool scanOnly) {
  if (charsRight() == 0) fail(errors::IllegalEndEscape);
  bool ecma = useOption(ECMAScript);
  int escapeStart = pos;
  bool angled = false, kForm = false;
  int32_t close = '>';
  int32_t ch = rightChar();

  // Under ECMAScript rules \k is a reference only with the Unicode option or when the pattern has
  // group names; otherwise it falls through and becomes the letter k.
  if (ch == 'k' && (!ecma || useOption(Unicode) || (groupNames && !groupNames->empty()))) {
    if (charsRight() >= 2) {
      moveRight();
      ch = rightCharMoveRight();
      if (ch == '<' || (!ecma && ch == '\'')) {
        angled = true;
        close = ch == '\'' ? '\'' : '>';
      }
    }
    if (!angled || charsRight() == 0) fail(errors::MalformedNameRef);
    ch = rightChar();
    kForm = true;
  } else if (!ecma && (ch == '<' || ch == '\'') && charsRight() > 1) {
    angled = true;
    close = ch == '\'' ? '\'' : '>';
    moveRight();
    ch = rightChar();
  }

  if (angled && ch >= '0' && ch <= '9') {
    int number = scanDecimal();
    if (charsRight() > 0 && rightCharMoveRight() == close) {
      if (isCaptureSlot(number)) return scanOnly ? nullptr : arena->NewM(Ref, currentOptions, number);
      fail(errors::UndefinedBackRef, {int64_t(number)});
    }
  } else if (!angled && ch >= '1' && ch <= '9') {
    int number = scanDecimal();
    // Return before the slot lookup, because the group may open later in the pattern, as in
    // "\1(a)".
    if (scanOnly) return nullptr;
    if (isCaptureSlot(number)) return arena->NewM(Ref, currentOptions, number);
    // A single digit without a group is an error outside ECMAScript. Larger numbers fall through
    // to octal: "\12" with no group 12 gives 1 * 8 + 2 = 10, a newline.
    if (number <= 9 && !ecma) fail(errors::UndefinedBackRef, {int64_t(number)});
  } else if (angled) {
    std::string name = scanCapname();
    if (!name.empty() && charsRight() > 0 && rightCharMoveRight() == close) {
      if (scanOnly) return nullptr;
      if (isCaptureName(name)) return arena->NewM(Ref, currentOptions, captureSlotFromName(name));
      fail(errors::UndefinedNameRef, {name});
    } else if (kForm) {
      // After \k a broken name is an error, whereas a bare \< may still be an escaped '<': "\<1a"
      // matches the text "<1a".
      fail(errors::MalformedNameRef);
    }
  }

  // Not a backreference: a character escape.
  pos = escapeStart;
  int32_t r = scanCharEscape();
  if (scanOnly) return nullptr;
  // Lowercase before building the unit, so "\x41" and "\x61" yield the same node when case is
  // ignored.
  if (useOption(IgnoreCase)) r = SimpleLower(r);
  return unitOne(r);
}

// Reads one escape starting at the character after the backslash and returns its code point. It
// serves escapes both inside and outside brackets.
int32_t Parser::scanCharEscape() {
  bool ecma = useOption(ECMAScript);
  int32_t ch = rightCharMoveRight();
  if (ch >= '0' && ch <= '7') {
    // scanOctal counts the first digit among its three, so give that digit back.
    moveLeft();
    return scanOctal();
  }
  // Under ECMAScript rules an invalid \c, \x or \u is the letter itself.
  auto orLetter = [&](auto read) -> int32_t {
    if (!ecma) return read();
    int after = pos;
    try {
      return read();
    } catch (const ParseFailure&) {
      pos = after;
      return ch;
    }
  };
  switch (ch) {
    case 'x':
      if (charsRight() > 0 && rightChar() == '{') {
        // The brace is left unread, so it can act as a quantifier: "\x{65}" is the letter x
        // repeated 65 times.
        if (ecma) return 'x';
        moveRight();
        return scanHexUntilBrace();
      }
      return orLetter([&] { return scanHex(2); });
    case 'u':
      if (ecma && useOption(Unicode) && charsRight() > 0 && rightChar() == '{') {
        moveRight();
        return scanHexUntilBrace();
      }
      return orLetter([&] { return scanHex(4); });
    case 'a':
      return 7;
    // Reached from character classes, as in "[\b]"; outside a class scanBackslash has already
    // taken \b as a word boundary.
    case 'b':
      return 8;
    case 'e':
      return 27;
    case 'f':
      return 12;
    case 'n':
      return 10;
    case 'r':
      return 13;
    case 't':
      return 9;
    case 'v':
      return 11;
    case 'c':
      return orLetter([&] { return scanControl(); });
    default: {
      // Unknown word characters are rejected outside ECMAScript and RE2, while punctuation stands
      // for itself, so "\q" fails and "\%" is a percent sign.
      if (!ecma && !useOption(RE2) && IsWordChar(ch)) {
        std::string s;
        base::AppendRune(s, ch);
        fail(errors::UnrecognizedEscape, {s});
      }
      return ch;
    }
  }
}

// Maps '@' through '_' to 0 through 31 by subtracting 64, after raising lowercase letters. Both
// \cJ and \cj give 74 - 64 = 10, while \c1 gives a negative value and fails.
int32_t Parser::scanControl() {
  if (charsRight() == 0) fail(errors::MissingControl);
  int32_t ch = rightCharMoveRight();
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  int32_t v = ch - '@';
  if (v >= 0 && v < 32) return v;
  fail(errors::UnrecognizedControl);
}

// Needs exactly count digits. For "\x41" the value goes from 4 to 4 * 16 + 1 = 65.
int32_t Parser::scanHex(int count) {
  if (charsRight() < count) fail(errors::TooFewHex);
  int32_t value = 0;
  for (int i = 0; i < count; i++) {
    int d = HexValue(rightCharMoveRight());
    if (d < 0) fail(errors::TooFewHex);
    value = value * 16 + d;
  }
  return value;
}

// Entered with the opening brace already consumed. The flag tells "{}", which is an error, from
// "{0}", which is a valid zero.
int32_t Parser::scanHexUntilBrace() {
  int32_t value = 0;
  bool any = false;
  while (charsRight() > 0) {
    int32_t ch = rightCharMoveRight();
    if (ch == '}') {
      if (!any) fail(errors::TooFewHex);
      return value;
    }
    int d = HexValue(ch);
    if (d < 0) fail(errors::MissingBrace);
    value = value * 16 + d;
    any = true;
    // Testing after each digit keeps value within kMaxRune before the next multiplication, so a
    // long run of digits fails early and cannot overflow.
    if (value > kMaxRune) fail(errors::InvalidHex);
  }
  fail(errors::MissingBrace);
}

// Reads at most three digits and keeps the low eight bits: \777 is 511 and becomes 255, \400 is
// 256 and becomes 0.
int32_t Parser::scanOctal() {
  int count = std::min(3, charsRight());
  int32_t value = 0;
  while (count > 0 && rightChar() >= '0' && rightChar() <= '7') {
    // Under ECMAScript rules no digit is added once the value reaches 32. In "\477" the value is 4
    // * 8 + 7 = 39 after two digits, so the last 7 stays a literal.
    if (useOption(ECMAScript) && value >= 0x20) break;
    value = value * 8 + (rightChar() - '0');
    moveRight();
    count--;
  }
  return value & 0xFF;
}

// Expects pos just after the p or P and returns the canonical name, leaving negation to the
// caller. The form without braces takes one character, as in \pL, and is not accepted when
// ECMAScript and Unicode are both set.
std::string Parser::parseProperty() {
  if (charsRight() == 0) fail(errors::IncompleteSlashP);
  int32_t ch = rightChar();
  if (ch != '{' && !(useOption(ECMAScript) && useOption(Unicode))) {
    moveRight();
    std::string name;
    base::AppendRune(name, ch);
    auto canonical = canonicalUnicodeCatName(name);
    if (!canonical) fail(errors::UnknownSlashP, {name});
    return *canonical;
  }
  // The shortest braced form, such as "{L}", takes three characters.
  if (charsRight() < 3) fail(errors::IncompleteSlashP);
  if (rightCharMoveRight() != '{') fail(errors::MalformedSlashP);
  int start = pos;
  while (charsRight() > 0 && (IsWordChar(rightChar()) || rightChar() == '-' || rightChar() == '=')) moveRight();
  std::string name = text(start, pos);
  if (charsRight() == 0 || rightCharMoveRight() != '}') fail(errors::IncompleteSlashP);
  auto canonical = canonicalUnicodeCatName(name);
  if (!canonical) fail(errors::UnknownSlashP, {name});
  return *canonical;
}

// Called with pos just after \Q. It returns the text before \E and moves past the \E; without one,
// the rest of the pattern is quoted. The result is empty for "\Q\E".
std::vector<int32_t> Parser::scanQuoted() {
  int start = pos;
  int n = int(runes.size());
  for (int i = pos; i + 1 < n; i++) {
    if (runes[i] == '\\' && runes[i + 1] == 'E') {
      pos = i + 2;
      return {runes.begin() + start, runes.begin() + i};
    }
  }
  pos = n;
  return {runes.begin() + start, runes.end()};
}

// Entered on the '?' of "(?P=name)", with the parenthesis already behind pos, and consumes the
// closing one. The name must be known by now, because the lookup has no scan-only variant.
RegexNode* Parser::scanNamedBackrefRE2() {
  moveRight(3);  // "?P="
  if (charsRight() == 0) fail(errors::MalformedNameRef);
  if (!isGroupNameStartChar(rightChar())) fail(errors::InvalidGroupName);
  std::string name = scanCapname();
  if (name.empty() || charsRight() == 0 || rightCharMoveRight() != ')') fail(errors::MalformedNameRef);
  if (!isCaptureName(name)) fail(errors::UndefinedNameRef, {name});
  return arena->NewM(Ref, currentOptions, captureSlotFromName(name));
}

// Builds \R as an atomic choice between a set of single newline characters and a pair. The pair's
// first character is left out of the set, so it can match only through the pair, which also takes
// the second character if present.
RegexNode* Parser::newUnicodeNewlineNode(RegexOptions bits) {
  RegexOptions opts = bits & ~IgnoreCase;
  int32_t first = '\r', second = '\n';
  // A right-to-left match meets '\n' before '\r', so the pair is built the other way round and the
  // set then holds '\r' instead.
  if (bits & RightToLeft) std::swap(first, second);
  CharSet set;
  for (int32_t r : {0x0A, 0x0B, 0x0C, 0x85, 0x2028, 0x2029, 0x0D})
    if (r != first) set.addChar(r);
  RegexNode* alternate = arena->New(Alternate, opts);
  alternate->addChild(nodeWithCaseConversion(arena->NewSet(Set, opts, std::move(set))));
  RegexNode* pair = arena->New(Concatenate, opts);
  pair->addChild(nodeWithCaseConversion(arena->NewCh(One, opts, first)));
  pair->addChild(nodeWithCaseConversion(arena->NewCh(One, opts, second))->makeQuantifier(false, 0, 1));
  alternate->addChild(pair);
  // Without the atomic node, backtracking could give up the '\n' of a matched "\r\n" and split the
  // pair.
  RegexNode* atomic = arena->New(Atomic, opts);
  atomic->addChild(alternate);
  return atomic;
}

}  // namespace zuv::matchwork::syntax::internal
