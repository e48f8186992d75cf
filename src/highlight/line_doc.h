// What a highlighter needs of its line document: lines with the rule state at the
// start of each, known from the top down. The tokenized document and the shared
// document of diff views both serve it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "textmate/document.h"

namespace zuv::highlight {

class lineDoc {
 public:
  virtual ~lineDoc() = default;
  virtual int64_t Len() = 0;
  // Tokens of a line, tokenizing the lines before it as needed; the record's identity
  // is stable while the line's text and start state are.
  virtual std::pair<textmate::LineResultPtr, bool> Line(int64_t index) = 0;
  // Leading lines whose start state is known (at most Len()).
  virtual int64_t MaterializedLines() = 0;
  // "textmate: invalid document line range" for a bad range.
  virtual base::Error ReplaceLines(int64_t start, int64_t end, std::vector<std::string> lines) = 0;
  virtual void SetLines(std::vector<std::string> lines) = 0;
  // index may equal Len(); line 0's state is absent (the grammar's initial state).
  virtual std::pair<textmate::StatePtr, bool> StateAt(int64_t index) = 0;
  // Line tokenizations that reached the grammar.
  virtual int64_t tokenizations() = 0;
};

// The tokenized document behind the contract.
class textmateDoc final : public lineDoc {
 public:
  textmateDoc(std::shared_ptr<textmate::Grammar> g, textmate::TokenizeOptions o) : doc_(std::move(g), o) {}
  int64_t Len() override { return int64_t(doc_.Len()); }
  std::pair<textmate::LineResultPtr, bool> Line(int64_t i) override { return doc_.SharedLine(i); }
  int64_t MaterializedLines() override { return doc_.MaterializedLines(); }
  base::Error ReplaceLines(int64_t s, int64_t e, std::vector<std::string> l) override {
    return doc_.ReplaceLines(s, e, std::move(l));
  }
  void SetLines(std::vector<std::string> l) override { doc_.SetLines(std::move(l)); }
  std::pair<textmate::StatePtr, bool> StateAt(int64_t i) override { return doc_.StateAt(i); }
  int64_t tokenizations() override { return doc_.tokenizationsForTesting(); }

 private:
  textmate::Document doc_;
};

}  // namespace zuv::highlight
