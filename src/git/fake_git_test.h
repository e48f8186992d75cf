// A fake program on a temporary PATH for the runner tests: a shell script standing in
// for git (or gh), with the real tools still reachable.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/tempdir.h"

namespace zuv::git::testing {

class FakeBin {
 public:
  FakeBin() : old_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", (dir_.Join("bin") + ":/usr/bin:/bin").c_str(), 1);
  }
  ~FakeBin() { setenv("PATH", old_.c_str(), 1); }
  // Installs bin/<name> running body under /bin/sh; $D is the fake's folder.
  void Install(const std::string& name, const std::string& body) const {
    std::string p = dir_.WriteFile("bin/" + name, "#!/bin/sh\nD='" + dir_.path() + "'\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
  }
  std::string Join(const std::string& rel) const { return dir_.Join(rel); }
  std::string Read(const std::string& rel) const {
    std::ifstream f(dir_.Join(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& rel) const {
    struct stat st;
    return ::stat(dir_.Join(rel).c_str(), &st) == 0;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  base::TempDir dir_{"zuv-fakebin"};
  std::string old_;
};

}  // namespace zuv::git::testing
