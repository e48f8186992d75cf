// The compiled form of a pattern: a flat program of opcode words and operands with
// side tables for literals, character sets and dispatch tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/find_optimizations.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/leading_filter.h"
#include "matchwork/syntax/node.h"  // kInfinite, shared with the tree
#include "matchwork/syntax/prefix_bm.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/run_skip.h"

namespace zuv::matchwork::syntax {

// Opcode numbers (low six bits of a word) and the modifier bits above them. The opcodes
// 0-22 and 41-47 take the number of the node kind they stand for.
namespace inst {
enum Op : int {
  Onerep = NodeType::Onerep,
  Notonerep = NodeType::Notonerep,
  Setrep = NodeType::Setrep,
  Oneloop = NodeType::Oneloop,
  Notoneloop = NodeType::Notoneloop,
  Setloop = NodeType::Setloop,
  Onelazy = NodeType::Onelazy,
  Notonelazy = NodeType::Notonelazy,
  Setlazy = NodeType::Setlazy,
  One = NodeType::One,
  Notone = NodeType::Notone,
  Set = NodeType::Set,
  Multi = NodeType::Multi,
  Ref = NodeType::Ref,
  Bol = NodeType::Bol,
  Eol = NodeType::Eol,
  Boundary = NodeType::Boundary,
  Nonboundary = NodeType::Nonboundary,
  Beginning = NodeType::Beginning,
  Start = NodeType::Start,
  EndZ = NodeType::EndZ,
  End = NodeType::End,
  Nothing = NodeType::Nothing,
  Lazybranch = 23,
  Branchmark = 24,
  Lazybranchmark = 25,
  Nullcount = 26,
  Setcount = 27,
  Branchcount = 28,
  Lazybranchcount = 29,
  Nullmark = 30,
  Setmark = 31,
  Capturemark = 32,
  Getmark = 33,
  Setjump = 34,
  Backjump = 35,
  Forejump = 36,
  Testref = 37,
  Goto = 38,
  Prune = 39,
  Stop = 40,
  ECMABoundary = NodeType::ECMABoundary,
  NonECMABoundary = NodeType::NonECMABoundary,
  Oneloopatomic = NodeType::OneloopAtomic,
  Notoneloopatomic = NodeType::NotoneloopAtomic,
  Setloopatomic = NodeType::SetloopAtomic,
  Bumpalong = NodeType::UpdateBumpalong,
  Grapheme = NodeType::Grapheme,
  Dispatch = 48,

  Mask = 63,
  Rtl = 64,
  Back = 128,
  Back2 = 256,
  Ci = 512,
};
}  // namespace inst

// An opcode word: the opcode plus modifier bits.
using InstOp = int;

// The jump table of a Dispatch opcode: per branch its starting set and where it goes on.
struct DispatchTable {
  std::vector<int> Sets;      // index into Code::Sets per branch
  std::vector<int> Branches;  // program position per branch
  // With 4 or more branches: per ASCII rune, 0 for no branch or branch index + 1.
  std::shared_ptr<std::array<uint16_t, 128>> ASCII;
  // With fewer: two words per branch, bit set when the branch's set holds the rune.
  std::vector<uint64_t> ASCIIMasks;
};

bool operator==(const DispatchTable& a, const DispatchTable& b);

struct Code {
  std::vector<int> Codes;
  std::vector<std::vector<int32_t>> Strings;
  std::vector<std::shared_ptr<CharSet>> Sets;
  std::vector<DispatchTable> Dispatches;
  int TrackCount = 0;
  std::map<int, int> Caps;  // group number -> slot; empty when slot = number
  int Capsize = 0;
  uint16_t Anchors = 0;  // AnchorLoc flags of the anchor the pattern begins with
  // Start-position aids, shared with the quick program; null when absent or switched off.
  std::shared_ptr<const syntax::FindOptimizations> FindOptimizations;
  std::shared_ptr<const Prefix> FcPrefix;
  std::shared_ptr<const syntax::BmPrefix> BmPrefix;
  bool RightToLeft = false;
  std::vector<int> QuickCodes;
  std::vector<DispatchTable> QuickDispatches;
  std::vector<bool> CaptureSlotInUse;
  int LeftContextRunes = 0;
  // Runes every match contains and their per-branch form; they bound the last start.
  std::shared_ptr<const syntax::RequiredRunes> RequiredRunes;
  std::shared_ptr<const syntax::RequiredBranches> RequiredBranches;
  // Process-unique while either requirement is set (0: none to look up); a text's rune
  // summary keeps the program's limit under it.
  uint64_t RequirementsID = 0;
  // The runes that can begin a match; positions with another rune are stepped over.
  std::shared_ptr<const syntax::LeadingFilter> LeadingFilter;
  // The same analysis whether or not a find mode took its place: a search that tries
  // every start without the start-position aids steps over positions with it.
  std::shared_ptr<const syntax::LeadingFilter> TryFilter;
  // The runs a failed leading lookahead steps over; null when the pattern has none.
  std::shared_ptr<const syntax::RunSkip> RunSkip;
  std::vector<int32_t> BranchmarkMemoSlots;  // by program position; empty when none
  int BranchmarkMemoCount = 0;

  // Builds the ASCII bitmaps of every set the program uses.
  void PrepareCharSetASCIIBitmaps();

  // One listing line for the opcode at `pos`.
  std::string OpcodeDescription(int pos) const;
  std::string Dump() const;
};

// Size in words of an opcode and its operands; 0 for a word that is no opcode.
int OpcodeSize(InstOp op);
// Whether the opcode is one of those that leave a backtracking frame (TrackCount).
bool IsBacktrackingOp(InstOp op);
const char* OpcodeName(InstOp op);

// Per capture slot: whether an opcode of the program reads it.
std::vector<bool> CaptureSlotsInUse(const std::vector<int>& codes, int slots);

// Checks that a program can be run without leaving its tables: every opcode known,
// operands and addresses in range, the program ending in Stop. The interpreter relies
// on this instead of checking each step; a failure is an engine fault.
base::Error ValidateCode(const Code& code);

}  // namespace zuv::matchwork::syntax
