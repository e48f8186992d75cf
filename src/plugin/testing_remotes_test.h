// Test helper: the bare repositories of one folder served over plain HTTP (git's dumb
// protocol). A pull in a plugin folder runs without the local transport, whose upload
// program the folder's configuration could name, so update tests reach remotes so.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/testing.h"

namespace zuv::plugin::testing {

class HTTPRemotes {
 public:
  // Serves dir: its repository name.git answers as URL() + "name" and URL() + "name.git".
  explicit HTTPRemotes(std::string dir) : dir_(std::move(dir)) {
    srv_.set_mount_point("/", dir_);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    th_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".git") Refresh(e.path().stem().string());
  }
  ~HTTPRemotes() {
    srv_.stop();
    th_.join();
  }
  HTTPRemotes(const HTTPRemotes&) = delete;
  HTTPRemotes& operator=(const HTTPRemotes&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // After a push to name.git: the files the dumb protocol reads.
  void Refresh(const std::string& name) const {
    namespace fs = std::filesystem;
    zuv::testing::RunProgram("git", dir_ + "/" + name + ".git", {"update-server-info"});
    // Over HTTP git asks for the address as written, without adding ".git".
    if (!fs::exists(fs::symlink_status(dir_ + "/" + name))) fs::create_directory_symlink(name + ".git", dir_ + "/" + name);
  }

  // Rewrites the "insteadOf" target of a test's git configuration from the local
  // folder to the server.
  void Redirect(const std::string& gitconfig) const {
    std::string cfg = zuv::testing::ReadFile(gitconfig);
    std::string from = "file://" + dir_ + "/";
    cfg.replace(cfg.find(from), from.size(), URL());
    zuv::testing::WriteFile(gitconfig, cfg);
  }

 private:
  std::string dir_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread th_;
};

}  // namespace zuv::plugin::testing
