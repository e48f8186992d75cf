// The `--listen` command server: exec scripts posted to http://127.0.0.1:<port>/exec run
// against the window. Only the user who started it gets in: every request must carry
// the per-run token kept in a private file, and requests a browser could make (an
// Origin, a Sec-Fetch-Site or a foreign Host) are refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/exec/handoff.h"
#include "app/exec/script.h"
#include "base/error.h"

namespace zuv::app {

class App;

inline constexpr size_t kListenMaxBody = 1 << 20;
// Connections whose head is still arriving (or whose refusal is being read out) are
// cheap, but not free: past this many the oldest is dropped for a new one.
inline constexpr size_t kListenMaxWaiting = 128;

// How long a client may take. A request's head must arrive whole within HeadTimeout,
// counted from the connection or the previous answer, however it trickles in; an
// admitted request's body and answer may pause for IOTimeout between bytes.
struct ListenLimits {
  std::chrono::milliseconds HeadTimeout{5000};
  std::chrono::milliseconds IOTimeout{10000};
  // Admitted requests served at once, each on a worker of its own; one more is answered
  // 503 at once, as is one whose worker the system cannot start.
  size_t MaxRequests = 64;
};

// "127.0.0.1:4242", or the port of ZUV_LISTEN_PORT as written when it is a decimal
// number from 1 to 65535.
std::string ListenAddress();

// $XDG_RUNTIME_DIR/zuv when XDG_RUNTIME_DIR is absolute, else the forwarding directory.
std::string listenTokenDir();

// What a running server reaches: the loop its scripts hand their steps to, the
// actions' side, and the loop's own stop (run on the loop after a script's quit).
struct ListenHost {
  ExecLoop Loop;
  std::shared_ptr<ExecUI> UI;
  std::function<void()> StopLoop;
};

// How starting failed: binding, or the token file (the listener is closed then).
struct ListenStartError {
  enum { Bind, Token } Stage = Bind;
  std::string TokenPath;
  base::Error Err;
};

class ListenServer {
 public:
  ~ListenServer();
  // Ends the listener and every request worker (running scripts are cancelled),
  // removes the token file. A second call does nothing.
  void Stop();
  const std::string& TokenPath() const;
  int Port() const;

  struct State;
  explicit ListenServer(std::shared_ptr<State> s) : s_(std::move(s)) {}

 private:
  std::shared_ptr<State> s_;
};

// Binds 127.0.0.1 on the address's port (never sharing it), writes the token file into
// tokenDir and serves until stopped.
std::pair<std::shared_ptr<ListenServer>, std::optional<ListenStartError>> serveExec(
    const std::string& address, const std::string& tokenDir, ListenHost host, ListenLimits limits = {});

// Starts the server for the window and writes its Output lines; the stop function
// (one that does nothing when no server runs).
std::function<void()> StartListenServer(App& app);

// The checks every request passes before the route: nullopt to go on, else the status
// and body of the refusal.
struct ListenRequestHead {
  std::string Host;
  std::string Authorization;
  bool HasOrigin = false;
  bool HasFetchSite = false;
};
std::optional<std::pair<int, std::string>> checkListenRequest(const ListenRequestHead& head, int port,
                                                              const std::string& token);

}  // namespace zuv::app
