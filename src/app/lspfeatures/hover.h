// The hover popup's requests and texts: what one document or tab hover asks for (also
// its de-duplication key), the job that asks the server, and the text it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace zuv::lsp {
class Manager;
}

namespace zuv::app {

// One document hover. Equal keys mean the same question: a pointer resting in one cell
// over an unchanged document asks once.
struct hoverKey {
  std::string Path;
  std::string Language;
  std::string Server;  // empty: no server serves the document
  std::string WorkDir;
  std::string Diagnostic;
  int64_t Line = 0;
  int64_t Col = 0;  // UTF-16 units
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  uint64_t Version = 0;
  std::shared_ptr<lsp::Manager> Manager;
  bool operator==(const hoverKey&) const = default;
};

// One tab hover: the full name of a tab whose label is cut short.
struct tabHoverKey {
  int64_t Index = -1;
  std::string Name;
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  bool operator==(const tabHoverKey&) const = default;
};

// A backslash before every ASCII punctuation or symbol character, so the text shows
// literally when rendered as Markdown.
std::string escapeMarkdown(std::string_view text);

// The diagnostic message, a rule, then the server's text; either alone when the other
// is empty.
std::string joinHoverText(std::string_view diagnostic, std::string_view hover);

// On a worker: the server's hover text joined with the key's diagnostic. Failures are
// logged and leave the diagnostic alone; only a cancellation is an error.
base::Result<std::string> readHover(const base::Context& ctx, const hoverKey& key);

}  // namespace zuv::app
