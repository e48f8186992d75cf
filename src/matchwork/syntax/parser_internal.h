// The parser record shared by the parser's source files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "matchwork/syntax/parser.h"

namespace zuv::matchwork::syntax::internal {

// Thrown inside one Parse call only; Parse turns it into an error value.
struct ParseFailure {
  Error err;
};
// Kept apart from ParseFailure, so that code catching only that type, such as the letter fallback
// in scanCharEscape, lets this one through.
struct FaultFailure {
  base::Error err;
};

// Holds the state for one pattern. The scan methods share pos as their cursor and move it as they
// read, so each one depends on where its caller left it.
class Parser {
 public:
  Parser(std::string_view pattern, RegexOptions options, bool keepOrder);

  // The parse steps, in the order Parse runs them.
  void countCaptures();
  void resetForMainScan(RegexOptions options);
  RegexNode* scanRegex();

  // Group maps, moved into the tree afterwards.
  std::map<int, int> groupPositions;
  // Has no value when there is no name table, which isCaptureName treats as "name unknown".
  std::optional<std::map<std::string, int>> groupNames;
  std::optional<std::vector<int>> numberList;
  std::vector<std::string> nameList;
  int numberCount = 0;
  int numberTop = 0;
  std::unique_ptr<NodeArena> arena = std::make_unique<NodeArena>();

 private:
  // Failures.
  [[noreturn]] void fail(const char* code, std::vector<ErrorArg> args = {}) const;
  [[noreturn]] void failUnrecognized(int start) const;
  void check(base::Error fault) const;

  // Scanning.
  int charsRight() const { return int(runes.size()) - pos; }
  // There is no bounds check here, so callers must first make sure that charsRight() is greater
  // than i.
  int32_t rightChar(int i = 0) const { return runes[pos + i]; }
  int32_t rightCharMoveRight() { return runes[pos++]; }
  void moveRight(int i = 1) { pos += i; }
  void moveLeft() { pos--; }
  std::string text(int from, int to) const;
  bool useOption(RegexOptions bit) const { return (currentOptions & bit) != 0; }

  // Main scan (parser.cpp).
  RegexNode* scanGroupOpen();
  void scanOptions();
  void scanBlank();
  bool isTrueQuantifier() const;
  int scanDecimal();
  void addToConcatenate(int start, int count);
  void addQuotedUnit(RegexNode* node);
  void restoreLastUnit();
  void addConcatenate();
  void addConcatenate3(bool lazy, int64_t min, int64_t max, bool possessive);
  void addAlternate();
  void addGroup();
  void pushGroup();
  void popGroup();
  void startGroup(RegexNode* group);
  void pushOptions() { savedOptions.push_back(currentOptions); }
  // Brings back the options saved by the latest pushOptions. popKeepOptions drops that entry but
  // leaves currentOptions as it is. Both need a saved entry, as the vector does not check for an
  // empty stack.
  void popOptions() {
    currentOptions = savedOptions.back();
    savedOptions.pop_back();
  }
  void popKeepOptions() { savedOptions.pop_back(); }
  RegexNode* reverseLeft(RegexNode* concatenation);
  RegexNode* unitOne(int32_t ch);

  // Captures and names (parser_captures.cpp).
  void noteCaptureSlot(int number, int position);
  void noteCaptureName(const std::string& name, int position);
  void assignNameSlots();
  void assignOrderedNameSlots();
  // Returns the number before advancing, so the first automatic group gets 1.
  int consumeAutocap() { return nextAutoNumber++; }
  void consumeCaptureSlot(int number);
  // Group numbers are the keys of groupPositions, so an answer is reliable only once the groups
  // have been recorded.
  bool isCaptureSlot(int number) const { return groupPositions.count(number) > 0; }
  bool isCaptureName(const std::string& name) const { return groupNames && groupNames->count(name) > 0; }
  // Call only after isCaptureName has returned true: the optional is dereferenced unchecked, and
  // at() throws for an absent name.
  int captureSlotFromName(const std::string& name) const { return groupNames->at(name); }
  std::string scanCapname();
  std::string scanWord();
  std::string scanECMACapname();
  bool isGroupNameStartChar(int32_t r) const;

  // Classes (parser_class.cpp).
  std::optional<CharSet> scanCharSet(bool ignoreCase, bool scanOnly, int depth = 1);

  // Escapes (parser_escape.cpp).
  RegexNode* scanBackslash(bool scanOnly);
  RegexNode* scanBasicBackslash(bool scanOnly);
  int32_t scanCharEscape();
  int32_t scanControl();
  int32_t scanHex(int count);
  int32_t scanHexUntilBrace();
  int32_t scanOctal();
  std::string parseProperty();
  std::vector<int32_t> scanQuoted();
  RegexNode* scanNamedBackrefRE2();
  RegexNode* newUnicodeNewlineNode(RegexOptions bits);

  // The parser record.
  RegexNode* savedState = nullptr;
  RegexNode* openGroup = nullptr;
  RegexNode* openAlternation = nullptr;
  RegexNode* openConcatenation = nullptr;
  RegexNode* pendingUnit = nullptr;
  std::string source;
  // The pattern as code points. pos indexes this vector, not the bytes of source, so a non-ASCII
  // character counts as one step.
  std::vector<int32_t> runes;
  int pos = 0;
  // Starts at 1 because group 0 is the whole match.
  int nextAutoNumber = 1;
  bool keepOrder = false;
  RegexOptions currentOptions = 0;
  std::vector<RegexOptions> savedOptions;
  bool nextParenNoCapture = false;
  int groupDepth = 0;
};

}  // namespace zuv::matchwork::syntax::internal
