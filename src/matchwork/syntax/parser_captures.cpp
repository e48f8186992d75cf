// Group numbering: the pre-scan that numbers every group and collects the names before
// the main scan, so references may name groups that open later.
#include <algorithm>

#include "base/text.h"
#include "matchwork/syntax/parser_internal.h"

namespace zuv::matchwork::syntax::internal {

// Walks the pattern with just enough grammar to tell real groups from parentheses in escapes,
// classes and comments. Parse failures inside those three are dropped, because the main scan reads
// the same text again. Options are tracked on the way, since they decide what captures.
void Parser::countCaptures() {
  // Group 0, the whole match, exists in every pattern.
  noteCaptureSlot(0, 0);
  nextAutoNumber = 1;
  while (charsRight() > 0) {
    int position = pos;
    int32_t ch = rightCharMoveRight();
    switch (ch) {
      case '\\':
        if (charsRight() > 0) {
          try {
            // Moves past the whole escape, so the "(" of "\(" is not counted.
            scanBackslash(true);
          } catch (const ParseFailure&) {
          }
        }
        break;
      case '#':
        if (useOption(IgnorePatternWhitespace)) {
          moveLeft();
          try {
            scanBlank();
          } catch (const ParseFailure&) {
          }
        }
        break;
      case '[':
        try {
          scanCharSet(false, true);
        } catch (const ParseFailure&) {
        }
        break;
      case ')':
        // A surplus ")" is passed over here; the main scan rejects it.
        if (!savedOptions.empty()) popOptions();
        break;
      case '(':
        if (charsRight() >= 2 && rightChar() == '?' && rightChar(1) == '#') {
          moveLeft();
          try {
            scanBlank();
          } catch (const ParseFailure&) {
          }
        } else {
          pushOptions();
          if (charsRight() > 0 && rightChar() == '?') {
            moveRight();
            if (charsRight() > 1 && (rightChar() == '<' || rightChar() == '\'')) {
              moveRight();
              int32_t c = rightChar();
              // A name starting with "0" is not recorded, and neither are "(?<=" and "(?<!", as
              // "=" and "!" cannot start a name.
              if (c != '0' && isGroupNameStartChar(c)) {
                if (c >= '1' && c <= '9' && !useOption(ECMAScript)) {
                  int numStart = pos;
                  int number = scanDecimal();
                  if (keepOrder) {
                    // Under keep-order numbering the digits are only a name: a leading "(?<5>"
                    // becomes group 1, named "5".
                    noteCaptureName(text(numStart, pos), position);
                  } else {
                    noteCaptureSlot(number, position);
                  }
                } else {
                  noteCaptureName(scanCapname(), position);
                }
              }
            } else if (useOption(RE2) && charsRight() > 2 && rightChar() == 'P' && rightChar(1) == '<') {
              moveRight(2);
              if (IsWordChar(rightChar())) noteCaptureName(scanCapname(), position);
            } else {
              scanOptions();
              if (charsRight() > 0) {
                if (rightChar() == ')') {
                  moveRight();
                  // As in the main scan, "(?n)" and the like stay in force until the enclosing
                  // group closes, here without a group of their own.
                  popKeepOptions();
                } else if (rightChar() == '(') {
                  // A conditional: its test group does not capture.
                  nextParenNoCapture = true;
                  // Skips the reset below, so the flag is still set when the next round reads the
                  // inner "(".
                  continue;
                }
              }
            }
          } else if (!useOption(ExplicitCapture) && !nextParenNoCapture) {
            noteCaptureSlot(consumeAutocap(), position);
          }
        }
        nextParenNoCapture = false;
        break;
      default:
        break;
    }
  }
  if (keepOrder) {
    assignOrderedNameSlots();
  } else {
    assignNameSlots();
  }
}

// The first position recorded for a number stays. numberTop is one above the highest number, held
// at 2147483647 where adding 1 would overflow. Groups 0, 1 and 5 give a count of 3 and a top of 6;
// a count below the top reveals gaps.
void Parser::noteCaptureSlot(int number, int position) {
  if (groupPositions.count(number)) return;
  groupPositions[number] = position;
  numberCount++;
  if (numberTop <= number) numberTop = number == 2147483647 ? number : number + 1;
}

// With keep-order the name gets its number at once. Otherwise the map holds the position for now
// and assignNameSlots replaces it with a number. A repeated name shares the existing group, except
// in ECMAScript, where it is an error.
void Parser::noteCaptureName(const std::string& name, int position) {
  if (!groupNames) groupNames.emplace();
  if (groupNames->count(name)) {
    if (useOption(ECMAScript)) fail(errors::DuplicateGroupName);
    return;
  }
  if (keepOrder) {
    int number = consumeAutocap();
    (*groupNames)[name] = number;
    noteCaptureSlot(number, position);
  } else {
    (*groupNames)[name] = position;
  }
  nameList.push_back(name);
}

// Named groups took automatic numbers in the keep-order pre-scan, so the main scan has to step
// over them. In "(?<a>x)(y)" group "a" is 1; without this step "(y)" would get 1 as well.
void Parser::consumeCaptureSlot(int number) {
  if (keepOrder && nextAutoNumber == number) nextAutoNumber++;
}

namespace {

std::vector<int> SortedNumbers(const std::map<int, int>& positions) {
  std::vector<int> out;
  for (const auto& [number, position] : positions) out.push_back(number);
  return out;  // a map iterates in ascending order
}

}  // namespace

// Numbers named groups after all others, in order of first appearance, using free numbers only. In
// "(?<a>x)(y)" the plain group is 1 and "a" becomes 2, which gives the name list "0", "1", "a".
void Parser::assignNameSlots() {
  if (groupNames) {
    for (const std::string& name : nameList) {
      while (isCaptureSlot(nextAutoNumber)) nextAutoNumber++;
      int position = (*groupNames)[name];
      (*groupNames)[name] = nextAutoNumber;
      noteCaptureSlot(nextAutoNumber, position);
      nextAutoNumber++;
    }
  }
  // The list is needed only when numbers have gaps; without it, index and number are the same.
  if (numberCount < numberTop) numberList = SortedNumbers(groupPositions);
  if (!groupNames && !numberList) return;
  std::vector<std::string> old = std::move(nameList);
  nameList.clear();
  if (!groupNames) groupNames.emplace();
  // One index is enough for the merge, because names received rising numbers in list order. A
  // group without a name is listed under its decimal number.
  std::size_t k = 0;
  for (int i = 0; i < numberCount; i++) {
    int number = numberList ? (*numberList)[i] : i;
    if (k < old.size() && (*groupNames)[old[k]] == number) {
      nameList.push_back(old[k++]);
    } else {
      std::string decimal = std::to_string(number);
      nameList.push_back(decimal);
      (*groupNames)[decimal] = number;
    }
  }
}

// Names already have their numbers here, so this only places each name at the index of its group.
// ECMAScript goes on even without names, and its unnamed groups keep an empty name.
void Parser::assignOrderedNameSlots() {
  bool ecma = useOption(ECMAScript);
  if (!ecma && !groupNames && numberCount == numberTop) return;
  if (numberCount < numberTop) numberList = SortedNumbers(groupPositions);
  nameList.assign(std::size_t(numberCount), std::string());
  if (!groupNames) groupNames.emplace();
  auto indexOf = [&](int number) {
    if (!numberList) return number;
    auto it = std::lower_bound(numberList->begin(), numberList->end(), number);
    return it != numberList->end() && *it == number ? int(it - numberList->begin()) : number;
  };
  for (const auto& [name, number] : *groupNames) {
    int i = indexOf(number);
    if (i >= 0 && i < numberCount) nameList[std::size_t(i)] = name;
  }
  if (ecma) return;
  for (int i = 0; i < numberCount; i++) {
    int number = numberList ? (*numberList)[i] : i;
    if (nameList[std::size_t(i)].empty()) nameList[std::size_t(i)] = std::to_string(number);
    // emplace does not overwrite, so a name written in the pattern keeps its number: in
    // "(?<2>a)(b)" the name "2" still means group 1.
    groupNames->emplace(nameList[std::size_t(i)], number);
  }
}

bool Parser::isGroupNameStartChar(int32_t r) const {
  if (useOption(ECMAScript)) return IsECMAIdentifierStartChar(r) || r == '\\';
  return IsWordChar(r);
}

std::string Parser::scanCapname() { return useOption(ECMAScript) ? scanECMACapname() : scanWord(); }

std::string Parser::scanWord() {
  int start = pos;
  while (charsRight() > 0 && IsWordChar(rightChar())) moveRight();
  return text(start, pos);
}

std::string Parser::scanECMACapname() {
  std::string name;
  bool first = true;
  while (charsRight() > 0) {
    int32_t ch = rightChar();
    if (ch == '\\') {
      moveRight();
      if (charsRight() == 0 || rightChar() != 'u') fail(errors::InvalidGroupNameECMA);
      moveRight();
      if (charsRight() > 0 && rightChar() == '{') {
        // The braced form is accepted only with the Unicode option; the other form takes four hex
        // digits.
        if (!useOption(Unicode)) fail(errors::InvalidGroupNameECMA);
        moveRight();
        ch = scanHexUntilBrace();
      } else {
        ch = scanHex(4);
      }
      if (!(first ? IsECMAIdentifierStartChar(ch) : IsECMAIdentifierChar(ch))) fail(errors::InvalidGroupNameECMA);
    } else {
      if (!(first ? IsECMAIdentifierStartChar(ch) : IsECMAIdentifierChar(ch))) break;
      moveRight();
    }
    base::AppendRune(name, ch);
    first = false;
  }
  return name;
}

}  // namespace zuv::matchwork::syntax::internal
