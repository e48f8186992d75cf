// What a highlighter needs of its line document: lines with the rule state at the
// start of each, known from the top down. The tokenized document and the shared
// document of diff views both serve it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/buffer/line.h"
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
  // "textmate: invalid document line range" for a bad range. The handles are kept as
  // they are: a document shares its text with the buffer it mirrors.
  virtual base::Error ReplaceLines(int64_t start, int64_t end, std::vector<buffer::Line> lines) = 0;
  virtual void SetLines(std::vector<buffer::Line> lines) = 0;
  base::Error ReplaceLines(int64_t start, int64_t end, std::initializer_list<std::string_view> lines) {
    return ReplaceLines(start, end, handles(lines));
  }
  void SetLines(const std::vector<std::string>& lines) { SetLines(handles(lines)); }
  void SetLines(std::initializer_list<std::string_view> lines) { SetLines(handles(lines)); }
  // index may equal Len(); line 0's state is absent (the grammar's initial state).
  virtual std::pair<textmate::StatePtr, bool> StateAt(int64_t index) = 0;
  // Line tokenizations that reached the grammar.
  virtual int64_t tokenizations() = 0;
  // Whether the last call stopped at a line whose patterns are not compiled yet.
  virtual bool waitingForPatterns() = 0;

 private:
  template <class L>
  static std::vector<buffer::Line> handles(const L& texts) {
    std::vector<buffer::Line> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(std::string_view(t));
    return out;
  }
};

// The tokenized document behind the contract.
class textmateDoc final : public lineDoc {
 public:
  textmateDoc(std::shared_ptr<textmate::Grammar> g, textmate::TokenizeOptions o) : doc_(std::move(g), o) {}
  using lineDoc::ReplaceLines;
  using lineDoc::SetLines;
  int64_t Len() override { return int64_t(doc_.Len()); }
  std::pair<textmate::LineResultPtr, bool> Line(int64_t i) override { return doc_.SharedLine(i); }
  int64_t MaterializedLines() override { return doc_.MaterializedLines(); }
  base::Error ReplaceLines(int64_t s, int64_t e, std::vector<buffer::Line> l) override {
    return doc_.ReplaceLines(s, e, std::move(l));
  }
  void SetLines(std::vector<buffer::Line> l) override { doc_.SetLines(std::move(l)); }
  std::pair<textmate::StatePtr, bool> StateAt(int64_t i) override { return doc_.StateAt(i); }
  int64_t tokenizations() override { return doc_.tokenizationsForTesting(); }
  bool waitingForPatterns() override { return doc_.WaitingForPatterns(); }
  textmate::Document& doc() { return doc_; }

 private:
  textmate::Document doc_;
};

}  // namespace zuv::highlight
