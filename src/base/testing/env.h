// Test helpers for code that runs other programs: an environment variable set for one
// scope, stand-in programs written as shell scripts, and real programs run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exec.h"

namespace zuv::testing {

// Sets (or, with nullptr, removes) a variable until the end of the scope.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old) {
      setenv(name.c_str(), old->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// Writes an executable "/bin/sh" script at path with the given body.
inline bool WriteScript(const std::string& path, const std::string& body) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
    if (!f) return false;
  }
  return ::chmod(path.c_str(), 0755) == 0;
}

// Runs a program (git, openssl, …) in dir; a failure fails the running test with the
// program's output. Whether it succeeded.
inline bool RunProgram(const std::string& program, const std::string& dir, std::vector<std::string> args) {
  base::Command c;
  c.Program = program;
  c.Args = std::move(args);
  c.Dir = dir;
  c.Mode = base::Capture::Combined;
  auto r = base::Run(c);
  EXPECT_FALSE(r.Err) << program << ": " << r.Err.message() << "\n" << r.Output;
  return !r.Err;
}

}  // namespace zuv::testing
