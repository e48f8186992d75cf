/*
 * Builds the text of a hover popup. readHover gets a client from the key's manager, asks it about
 * the key's position and passes the answer to joinHoverText with the diagnostic. Neither function
 * escapes anything, so text meant to show literally must go through escapeMarkdown beforehand.
 */
#include "app/lspfeatures/hover.h"

#include "base/log.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"

namespace zuv::app {

std::string escapeMarkdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // Bytes from 0x7f up pass through unchanged, which keeps UTF-8 sequences whole.
    if (u > ' ' && u < 0x7f && !alnum) out += '\\';
    out += c;
  }
  return out;
}

std::string joinHoverText(std::string_view diagnostic, std::string_view hover) {
  if (diagnostic.empty()) return std::string(hover);
  if (hover.empty()) return std::string(diagnostic);
  std::string out(diagnostic);
  out += "\n\n---\n\n";
  out += hover;
  return out;
}

base::Result<std::string> readHover(const base::Context& ctx, const hoverKey& key) {
  std::string text;
  if (!key.Server.empty() && key.Manager) {
    auto client = key.Manager->ClientForLanguage(key.Server, key.WorkDir);
    // Tested before the result, so a cancelled request returns the context's error and is not
    // logged as a failure.
    if (ctx.Done()) return ctx.Err();
    if (!client.ok()) {
      base::LogError("lsp client", {{"err", client.error().message()}});
    } else {
      auto hover = (*client)->HoverContext(ctx, lsp::FileURI(key.Path), key.Line, key.Col);
      if (ctx.Done()) return ctx.Err();
      if (!hover.ok()) {
        base::LogError("lsp hover", {{"err", hover.error().message()}});
      } else if (*hover) {
        text = (*hover)->Contents.Value;
        base::LogDebug("lsp hover response", {{"length", static_cast<int64_t>(text.size())}});
      }
    }
  }
  return joinHoverText(key.Diagnostic, text);
}

}  // namespace zuv::app
