// The checks of a case's "expect" file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runner_http.h"

namespace e2e {

namespace fs = std::filesystem;

// A second zuv that an instance case ran.
struct Peer {
  int Status = 0;
  std::string Stdout, Stderr;
};

// What a run left for the checks.
struct Outcome {
  int Status = 0;
  bool Instance = false;
  std::string Stdout, Stderr;  // of a headless run
  std::string Screen;          // of an instance: the last captured pane
  std::vector<Peer> Peers;
  std::vector<Reply> Replies;
  std::string Skipped;  // why the case could not be tried here; empty when it ran
};

// Runs every check line (placeholders already replaced) against the working folder and
// the outcome. A run without a "status" check must have ended with 0.
void Check(const std::vector<std::string>& lines, const fs::path& work, const Outcome& o);

// Whether a captured pane meets every screen-has and screen-lacks line, reporting nothing.
bool ScreenMeets(const std::vector<std::string>& lines, const std::string& screen);

}  // namespace e2e
