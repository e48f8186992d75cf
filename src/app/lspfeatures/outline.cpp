/*
 * Recognises Markdown and Go documents and builds the Markdown outline. markdownSymbols first
 * gathers a flat list of headings while tracking fenced blocks, then headingTree nests that list
 * by recursion, passing back the index where each level stopped.
 */
#include "app/lspfeatures/outline.h"

#include "base/text.h"
#include "config/text.h"

namespace zuv::app {

namespace {

// From the last "." after the last "/"; empty without one.
std::string_view extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // In "/w.md/x" the last dot lies before the last slash, so it belongs to a directory and the
  // file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

lsp::DocumentSymbol symbolAt(std::string name, int64_t kind, int64_t line, int64_t character) {
  lsp::DocumentSymbol s;
  s.Name = std::move(name);
  s.Kind = kind;
  s.Range = {{line, character}, {line, character}};
  s.SelectionRange = s.Range;
  return s;
}

constexpr int64_t kString = 15;

}  // namespace

bool isMarkdown(std::string_view path, std::string_view language) {
  const std::string_view ext = extension(path);
  return base::EqualFoldASCII(language, "markdown") || base::EqualFoldASCII(ext, ".md") ||
         base::EqualFoldASCII(ext, ".markdown");
}

bool isGoFile(std::string_view path, std::string_view language) {
  return base::EqualFoldASCII(language, "go") || base::EqualFoldASCII(extension(path), ".go");
}

std::vector<lsp::DocumentSymbol> markdownSymbols(const std::vector<std::string>& lines) {
  std::vector<mdHeading> headings;
  char fence = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = config::TrimSpace(lines[i]);
    // A fence closes only on the character that opened it, so "~~~" inside a "```" block is
    // content.
    if (t.substr(0, 3) == "```" || t.substr(0, 3) == "~~~") {
      if (!fence)
        fence = t[0];
      else if (t[0] == fence)
        fence = 0;
      continue;
    }
    if (fence || t.empty() || t[0] != '#') continue;
    const size_t n = t.find_first_not_of('#');
    // The line is already trimmed, so one holding only "#" characters finds no other character and
    // is dropped here.
    if (n == std::string_view::npos || n > 6 || t[n] != ' ') continue;
    const std::string_view title = config::TrimSpace(t.substr(n));
    if (title.empty()) continue;
    headings.push_back({static_cast<int>(n), std::string(title), static_cast<int64_t>(i)});
  }
  // A minimum level of 0 admits every heading, so the whole list is consumed and the returned
  // index can be ignored.
  return headingTree(headings, 0, 0).first;
}

std::pair<std::vector<lsp::DocumentSymbol>, size_t> headingTree(const std::vector<mdHeading>& headings, size_t i,
                                                                int minLevel) {
  // Levels run from 1 to 6, so the nesting is at most six deep whatever the input.
  std::vector<lsp::DocumentSymbol> out;
  while (i < headings.size() && headings[i].level >= minLevel) {
    const mdHeading& h = headings[i];
    // For levels 1, 3, 2, 1 the first heading takes both the 3 and the 2 as direct children, and
    // the last 1 ends its list. The returned index is at least i + 1, so the loop always advances.
    auto [children, next] = headingTree(headings, i + 1, h.level + 1);
    lsp::DocumentSymbol s = symbolAt(h.title, kString, h.line, 0);
    s.Children = std::move(children);
    out.push_back(std::move(s));
    i = next;
  }
  return {std::move(out), i};
}

}  // namespace zuv::app
