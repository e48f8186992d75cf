// The runner's web side: a server over a case folder and a client for the command
// server of a running instance.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// Serves the files of a folder on 127.0.0.1 and a free port until destroyed.
class Server {
 public:
  Server();
  ~Server();
  // False when the folder is missing or no port could be had. Each request, as it
  // arrives, adds "METHOD HOST PATH" to the log file when one is named.
  bool Start(const fs::path& folder, const fs::path& log = {});
  int Port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = 0;
};

struct Request {
  std::string Method = "POST";
  std::string Path = "/exec";  // with its query
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
};

struct Reply {
  int Status = 0;  // 0 when no reply came
  std::string Body;
  std::string Error;  // why no reply came
};

// One request to 127.0.0.1:port.
Reply Send(int port, const Request& req);

// A port nobody listens on at the moment of asking.
int FreePort();

}  // namespace e2e
