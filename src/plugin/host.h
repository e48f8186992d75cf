// The application objects a plugin reaches through its modules (editor, files,
// processes, network, settings, terminals). The host implements them; the manager
// hands them to every plugin it loads. Kept free of Lua and toolkit headers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::plugin {

struct ParsedURL;

class EditorAPI {
 public:
  virtual ~EditorAPI() = default;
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
  // Creates or truncates (0644) and writes; not atomic.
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

struct SpawnOptions {
  std::string Cwd;               // empty: the application's
  std::vector<std::string> Env;  // "K=V" added to the inherited environment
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

class NetworkAPI {
 public:
  virtual ~NetworkAPI() = default;
};

class SettingsAPI {
 public:
  virtual ~SettingsAPI() = default;
};

class TerminalAPI {
 public:
  virtual ~TerminalAPI() = default;
};

// Checks one URL (a request's or a redirect's target) against a plugin's grant.
using URLCheck = std::function<base::Error(const ParsedURL&)>;

// A network object that can hand each plugin a view bound to that plugin's grant.
// The manager finds it on the network object with dynamic_cast.
class PluginScopedNetwork {
 public:
  virtual ~PluginScopedNetwork() = default;
  virtual std::shared_ptr<NetworkAPI> ForPlugin(URLCheck check) = 0;
};

}  // namespace zuv::plugin
