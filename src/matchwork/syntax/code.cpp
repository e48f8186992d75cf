/*
 * Holds the table of opcode properties and the routines that read a compiled program, which is a
 * flat list of ints where each opcode word is followed by its operands. Every walk masks the flag
 * bits off the opcode word and steps ahead by the size in the table, so one wrong size would throw
 * off all that follows. Operands often index the side tables of Code (Sets, Strings, Dispatches);
 * ValidateCode checks those indexes, while the printing routines tolerate bad ones.
 */
#include "matchwork/syntax/code.h"

#include <fmt/format.h>

#include "base/text.h"
#include "matchwork/syntax/escape.h"
#include "matchwork/syntax/fault.h"

namespace zuv::matchwork::syntax {
namespace {

// The size counts the opcode word itself, so 3 means two operands. The track flag is what
// IsBacktrackingOp reports and what puts the '*' in a listing.
struct OpInfo {
  const char* name;
  int size;
  bool track;
};

// Indexed by opcode value, so the rows must stay in the order of the inst constants. The accessors
// below use inst::Dispatch, the last row, as their upper bound; an opcode added after it needs a
// row, a larger array and a new bound.
constexpr OpInfo kOps[49] = {
    {"Onerep", 3, false},       {"Notonerep", 3, false},       {"Setrep", 3, false},
    {"Oneloop", 3, true},       {"Notoneloop", 3, true},       {"Setloop", 3, true},
    {"Onelazy", 3, true},       {"Notonelazy", 3, true},       {"Setlazy", 3, true},
    {"One", 2, false},          {"Notone", 2, false},          {"Set", 2, false},
    {"Multi", 2, false},        {"Ref", 2, false},             {"Bol", 1, false},
    {"Eol", 1, false},          {"Boundary", 1, false},        {"Nonboundary", 1, false},
    {"Beginning", 1, false},    {"Start", 1, false},           {"EndZ", 1, false},
    {"End", 1, false},          {"Nothing", 1, false},         {"Lazybranch", 2, true},
    {"Branchmark", 2, true},    {"Lazybranchmark", 2, true},   {"Nullcount", 2, true},
    {"Setcount", 2, true},      {"Branchcount", 3, true},      {"Lazybranchcount", 3, true},
    {"Nullmark", 1, false},     {"Setmark", 1, true},          {"Capturemark", 3, true},
    {"Getmark", 1, true},       {"Setjump", 1, true},          {"Backjump", 1, true},
    {"Forejump", 1, true},      {"Testref", 2, false},         {"Goto", 2, true},
    {"Prune", 2, false},        {"Stop", 1, false},            {"ECMABoundary", 1, false},
    {"NonECMABoundary", 1, false}, {"Oneloopatomic", 3, false}, {"Notoneloopatomic", 3, false},
    {"Setloopatomic", 3, false}, {"Bumpalong", 1, false},      {"Grapheme", 1, false},
    {"Dispatch", 2, false},
};

bool IsRuneOp(int op) {
  switch (op) {
    case inst::Onerep: case inst::Notonerep: case inst::Oneloop: case inst::Notoneloop:
    case inst::Onelazy: case inst::Notonelazy: case inst::One: case inst::Notone:
    case inst::Oneloopatomic: case inst::Notoneloopatomic:
      return true;
    default:
      return false;
  }
}

// For these the first operand indexes Code::Sets. Dispatch also uses sets, but through its own
// table, so it is handled separately.
bool IsSetOp(int op) {
  switch (op) {
    case inst::Setrep: case inst::Setloop: case inst::Setlazy: case inst::Set: case inst::Setloopatomic:
      return true;
    default:
      return false;
  }
}

// The first operand is a position in Codes. Nullcount and Setcount are left out because theirs is
// a plain value, and Dispatch keeps its targets in its table.
bool IsAddressOp(int op) {
  switch (op) {
    case inst::Lazybranch: case inst::Branchmark: case inst::Lazybranchmark: case inst::Branchcount:
    case inst::Lazybranchcount: case inst::Goto:
      return true;
    default:
      return false;
  }
}

std::string CountText(int c) { return c == kInfinite ? "inf" : std::to_string(c); }

}  // namespace

bool operator==(const DispatchTable& a, const DispatchTable& b) {
  if (a.Sets != b.Sets || a.ASCIIMasks != b.ASCIIMasks) return false;
  // When either side lacks the ASCII table, they match only if both lack it; past this line both
  // can be dereferenced.
  if (!a.ASCII || !b.ASCII) return !a.ASCII && !b.ASCII;
  return *a.ASCII == *b.ASCII;
}

// Accepts a raw code word, flags included. Returns 0 for an unknown opcode, and a loop that steps
// by this size must stop on 0 or it would never advance.
int OpcodeSize(InstOp op) {
  op &= inst::Mask;
  if (op > inst::Dispatch) return 0;
  return kOps[op].size;
}

bool IsBacktrackingOp(InstOp op) {
  op &= inst::Mask;
  return op <= inst::Dispatch && kOps[op].track;
}

const char* OpcodeName(InstOp op) {
  op &= inst::Mask;
  return op <= inst::Dispatch ? kOps[op].name : "?";
}

// Marks slots that a Ref or Testref reads and both slots of a balancing Capturemark. A plain
// capture doesn't count by itself: Capturemark 2, -1 marks nothing, but a later Ref 2 marks slot
// 2. Slot 0 is marked whenever there are slots.
std::vector<bool> CaptureSlotsInUse(const std::vector<int>& codes, int slots) {
  std::vector<bool> used(slots > 0 ? slots : 0, false);
  if (slots > 0) used[0] = true;
  // Drops numbers outside the slot range, including the -1 of a balancing group that captures
  // nothing.
  auto mark = [&](int s) {
    if (s >= 0 && s < slots) used[s] = true;
  };
  for (size_t i = 0; i < codes.size();) {
    int op = codes[i] & inst::Mask;
    int size = OpcodeSize(op);
    // An unknown opcode or a cut-off instruction ends the walk, and the slots found so far are
    // returned.
    if (size == 0 || i + size > codes.size()) break;
    if (op == inst::Ref || op == inst::Testref) mark(codes[i + 1]);
    if (op == inst::Capturemark && codes[i + 2] != -1) {
      mark(codes[i + 1]);
      mark(codes[i + 2]);
    }
    i += size;
  }
  return used;
}

// Once a set has its bitmap, CharSet::Contains answers for runes below 128 from the bitmap alone.
void Code::PrepareCharSetASCIIBitmaps() {
  for (auto& s : Sets)
    if (s) s->prepareASCIIBitmap();
}

// Walks the program once from the front and returns the first fault found, or an empty error if
// there is none. For each instruction the opcode and size are checked before an operand is read,
// and each index before it is used.
base::Error ValidateCode(const Code& code) {
  const auto& c = code.Codes;
  const int n = static_cast<int>(c.size());
  auto bad = [&](int pos, const char* what) {
    return EngineFault(fmt::format("matchwork: invalid program at {}: {}", pos, what));
  };
  if (n == 0) return bad(0, "empty program");
  int last = -1;
  for (int pos = 0; pos < n;) {
    int op = c[pos] & inst::Mask;
    // The Back and Back2 flags may not appear in a stored program, though OpcodeDescription can
    // print them.
    if (c[pos] < 0 || (c[pos] & (inst::Back | inst::Back2))) return bad(pos, "bad opcode word");
    int size = OpcodeSize(op);
    if (size == 0) return EngineFault(fmt::format("unexpected op code: {}", c[pos]));
    if (pos + size > n) return bad(pos, "operands past the end");
    int op0 = size > 1 ? c[pos + 1] : 0;
    if (IsSetOp(op) && (op0 < 0 || op0 >= static_cast<int>(code.Sets.size()) || !code.Sets[op0]))
      return bad(pos, "set index");
    if (op == inst::Multi && (op0 < 0 || op0 >= static_cast<int>(code.Strings.size())))
      return bad(pos, "string index");
    if (IsAddressOp(op) && (op0 < 0 || op0 >= n)) return bad(pos, "address");
    if (op == inst::Capturemark) {
      // Accepts 2, -1 (plain capture), 3, 1 (balancing) and -1, 1 (balancing without a capture),
      // provided the slots are below Capsize. With -1 twice the instruction would name no slot.
      int op1 = c[pos + 2];
      // Slot -1 is a balancing group that captures nothing itself.
      if (op0 < -1 || op0 >= code.Capsize || op1 < -1 || op1 >= code.Capsize || (op0 == -1 && op1 == -1))
        return bad(pos, "capture slot");
    }
    if (op == inst::Dispatch) {
      if (op0 < 0 || op0 >= static_cast<int>(code.Dispatches.size())) return bad(pos, "dispatch index");
      const auto& t = code.Dispatches[op0];
      if (t.Branches.size() != t.Sets.size()) return bad(pos, "dispatch table shape");
      // Without an ASCII table there must be two mask entries per set, so three sets need six.
      if (!t.ASCII && t.ASCIIMasks.size() != 2 * t.Sets.size()) return bad(pos, "dispatch masks");
      for (size_t i = 0; i < t.Sets.size(); ++i) {
        if (t.Sets[i] < 0 || t.Sets[i] >= static_cast<int>(code.Sets.size()) || !code.Sets[t.Sets[i]])
          return bad(pos, "dispatch set");
        if (t.Branches[i] < 0 || t.Branches[i] >= n) return bad(pos, "dispatch branch");
      }
      // Entries may equal the number of sets: with three sets, 0 to 3 is allowed, one more value
      // than there are sets.
      if (t.ASCII)
        for (uint16_t e : *t.ASCII)
          if (e > t.Sets.size()) return bad(pos, "dispatch ASCII entry");
    }
    last = pos;
    pos += size;
  }
  // The program isn't empty, so the loop ran at least once and last is the start of the final
  // instruction.
  if ((c[last] & inst::Mask) != inst::Stop) return bad(last, "program does not end in Stop");
  // The memo list may be absent; if present it has one entry per code word, each either -1 or a
  // slot below BranchmarkMemoCount.
  if (!code.BranchmarkMemoSlots.empty() && static_cast<int>(code.BranchmarkMemoSlots.size()) != n)
    return bad(0, "memo slot list length");
  for (int32_t s : code.BranchmarkMemoSlots)
    if (s < -1 || s >= code.BranchmarkMemoCount) return bad(0, "memo slot");
  // The bounds tests come first because the last test indexes Codes with Look, which must point at
  // a Setjump.
  if (code.RunSkip && (code.RunSkip->Look < 0 || code.RunSkip->Look >= n ||
                       (c[code.RunSkip->Look] & inst::Mask) != inst::Setjump))
    return bad(0, "run skip lookahead");
  return {};
}

// Works on programs that ValidateCode would refuse: a position outside Codes gives an empty string
// and a bad set index prints "?". A typical line is "000004 *Lazybranch(Addr = 12)"; an opcode
// without operands ends in "()".
std::string Code::OpcodeDescription(int pos) const {
  if (pos < 0 || pos >= static_cast<int>(Codes.size())) return {};
  int word = Codes[pos];
  int op = word & inst::Mask;
  std::string s = fmt::format("{:06d} {}{}", pos, IsBacktrackingOp(op) ? '*' : ' ', OpcodeName(op));
  if (word & inst::Ci) s += "-Ci";
  if (word & inst::Rtl) s += "-Rtl";
  if (word & inst::Back) s += "-Back";
  if (word & inst::Back2) s += "-Back2";
  int size = OpcodeSize(op);
  // From here on the operands are known to lie inside Codes, which the operand lambda relies on.
  if (size == 0 || pos + size > static_cast<int>(Codes.size())) return s;
  auto operand = [&](int i) { return Codes[pos + 1 + i]; };
  auto setText = [&](int i) {
    return i >= 0 && i < static_cast<int>(Sets.size()) && Sets[i] ? Sets[i]->String() : "?";
  };
  s += "(";
  if (IsRuneOp(op)) {
    s += "Ch = " + CharDescription(operand(0));
  } else if (IsSetOp(op)) {
    s += "Set = " + setText(operand(0));
  } else if (op == inst::Multi) {
    std::string text;
    if (operand(0) >= 0 && operand(0) < static_cast<int>(Strings.size()))
      for (int32_t r : Strings[operand(0)]) base::AppendRune(text, r);
    s += "String = " + text;
  } else if (op == inst::Ref || op == inst::Testref || op == inst::Capturemark) {
    s += fmt::format("Index = {}", operand(0));
    if (op == inst::Capturemark && operand(1) != -1) s += fmt::format(", Unindex = {}", operand(1));
  } else if (op == inst::Nullcount || op == inst::Setcount) {
    s += fmt::format("Value = {}", operand(0));
  } else if (IsAddressOp(op)) {
    s += fmt::format("Addr = {}", operand(0));
  } else if (op == inst::Dispatch) {
    s += fmt::format("Table = {}", operand(0));
    if (operand(0) >= 0 && operand(0) < static_cast<int>(Dispatches.size())) {
      const auto& t = Dispatches[operand(0)];
      for (size_t i = 0; i < t.Sets.size() && i < t.Branches.size(); ++i)
        s += fmt::format(", {} -> {}", setText(t.Sets[i]), t.Branches[i]);
    }
  }
  // Depends on opcode order: the first nine opcodes, up to Setlazy, and the three atomic loops all
  // carry a repeat count as second operand.
  if (op <= inst::Setlazy || (op >= inst::Oneloopatomic && op <= inst::Setloopatomic))
    s += ", Rep = " + CountText(operand(1));
  else if (op == inst::Branchcount || op == inst::Lazybranchcount)
    s += ", Limit = " + CountText(operand(1));
  s += ")";
  return s;
}

// Firstchars and Prefix are fixed text; the rest comes from the program. An unknown opcode still
// gets its line, and then the listing stops because there is no size to step by.
std::string Code::Dump() const {
  std::string s = RightToLeft ? "Direction:  right-to-left\n" : "Direction:  left-to-right\n";
  s += "Firstchars: n/a\nPrefix:     n/a\n";
  s += fmt::format("Anchors:    {}\n\n", Anchors);
  for (size_t pos = 0; pos < Codes.size();) {
    s += OpcodeDescription(static_cast<int>(pos)) + "\n";
    int size = OpcodeSize(Codes[pos]);
    if (size == 0) break;
    pos += size;
  }
  return s;
}

}  // namespace zuv::matchwork::syntax
