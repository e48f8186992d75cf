// The application objects a plugin reaches through its modules (editor, files,
// processes, network, settings, terminals). The host implements them; the manager
// hands them to every plugin it loads. Kept free of Lua and toolkit headers.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::plugin {

struct ParsedURL;

// Positions are 0-based lines and columns in characters; diff hunks count from 1.
struct CursorPosition {
  int64_t Line = 0;
  int64_t Col = 0;
};

struct DiffHunkTarget {
  std::string FilePath;
  std::string Kind;
};

struct SelectionRange {
  bool Active = false;
  int64_t StartLine = 0, StartCol = 0, EndLine = 0, EndCol = 0;
};

struct ViewportRange {
  int64_t Top = 0, Bottom = 0, Height = 0;
};

// The active editor's document, cursors, selection, view, undo grouping, find
// highlights and diff hunks. Out-of-range positions read as empty and edit nothing.
class EditorAPI {
 public:
  virtual ~EditorAPI() = default;
  virtual void AddCursor(int64_t line, int64_t col) = 0;
  virtual void BeginUndoGroup() = 0;
  virtual std::vector<std::string> BufferLines() = 0;
  virtual std::string BufferText() = 0;
  virtual void ClearCursors() = 0;
  virtual void ClearSearch() = 0;
  virtual void ClearSelection() = 0;
  virtual std::string CurrentLine() = 0;
  virtual CursorPosition CursorPos() = 0;
  virtual int64_t DiffHunkAt() = 0;
  // None when the active tab is no diff or commit view.
  virtual std::optional<std::vector<DiffHunkTarget>> DiffHunks() = 0;
  virtual void EndUndoGroup() = 0;
  virtual std::string FileName() = 0;
  virtual std::string FilePath() = 0;
  virtual std::vector<CursorPosition> GetCursors() = 0;
  virtual std::string GetLine(int64_t line) = 0;
  virtual base::Error GoToDiffHunk(int64_t n) = 0;
  virtual void Insert(int64_t line, int64_t col, const std::string& text) = 0;
  virtual std::string Language() = 0;
  virtual int64_t LineCount() = 0;
  virtual void Replace(int64_t startLine, int64_t startCol, int64_t endLine, int64_t endCol,
                       const std::string& text) = 0;
  virtual void ScrollBy(int64_t delta) = 0;
  virtual void ScrollTo(int64_t line) = 0;
  virtual SelectionRange Selection() = 0;
  virtual std::string SelectionText() = 0;
  virtual void SetCursor(int64_t line, int64_t col) = 0;
  virtual void SetLine(int64_t line, const std::string& text) = 0;
  virtual void SetSearch(const std::string& query, bool regex) = 0;
  virtual void SetSelection(int64_t anchorLine, int64_t anchorCol, int64_t cursorLine, int64_t cursorCol) = 0;
  virtual ViewportRange Viewport() = 0;
};

struct FileEntry {
  std::string Name;
  bool IsDir = false;
};

// File access confined to the folders a plugin's grants name. Paths may start with
// "~" or "{config}"; refusals come back as errors, never raised.
class FilesystemAPI {
 public:
  virtual ~FilesystemAPI() = default;
  // False for a refused path or anything that cannot be examined.
  virtual bool FileExists(const std::string& path) = 0;
  // The children in name order.
  virtual base::Result<std::vector<FileEntry>> ListDir(const std::string& path) = 0;
  virtual base::Result<std::string> ReadFile(const std::string& path) = 0;
  // Puts a new file (0644) holding data in the path's place; a file with other names
  // (hard links) is refused.
  virtual base::Error WriteFile(const std::string& path, std::string_view data) = 0;
  // The read check alone: files opened or written on the plugin's behalf by other
  // means (an editor tab, a screenshot) pass it first.
  virtual base::Error CheckRead(const std::string& path) = 0;
  virtual base::Error CheckWrite(const std::string& path) = 0;
};

// A program a plugin talks to while it runs. Kill ends its whole process group.
class SpawnedProcess {
 public:
  virtual ~SpawnedProcess() = default;
  virtual base::Error CloseStdin() = 0;
  virtual base::Error Kill() = 0;
  virtual int PID() = 0;
  // The read ends of its output, open until the object goes; readers poll them.
  virtual int Stdout() = 0;
  virtual int Stderr() = 0;
  // Exit code 0, the status, or -1 when signalled; an error only when waiting failed.
  virtual std::pair<int, base::Error> Wait() = 0;
  // All of data to its input, giving up when ctx ends.
  virtual base::Error Write(std::string_view data, const base::Context& ctx) = 0;
};

// What a program run for a plugin may reach, where the host can hold the program to it
// (git's folders and hosts): the plugin's file access and its URL check.
struct RunGrants {
  std::shared_ptr<FilesystemAPI> Files;                   // none: no path passes
  std::function<base::Error(const ParsedURL&)> CheckURL;  // none: no host passes
};

struct SpawnOptions {
  std::string Cwd;               // empty: the application's
  std::vector<std::string> Env;  // "K=V" added to the inherited environment
  std::shared_ptr<const RunGrants> Grants;
};

// Receives a program's output; called from the host's reading threads.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view data) = 0;
};

struct ExecOptions {
  std::string Stdin;             // fed to the program; empty feeds nothing
  std::vector<std::string> Env;  // "K=V" added to the inherited environment
  OutputSink* Stdout = nullptr;  // instead of the host's buffers when set
  OutputSink* Stderr = nullptr;
  std::shared_ptr<const RunGrants> Grants;
};

struct ExecOutcome {
  std::string Stdout, Stderr;  // empty when the sinks took the output
  int ExitCode = 0;            // -1 when signalled
  base::Error Err;             // the program could not run; a non-zero exit is no error
};

class SystemAPI {
 public:
  virtual ~SystemAPI() = default;
  // The application's environment variable, "" when unset.
  virtual std::string Env(const std::string& name) = 0;
  // Runs the program to its end; ending ctx stops it (and what it started).
  virtual ExecOutcome Exec(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args,
                           const ExecOptions& opts) = 0;
  virtual base::Result<std::shared_ptr<SpawnedProcess>> Spawn(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const SpawnOptions& opts) = 0;
};

using HTTPHeaders = std::map<std::string, std::string>;

struct HTTPResult {
  int Status = 0;
  std::string Body;
  std::optional<HTTPHeaders> Headers;  // canonical names, first values; none on failure
  base::Error Err;
};

// HTTP for one plugin. Requests run on workers; ending ctx aborts them.
class NetworkAPI {
 public:
  virtual ~NetworkAPI() = default;
  virtual HTTPResult Get(const base::Context& ctx, const std::string& url, const std::optional<HTTPHeaders>& headers) = 0;
  virtual HTTPResult Post(const base::Context& ctx, const std::string& url, const std::optional<HTTPHeaders>& headers,
                          const std::string& body) = 0;
};

class SettingsAPI {
 public:
  virtual ~SettingsAPI() = default;
  // The JSON text of the value at the dotted key; none when a part is missing.
  virtual std::optional<std::string> Get(const std::string& key) = 0;
  // Puts the JSON value at the dotted key ("null": the key's built-in value), makes the
  // result the live settings when it decodes, and saves them.
  virtual base::Error Set(const std::string& key, const std::string& json) = 0;
};

struct TerminalSpawnSpec {
  std::string Shell;  // empty: the configured shell
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // "NAME=value"
  std::string Cwd;
  std::string Label;
  std::string Location;  // "editor": an editor tab; anything else: the bottom panel
};

struct TerminalInfo {
  std::string ID, Label, Location;
  int64_t Cols = 0, Rows = 0;
};

class TerminalAPI {
 public:
  virtual ~TerminalAPI() = default;
  virtual void RequestTerminalPalette() = 0;
  virtual base::Error TerminalClose(const std::string& id) = 0;
  virtual base::Error TerminalFocus(const std::string& id) = 0;
  virtual std::vector<TerminalInfo> TerminalList() = 0;
  // The status text and the colours by name.
  virtual std::pair<std::string, std::map<std::string, std::string>> TerminalPalette() = 0;
  virtual base::Result<std::string> TerminalScreen(const std::string& id) = 0;
  virtual base::Error TerminalSend(const std::string& id, std::string_view text) = 0;
  virtual base::Result<std::string> TerminalSpawn(const TerminalSpawnSpec& spec) = 0;
  virtual base::Result<std::string> TerminalTail(const std::string& id, int64_t lines) = 0;
};

// Checks one URL (a request's or a redirect's target) against a plugin's grant.
using URLCheck = std::function<base::Error(const ParsedURL&)>;

// A network object that can hand each plugin a view bound to that plugin's grant.
// The manager finds it on the network object with dynamic_cast. everyHost tells
// whether the grant is "every host" (then local addresses are fair game too).
class PluginScopedNetwork {
 public:
  virtual ~PluginScopedNetwork() = default;
  virtual std::shared_ptr<NetworkAPI> ForPlugin(URLCheck check, std::function<bool()> everyHost) = 0;
};

}  // namespace zuv::plugin
