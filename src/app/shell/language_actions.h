// What the editor's language-service commands ask of the language services. The
// application holds one (App::Language); without it no server serves any language.
// UI loop only; requests return at once and deliver their results later.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::app {

class LanguageActions {
 public:
  virtual ~LanguageActions() = default;
  // Whether a configured server serves the language (language services on).
  virtual bool Resolve(const std::string& path, const std::string& language) = 0;
  virtual bool CompletionOpen() = 0;
  // Closes the completion popup and forgets its items and remembered lines.
  virtual void CloseCompletion() = 0;
  virtual void RequestCompletions(const std::string& path, const std::string& language, int64_t line, int64_t col,
                                  const std::string& trigger) = 0;
  virtual void RequestRename(const std::string& path, const std::string& language, int64_t line, int64_t col,
                             const std::string& newName) = 0;
  virtual void RequestRangeFormatting(const std::string& path, const std::string& language, int64_t startLine,
                                      int64_t startCol, int64_t endLine, int64_t endCol) = 0;
  virtual void RequestFormatting(const std::string& path, const std::string& language) = 0;
  virtual void RequestDefinition(const std::string& path, const std::string& language, int64_t line, int64_t col) = 0;
  virtual void RequestImplementation(const std::string& path, const std::string& language, int64_t line,
                                     int64_t col) = 0;
  virtual void RequestTypeDefinition(const std::string& path, const std::string& language, int64_t line,
                                     int64_t col) = 0;
  virtual void RequestReferences(const std::string& path, const std::string& language, int64_t line, int64_t col) = 0;
  virtual void RequestCodeAction(const std::string& path, const std::string& language, const std::string& kind) = 0;
  virtual void RequestInteractiveCodeActions() = 0;
  virtual void ShowCursorHover() = 0;
  virtual void RestartLSPServer() = 0;
  virtual void RunExternalFormatter() = 0;
};

}  // namespace zuv::app
