// The program LinearFinder walks: a pattern in RE2's syntax, already accepted by RE2,
// parsed and compiled into the same shape of instructions RE2 compiles it into (the
// same forks in the same order of preference), with each consuming step's character
// set left as the pattern's text for RE2 to judge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::plugin::linear {

// Empty-width assertions; a position's flags are the ones that hold there.
enum Assertion : uint8_t {
  kBeginText = 1,
  kEndText = 2,
  kBeginLine = 4,
  kEndLine = 8,
  kWordBoundary = 16,
  kNotWordBoundary = 32,
};

// The characters one consuming step takes: an atom of the pattern (a character, a
// class, an escape, a dot) with the flags in force where it stands.
struct AtomSpec {
  std::string text;
  bool foldCase = false;
  bool dotNL = false;
  // text is one character written as itself (or quoted by \Q…\E), not RE2 syntax.
  bool literal = false;
  // A literal without case folding: it takes exactly text's bytes.
  bool plain = false;
  friend bool operator==(const AtomSpec&, const AtomSpec&) = default;
};

enum class Op : uint8_t { kConsume, kAlt, kCapture, kAssert, kNop, kMatch };

struct Inst {
  Op op = Op::kNop;
  uint8_t cond = 0;   // kAssert: the assertion
  int32_t out = -1;   // the next instruction (kAlt: the preferred one)
  int32_t out1 = -1;  // kAlt: the other one
  int32_t atom = -1;  // kConsume
  int32_t step = -1;  // kConsume: its number among the consuming steps
  int32_t slot = -1;  // kCapture: 2·group for its start, 2·group+1 for its end
};

struct Program {
  std::vector<Inst> insts;
  int32_t start = 0;
  std::vector<AtomSpec> atoms;
  std::vector<int32_t> steps;  // the kConsume instructions, by step number
  int groups = 0;              // capturing groups, the whole match not counted
  uint8_t assertions = 0;      // those the program uses
};

// The program of a pattern RE2 accepted; nullopt for \C, nesting deeper than
// kMaxLinearDepth, more than kMaxLinearInsts instructions, or a loop around what can
// match empty.
std::optional<Program> CompileProgram(std::string_view pattern);

}  // namespace zuv::plugin::linear
