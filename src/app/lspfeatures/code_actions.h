// The server's offers to change code: which of its actions are worth listing, which
// edit a single source action applies, and the records that carry answers to the loop.
// Buffers travel as their Id() and Version(), never as addresses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "lsp/protocol.h"

namespace zuv::app {

// An editor-wide source action's answer ("editor.organizeImports", "editor.fixAll").
struct CodeActionResult {
  std::string Path;
  lsp::WorkspaceEdit Edit;
};

// One open document at request time.
struct codeActionBufferSnapshot {
  uint64_t Buffer = 0;  // the buffer's Id()
  uint64_t Version = 0;
  friend bool operator==(const codeActionBufferSnapshot&, const codeActionBufferSnapshot&) = default;
};

// The interactive request's answer, with what it was asked against.
struct CodeActionsResult {
  std::string Path;
  std::string Server;
  uint64_t Version = 0;
  uint64_t Buffer = 0;
  std::map<std::string, codeActionBufferSnapshot> OpenBuffers;
  std::vector<lsp::CodeAction> Actions;
  base::Error Err;
};

// After a chosen action's command ran on the server.
struct CodeActionCommandResult {
  base::Error Err;
  bool Notify = false;
};

// What running an action's command needs of a client.
class codeActionCommandClient {
 public:
  virtual ~codeActionCommandClient() = default;
  virtual base::Error ExecuteCommand(const std::string& command, const std::vector<lsp::RawMessage>& arguments) = 0;
};

// An editor diagnostic's code as the server sent it: a number stays a number, any
// other text is a JSON string; an empty code is left out.
lsp::RawMessage lspDiagnosticCode(const std::string& code);

// Half-open ranges; a point lies in a range from its start up to, not at, its end, and
// two points never meet.
bool lspRangesIntersect(const lsp::Range& a, const lsp::Range& b);

// The actions that do something when chosen, in the server's order: an edit with at
// least one file, an edit refused for its file operations (choosing it says why), or a
// named command.
std::vector<lsp::CodeAction> applicableCodeActions(const std::vector<lsp::CodeAction>& actions);

// A single source action's edit: the first that touches a file, else the first refused
// for its file operations (applying it explains), else none.
std::optional<lsp::WorkspaceEdit> pickCodeActionEdit(const std::vector<lsp::CodeAction>& actions);

}  // namespace zuv::app
