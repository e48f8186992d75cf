// The highlighting module behind the pane's highlighter contract: the adapter the
// owners of documents (the editor group, the diff views) give the pane, and the factory
// that makes the highlighters of diff sides. The pane itself never links the
// highlighting module.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffer/line.h"
#include "highlight/highlighter.h"
#include "ui/pane/highlighter.h"

namespace zuv::ui {

// The highlighter's shared runs as the pane's spans.
std::vector<SyntaxSpan> PaneSpans(const term::SpanList& spans);

class SyntaxHighlighter final : public PaneHighlighter {
 public:
  explicit SyntaxHighlighter(std::shared_ptr<highlight::Highlighter> h) : h_(std::move(h)) {}

  void SyncBuffer(const buffer::Buffer& buf) override { h_->SyncBuffer(buf); }
  std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList& lines, int64_t index) override {
    return PaneSpans(h_->HighlightLineAt(lines, index));
  }
  std::vector<SyntaxSpan> HighlightLine(std::string_view text) override { return PaneSpans(h_->HighlightLine(text)); }
  std::pair<bool, bool> StringAt(const buffer::Buffer& buf, int64_t line, int64_t col) override {
    return h_->StringAt(buf, line, col);
  }
  std::string Language() const override { return h_->Language(); }
  std::string LanguageID() const override { return h_->LanguageID(); }
  void Close() override { h_->Close(); }
  void ClearCache() override { h_->ClearCache(); }

  // The highlighter itself, for the settings that are not the pane's business
  // (Synchronous, SetSyncLines, cache sharing).
  highlight::Highlighter& get() const { return *h_; }

 private:
  std::shared_ptr<highlight::Highlighter> h_;
};

// A pane highlighter for a file name, a file whose "#!" line names its interpreter, or
// a language; none when no grammar fits.
std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighter(std::string_view path);
std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighterForLines(std::string_view path, base::LinesRef lines);
std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighterForLanguage(std::string_view language);

// Installs the document factory the pane and the editor group use
// (ui::SetHighlighterFactory): NewSyntaxHighlighterForLines.
void InstallSyntaxHighlighting();

// The diff-side factory (ui::DiffSideFactory): a highlighter for path that shares its
// token cache with peer's, and its single-line cache with peer's or else anchor's,
// when their grammar is the same, and computes no line synchronously.
std::shared_ptr<PaneHighlighter> NewDiffSide(const std::string& path, PaneHighlighter* peer, PaneHighlighter* anchor);
// The diff-side waits (ui::DiffSideWaits): while a worker makes path's grammar.
bool GrammarWarming(const std::string& path);

}  // namespace zuv::ui
