// Bracketed character classes: members, ranges, shorthands, properties, POSIX names and
// subtraction.
#include "base/text.h"
#include "matchwork/syntax/parser_internal.h"

namespace zuv::matchwork::syntax::internal {

// Starts with pos just past the '[' and leaves it just past the ']' that ends the class. With
// scanOnly the optional stays empty, so code that touches cc first tests scanOnly.
std::optional<CharSet> Parser::scanCharSet(bool ignoreCase, bool scanOnly, int depth) {
  // A subtraction is read by a recursive call with depth + 1, so this limit also bounds the C++
  // stack used by input such as "[a-[a-[a-".
  if (depth > kMaxNestingDepth) fail(errors::NestsTooDeeply);
  std::optional<CharSet> cc;
  if (!scanOnly) {
    cc.emplace();
    cc->beginBuild();
  }
  bool ecma = useOption(ECMAScript);
  bool re2 = useOption(RE2);
  int32_t ch = 0, rangeStart = 0;
  bool inRange = false, firstChar = true, closed = false;
  std::vector<int32_t> quoted;
  std::size_t quotedNext = 0;

  if (charsRight() > 0 && rightChar() == '^') {
    moveRight();
    if (!scanOnly) cc->negate = true;
  }

  // When a shorthand such as \d arrives where a range end is due, most dialects fail. Under
  // ECMAScript rules the range is undone: "[a-\d]" becomes 'a', '-' and the digits. The flag is
  // cleared so the next character starts afresh.
  auto shorthand = [&](int32_t letter, auto add) {
    if (!scanOnly) {
      if (inRange) {
        if (!ecma) fail(errors::BadClassInRange, {std::string(1, char(letter))});
        cc->addChar(rangeStart);
        cc->addChar('-');
      }
      add();
    }
    inRange = false;
  };

  while (charsRight() > 0 || quotedNext < quoted.size()) {
    bool escaped = false;
    // Characters from \Q...\E are served before more pattern text and skip the syntax checks
    // below. In "[\Q]\E]" the first ']' is therefore a member and the second one closes the class.
    if (quotedNext < quoted.size()) {
      ch = quoted[quotedNext++];
      escaped = true;
    } else {
      ch = rightCharMoveRight();
      if (ch == '\\' && !ecma && charsRight() > 0 && rightChar() == 'Q') {
        moveRight();
        quoted = scanQuoted();
        quotedNext = 0;
        continue;
      }
      // A ']' in first place falls through and becomes a member, also after '^', so "[]a]" holds
      // ']' and 'a'. Under ECMAScript rules it closes the class at once and "[]" is empty.
      if (ch == ']') {
        if (!firstChar || ecma) {
          closed = true;
          break;
        }
      } else if (ch == '\\' && charsRight() > 0) {
        ch = rightCharMoveRight();
        bool handled = true;
        switch (ch) {
          case 'd':
          case 'D':
            shorthand(ch, [&] { cc->addDigit(ecma || re2, ch == 'D'); });
            break;
          case 's':
          case 'S':
            shorthand(ch, [&] { cc->addSpace(ecma, re2, ch == 'S'); });
            break;
          case 'w':
          case 'W':
            shorthand(ch, [&] { cc->addWord(ecma || re2, ch == 'W'); });
            break;
          case 'p':
          case 'P':
            if (!ecma || useOption(Unicode) || ch == 'P') {
              std::string name = parseProperty();
              if (!scanOnly) {
                if (inRange) fail(errors::ShorthandInRange, {std::string(1, char(ch))});
                check(cc->addCategory(name, ch == 'P', ignoreCase));
              }
            } else {
              // Under ECMAScript rules without "u", \p is the letter p.
              handled = false;
              escaped = true;
            }
            break;
          case '-':
            handled = false;
            escaped = true;
            break;
          default:
            // scanCharEscape expects to read the escape letter itself, so step back onto it. Its
            // result then goes through the range logic below, which lets "[\x41-\x5A]" run from A
            // to Z.
            moveLeft();
            ch = scanCharEscape();
            handled = false;
            escaped = true;
            break;
        }
        if (handled) {
          firstChar = false;
          continue;
        }
      } else if (ch == '[' && charsRight() > 0 && rightChar() == ':' && !inRange) {
        // If the text after "[:" turns out not to end in ":]", pos returns here and '[' is an
        // ordinary member. Outside RE2 a well-formed name is consumed and just the '[' is kept, so
        // "[[:alpha:]]" holds a single character.
        int saved = pos;
        moveRight();
        bool negated = false;
        if (charsRight() >= 2 && rightChar() == '^') {
          moveRight();
          negated = true;
        }
        std::string name = scanWord();
        if (re2 && !scanOnly && !cc->addNamedASCII(name, negated)) fail(errors::BadClassInCharRange);
        if (charsRight() < 2 || rightCharMoveRight() != ':' || rightCharMoveRight() != ']') {
          pos = saved;
        } else if (re2) {
          firstChar = false;
          continue;
        }
      }
    }

    if (inRange) {
      inRange = false;
      if (!scanOnly) {
        if (ch == '[' && !escaped && !firstChar) {
          // "[a-[" : the range start is a member and a subtraction follows.
          cc->addChar(rangeStart);
          auto sub = scanCharSet(ignoreCase, false, depth + 1);
          cc->sub = std::make_unique<CharSet>(std::move(*sub));
          if (charsRight() > 0 && rightChar() != ']') fail(errors::SubtractionMustBeLast);
        } else {
          if (rangeStart > ch) fail(errors::ReversedCharRange, {char32_t(rangeStart), char32_t(ch)});
          cc->addRange(rangeStart, ch);
        }
      }
    } else if (charsRight() >= 2 && rightChar() == '-' && rightChar(1) != ']') {
      // Remember the start and skip the hyphen; the next character read supplies the end. A hyphen
      // right before ']' does not reach this branch, so "[a-]" holds 'a' and '-'.
      rangeStart = ch;
      inRange = true;
      moveRight();
    } else if (charsRight() >= 1 && ch == '-' && !escaped && rightChar() == '[' && !firstChar) {
      // Step over the '[' so the nested call starts inside the inner class. It consumes the inner
      // ']', so in "[a-z-[aeiou]]" the next character must be the outer ']'.
      moveRight();
      auto sub = scanCharSet(ignoreCase, scanOnly, depth + 1);
      if (!scanOnly) {
        cc->sub = std::make_unique<CharSet>(std::move(*sub));
        if (charsRight() > 0 && rightChar() != ']') fail(errors::SubtractionMustBeLast);
      }
    } else if (!scanOnly) {
      cc->addChar(ch);
    }
    firstChar = false;
  }

  if (!closed) fail(errors::UnterminatedBracket);
  if (!scanOnly) cc->endBuild();
  if (!scanOnly && ignoreCase) cc->addLowercase();
  return cc;
}

}  // namespace zuv::matchwork::syntax::internal
