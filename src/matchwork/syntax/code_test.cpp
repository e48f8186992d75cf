/*
 * These tests pin the helpers around a compiled program: opcode sizes and tracking flags, capture
 * slot use, validation, listings and dispatch table equality. The programs are written out by hand
 * as words, so a position in an expected message or listing is an index into that vector. The
 * validation tests start from one small accepted program and swap in faulty words, while the other
 * tests build their input on their own.
 */
#include "matchwork/syntax/code.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/fault.h"

namespace zuv::matchwork::syntax {
namespace {

TEST(OpcodeTest, SizesAndTrackingFlags) {
  struct Case {
    int op;
    int size;
    bool track;
  };
  const Case cases[] = {
      {inst::Onerep, 3, false},       {inst::Oneloop, 3, true},       {inst::Setlazy, 3, true},
      {inst::One, 2, false},          {inst::Multi, 2, false},        {inst::Ref, 2, false},
      {inst::Bol, 1, false},          {inst::Nothing, 1, false},      {inst::Lazybranch, 2, true},
      {inst::Branchcount, 3, true},   {inst::Nullmark, 1, false},     {inst::Setmark, 1, true},
      {inst::Capturemark, 3, true},   {inst::Forejump, 1, true},      {inst::Testref, 2, false},
      {inst::Goto, 2, true},          {inst::Prune, 2, false},        {inst::Stop, 1, false},
      {inst::Oneloopatomic, 3, false}, {inst::Grapheme, 1, false},    {inst::Dispatch, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpcodeSize(c.op), c.size) << OpcodeName(c.op);
    // Direction and case bits sit above the six opcode bits, so they must not change the size
    // found for the word.
    EXPECT_EQ(OpcodeSize(c.op | inst::Rtl | inst::Ci), c.size) << OpcodeName(c.op);
    EXPECT_EQ(IsBacktrackingOp(c.op), c.track) << OpcodeName(c.op);
  }
  // Dispatch, 48, is the highest opcode, so 49 and 63 still fit the six-bit mask but name nothing
  // and get size 0.
  EXPECT_EQ(OpcodeSize(49), 0);
  EXPECT_EQ(OpcodeSize(63), 0);
}

TEST(CaptureSlotsInUseTest, MarksOnlySlotsReadInsideTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int slots;
    std::vector<bool> want;
  };
  // Slot 0 is wanted as in use wherever slots exist, even when no opcode names it. A Capturemark
  // alone does not count as a read of its first operand, but with a second operand other than -1
  // both slots count.
  const Case cases[] = {
      {"groups without references", {inst::Setmark, inst::Capturemark, 1, -1, inst::Capturemark, 2, -1, inst::Stop},
       3, {true, false, false}},
      {"backreference to 2", {inst::Ref, 2, inst::Capturemark, 1, -1, inst::Stop}, 3, {true, false, true}},
      {"testref", {inst::Testref | inst::Ci, 1, inst::Stop}, 2, {true, true}},
      {"balancing marks both", {inst::Capturemark, 2, 1, inst::Stop}, 3, {true, true, true}},
      {"operands out of range ignored", {inst::Ref, 7, inst::Ref, -1, inst::Stop}, 2, {true, false}},
      {"no slots", {inst::Stop}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureSlotsInUse(c.codes, c.slots), c.want) << c.name;
}

// Lazybranch takes words 0-1, Setmark word 2, Capturemark words 3-5 and Stop word 6, which is the
// address Lazybranch holds. TrackCount is 3 because the first three opcodes are all tracking ones.
Code EmptyPatternProgram() {
  Code c;
  c.Codes = {inst::Lazybranch, 6, inst::Setmark, inst::Capturemark, 0, -1, inst::Stop};
  c.Capsize = 1;
  c.TrackCount = 3;
  return c;
}

TEST(ValidateCodeTest, AcceptsWriterShapedProgram) { EXPECT_FALSE(ValidateCode(EmptyPatternProgram())); }

TEST(ValidateCodeTest, RefusesProgramsTheInterpreterCannotRunSafely) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::string message;
  };
  // The side tables stay empty and Capsize is 1, so index 0 is already out of range for sets and
  // dispatches, and slot 5 for captures. The position in a message is that of the opcode word, not
  // of the bad operand: Capturemark at 1 is named although its slot is at 2.
  const Case cases[] = {
      {"unknown opcode", {inst::Lazybranch, 2, 60, inst::Stop}, "unexpected op code: 60"},
      {"address past the end", {inst::Lazybranch, 40, inst::Stop}, "matchwork: invalid program at 0: address"},
      {"set index", {inst::Set, 0, inst::Stop}, "matchwork: invalid program at 0: set index"},
      {"string index", {inst::Multi, 3, inst::Stop}, "matchwork: invalid program at 0: string index"},
      {"capture slot", {inst::Setmark, inst::Capturemark, 5, -1, inst::Stop},
       "matchwork: invalid program at 1: capture slot"},
      {"truncated operands", {inst::Stop, inst::Oneloop, 97}, "matchwork: invalid program at 1: operands past the end"},
      {"no final Stop", {inst::One, 97}, "matchwork: invalid program at 0: program does not end in Stop"},
      {"back bit written", {inst::Stop | inst::Back}, "matchwork: invalid program at 0: bad opcode word"},
      {"dispatch index", {inst::Dispatch, 0, inst::Stop}, "matchwork: invalid program at 0: dispatch index"},
  };
  for (const auto& c : cases) {
    Code code = EmptyPatternProgram();
    code.Codes = c.codes;
    code.Capsize = 1;
    base::Error err = ValidateCode(code);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.message(), c.message) << c.name;
    EXPECT_TRUE(err.Is(ErrEngineFault())) << c.name;
  }
}

TEST(ListingTest, DescribesOpcodesAndOperands) {
  Code c;
  // The opcodes start at 0, 2, 5, 8 and 11, each start being the one before plus its size. The
  // star in a listing line marks a backtracking opcode; Stop has a blank there.
  c.Codes = {inst::Lazybranch, 11, inst::Oneloop | inst::Rtl, 'a', kInfinite, inst::Capturemark, 1, 2,
             inst::Branchcount, 2, 3, inst::Stop};
  EXPECT_EQ(c.OpcodeDescription(0), "000000 *Lazybranch(Addr = 11)");
  EXPECT_EQ(c.OpcodeDescription(2), "000002 *Oneloop-Rtl(Ch = a, Rep = inf)");
  EXPECT_EQ(c.OpcodeDescription(5), "000005 *Capturemark(Index = 1, Unindex = 2)");
  EXPECT_EQ(c.OpcodeDescription(8), "000008 *Branchcount(Addr = 2, Limit = 3)");
  EXPECT_EQ(c.OpcodeDescription(11), "000011  Stop()");
  EXPECT_NE(c.Dump().find("Direction:  left-to-right"), std::string::npos);
}

// Tables with the same sets and ASCII data are equal even when their branches lead to different
// positions, 5 and 9 against 7 and 8. A changed mask word, or an ASCII table on one side only,
// makes them differ.
TEST(DispatchTableTest, EqualityIgnoresBranches) {
  DispatchTable a{{0, 1}, {5, 9}, nullptr, {1, 0, 2, 0}};
  DispatchTable b{{0, 1}, {7, 8}, nullptr, {1, 0, 2, 0}};
  EXPECT_TRUE(a == b);
  b.ASCIIMasks[0] = 3;
  EXPECT_FALSE(a == b);
  DispatchTable c = a;
  c.ASCII = std::make_shared<std::array<uint16_t, 128>>();
  EXPECT_FALSE(a == c);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
