// Handing files and folders to a running instance: a second `zuv` finds the socket of
// an instance of the same configuration folder in a private per-user directory, sends
// its targets as JSON-RPC requests each within the message limit, one after the other
// on one connection, and exits; the instance opens them on its UI loop.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/exec/handoff.h"
#include "app/shell/open_targets.h"
#include "base/error.h"
#include "base/file.h"

namespace zuv::app {

class App;

// "no running editor": nothing could be reached; start-up goes on as a new instance.
const base::Error& ErrNoRunningEditor();

struct ForwardSet {
  std::vector<FileTarget> Files;
  std::vector<std::string> Folders;
  // Files past the cap that the sender left out; the receiver says so too.
  size_t LeftOut = 0;
  bool empty() const { return Files.empty() && Folders.empty(); }
};

inline constexpr std::chrono::seconds kForwardConnectTimeout{1};
inline constexpr std::chrono::seconds kForwardRequestTimeout{30};
inline constexpr std::chrono::seconds kForwardFirstRequestTimeout{5};
inline constexpr std::chrono::seconds kForwardOpenTimeout{5};
inline constexpr int64_t kForwardMaxMessage = 1 << 20;
// The params of one request, leaving the message's envelope room under the limit.
inline constexpr size_t kForwardMaxParams = kForwardMaxMessage - 1024;
// Hand-overs served at once, each on a worker of its own; one more is answered busy.
inline constexpr size_t kForwardMaxClients = 32;
// Connections that have not said anything yet; past this many the oldest is dropped.
inline constexpr size_t kForwardMaxWaiting = 128;

// ---- Client ----

// The targets of the arguments (after the program name) that may go to a running
// instance; nothing when a workspace file or a pull-request address is among them.
// Files past maxOpenFiles() are left out (counted in LeftOut), as a start would.
ForwardSet ForwardableTargets(const std::vector<std::string>& args);

// Hands the targets to a running instance of this configuration folder; its process
// id (0 when its reply was not an integer). ErrNoRunningEditor when none was reached.
base::Result<int64_t> ForwardTargets(const ForwardSet& targets);

// "opened in running editor (pid N)", or without the pid when it is not positive; then
// the line saying how many files were left out, when some were.
std::string forwardedNotice(int64_t pid, size_t leftOut = 0);

// $TMPDIR (or /tmp) joined with "zuv-<uid>".
std::string forwardDirectory();
// Nil when the directory entry (not followed) is a directory of `uid` that gives
// nothing to group or others; else "unsafe forwarding directory: <dir>".
base::Error forwardDirOK(const std::string& dir, const struct stat& st, uid_t uid);
// forwardDirOK on lstat of dir; the lstat error unchanged when it fails.
base::Error checkForwardDir(const std::string& dir);
// The first 4 bytes of SHA-256 of the absolute configuration folder in hex, and "-".
std::string forwardPrefix();
std::string forwardPrefixFor(const std::string& configDir);
// Lower-case base 36.
std::string base36(uint64_t v);
// prefix + start time (base 36, at least 8 characters) + "-" + pid (base 36) + ".sock".
std::string forwardSocketName(std::string_view prefix, int64_t startMillis, int64_t pid);
// The pid a socket's name carries, 0 when it has none that fits.
int32_t forwardSocketPid(std::string_view path);
// True when the name carries a pid and no such process exists.
bool forwardProcessDead(const std::string& path);
// Connects within the time-out; a refused socket whose owner is dead is removed.
base::Result<base::UniqueFd> dialForward(const std::string& path,
                                         std::chrono::milliseconds timeout = kForwardConnectTimeout);
// The requests of encodeForwardRequests one after the other on a connected socket
// (closed when done), each waiting for its reply within `timeout`. The instance's
// failures are joined; a lost connection ends the hand-over.
base::Result<int64_t> sendForwardRequest(base::UniqueFd fd, const ForwardSet& targets,
                                         std::chrono::nanoseconds timeout = kForwardRequestTimeout);

// One request's method and params as the client writes them: "open.v1" with a list of
// files, or "open.v2" with an object when there are folders or files were left out.
std::pair<std::string, std::string> encodeForwardRequest(const ForwardSet& targets);
// The hand-over as requests whose params each stay within maxParams bytes (a single
// target larger than that goes alone): folders first, then files, in order; the last
// carries LeftOut.
std::vector<std::pair<std::string, std::string>> encodeForwardRequests(const ForwardSet& targets,
                                                                       size_t maxParams = kForwardMaxParams);
// The server's reading of them; an error for anything it cannot decode (the method
// must be one of the two).
base::Result<ForwardSet> decodeForwardParams(std::string_view method, std::string_view params);

// ---- Server ----

// Called on the UI loop once a request's files and folders were all tried, with the
// error its reply carries.
using ForwardDone = std::function<void(base::Error)>;

// How the server reaches the UI loop: the loop, and the open step that runs there and
// starts opening; it calls done then or on a later step of the loop. The reply waits
// for done (or for the server's end), not the loop.
struct ForwardHost {
  ExecLoop Loop;
  std::function<void(const ForwardSet&, ForwardDone done)> Open;
  size_t MaxClients = kForwardMaxClients;
};

class ForwardServer;

// Listens on `path` (a socket in an accepted directory) and serves requests until the
// returned server is stopped.
base::Result<std::shared_ptr<ForwardServer>> serveForward(const std::string& path, ForwardHost host);

class ForwardServer {
 public:
  ~ForwardServer();
  // Closes the listener and removes the socket file, ends open connections and
  // waiting open steps, joins every worker. A second call does nothing.
  void Stop();
  const std::string& Path() const;

  struct State;
  explicit ForwardServer(std::shared_ptr<State> s) : s_(std::move(s)) {}

 private:
  std::shared_ptr<State> s_;
};

// Creates and checks the directory and listens; the stop function (it also clears
// App::forwardSocket while that names this socket). Failures are error status
// messages and give a stop function that does nothing.
std::function<void()> StartForward(App& app);

// The open step on the UI loop: folders join the workspace at once, files open at
// their positions a slice per step (also when a folder failed); done gets the errors
// joined once the last file was tried. Files past the cap, and those the sender left
// out, are named on the status bar; they are no failure of the hand-over.
void openForwarded(App& app, const ForwardSet& targets, ForwardDone done);

}  // namespace zuv::app
