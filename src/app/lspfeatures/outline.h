// Local outlines of Markdown and Go documents, made from the editor's text so that the
// Outline panel has something to show without a language server (or before it
// answers). Plain functions of text; symbols carry an empty range at their name.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/protocol.h"

namespace zuv::app {

// One Markdown heading: its number of "#", its title and its 0-based line.
struct mdHeading {
  int level = 0;
  std::string title;
  int64_t line = 0;
};

// By the editor language (either case) or the path's extension.
bool isMarkdown(std::string_view path, std::string_view language);
bool isGoFile(std::string_view path, std::string_view language);

// The headings outside fenced blocks, nested by level.
std::vector<lsp::DocumentSymbol> markdownSymbols(const std::vector<std::string>& lines);
// The headings from index i whose level is at least minLevel, each holding the deeper
// ones after it; answers them and the index after the last one taken.
std::pair<std::vector<lsp::DocumentSymbol>, size_t> headingTree(const std::vector<mdHeading>& headings, size_t i,
                                                                int minLevel);

// The top-level declarations of Go source: functions and methods, types (a struct's
// fields and an interface's methods and embedded interfaces below them), constants and
// variables. Syntax errors end only the declaration they occur in. Lines and columns
// are 0-based, columns in bytes, line directives honoured.
std::vector<lsp::DocumentSymbol> goSymbols(std::string_view source);

}  // namespace zuv::app
