/*
 * Adapts the highlighting module to the pane's highlighter contract. The factories ask the module
 * for a highlighter and wrap it; a null one stays null, so callers test the pointer to learn
 * whether a grammar was found. A diff side also goes the other way: it unwraps its neighbours'
 * highlighters to set up cache sharing.
 */
#include "ui/syntax/syntax.h"

#include "core/buffer/buffer.h"

namespace zuv::ui {
namespace {

std::shared_ptr<SyntaxHighlighter> Wrap(std::shared_ptr<highlight::Highlighter> h) {
  return h ? std::make_shared<SyntaxHighlighter>(std::move(h)) : nullptr;
}

// Null for a null pointer and for a pane highlighter of another kind; the result is borrowed from
// p.
highlight::Highlighter* Unwrap(PaneHighlighter* p) {
  auto* s = dynamic_cast<SyntaxHighlighter*>(p);
  return s ? &s->get() : nullptr;
}

}  // namespace

std::vector<SyntaxSpan> PaneSpans(const term::SpanList& spans) {
  std::vector<SyntaxSpan> out;
  if (!spans) return out;
  out.reserve(spans->size());
  for (const auto& s : *spans) out.push_back(SyntaxSpan{s.Start, s.End, s.Style});
  return out;
}

std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighter(std::string_view path) { return Wrap(highlight::New(path)); }

std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighterForLines(std::string_view path, base::LinesRef lines) {
  return Wrap(highlight::NewForLines(path, lines));
}

std::shared_ptr<SyntaxHighlighter> NewSyntaxHighlighterForLanguage(std::string_view language) {
  return Wrap(highlight::NewForLanguage(language));
}

void InstallSyntaxHighlighting() {
  SetHighlighterFactory([](const std::string& path, const buffer::LineList& lines) -> std::shared_ptr<PaneHighlighter> {
    return NewSyntaxHighlighterForLines(path, lines);
  });
}

bool GrammarWarming(const std::string& path) { return highlight::Warming(path); }

std::shared_ptr<PaneHighlighter> NewDiffSide(const std::string& path, PaneHighlighter* peer, PaneHighlighter* anchor) {
  auto h = highlight::New(path);
  if (!h) return nullptr;
  highlight::Highlighter* p = Unwrap(peer);
  h->ShareTokens(p);
  h->SetSyncLines(0);
  // Without a usable peer p is null, and single lines are shared with the anchor instead.
  h->ShareSingleLines(p ? p : Unwrap(anchor));
  return Wrap(std::move(h));
}

}  // namespace zuv::ui
