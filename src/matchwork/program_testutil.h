// Test helpers: hand-assembled programs in the shape the program writer gives them,
// and a character set of plain ranges.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "matchwork/regexp.h"
#include "matchwork/syntax/code.h"

namespace zuv::matchwork::testutil {

namespace op = syntax::inst;

// A rune text from a literal: U"..." or "...".
inline std::vector<int32_t> R(std::u32string_view s) { return std::vector<int32_t>(s.begin(), s.end()); }
inline std::vector<int32_t> U(std::string_view ascii) { return std::vector<int32_t>(ascii.begin(), ascii.end()); }

// Builds a program: Lazybranch to the final Stop, Setmark, the body, Capturemark 0,
// Stop, like the writer. Jump targets are labels resolved at Finish.
class Asm {
 public:
  Asm() {
    Emit(op::Lazybranch, {0});
    Emit(op::Setmark);
  }
  Asm& Emit(int word, std::vector<int> operands = {}) {
    code_.Codes.push_back(word);
    for (int o : operands) code_.Codes.push_back(o);
    return *this;
  }
  // A jump-carrying opcode whose first operand is the label's position.
  Asm& Jump(int word, const std::string& label, std::vector<int> rest = {}) {
    fixups_.emplace_back(static_cast<int>(code_.Codes.size()) + 1, label);
    code_.Codes.push_back(word);
    code_.Codes.push_back(0);
    for (int o : rest) code_.Codes.push_back(o);
    return *this;
  }
  Asm& Label(const std::string& name) {
    labels_[name] = static_cast<int>(code_.Codes.size());
    return *this;
  }
  int Set(std::vector<std::pair<int32_t, int32_t>> ranges, bool negate = false) {
    auto set = std::make_shared<syntax::CharSet>();
    for (auto [lo, hi] : ranges) set->addRange(lo, hi);
    set->negate = negate;
    code_.Sets.push_back(std::move(set));
    return static_cast<int>(code_.Sets.size()) - 1;
  }
  int String(std::u32string_view s) {
    code_.Strings.push_back(R(s));
    return static_cast<int>(code_.Strings.size()) - 1;
  }
  int Table(syntax::DispatchTable t) {
    code_.Dispatches.push_back(std::move(t));
    return static_cast<int>(code_.Dispatches.size()) - 1;
  }
  syntax::Code& code() { return code_; }
  int Pos() const { return static_cast<int>(code_.Codes.size()); }
  int LabelPos(const std::string& name) const { return labels_.at(name); }

  syntax::Code Finish(int capsize = 1) {
    Emit(op::Capturemark, {0, -1});
    code_.Codes[1] = Pos();
    Emit(op::Stop);
    for (auto& [at, label] : fixups_) code_.Codes[at] = labels_.at(label);
    for (auto& t : code_.Dispatches)
      for (auto& b : t.Branches)
        if (b < 0) b = labels_.at(pendingBranches_.at(-b - 1));
    code_.Capsize = capsize;
    code_.TrackCount = 0;
    for (size_t i = 0; i < code_.Codes.size(); i += syntax::OpcodeSize(code_.Codes[i]))
      if (syntax::IsBacktrackingOp(code_.Codes[i])) ++code_.TrackCount;
    code_.CaptureSlotInUse = syntax::CaptureSlotsInUse(code_.Codes, capsize);
    return code_;
  }
  // A dispatch branch target given by label, resolved at Finish.
  int BranchLabel(const std::string& label) {
    pendingBranches_.push_back(label);
    return -static_cast<int>(pendingBranches_.size());
  }

 private:
  syntax::Code code_;
  std::map<std::string, int> labels_;
  std::vector<std::pair<int, std::string>> fixups_;
  std::vector<std::string> pendingBranches_;
};

inline std::shared_ptr<Regexp> MustCompile(syntax::Code code, std::vector<CompileOption> opts = {}) {
  auto re = CompileProgram("<hand-built>", std::move(code), opts);
  if (!re.ok()) return nullptr;
  return *re;
}

}  // namespace zuv::matchwork::testutil
