// The command line: the options, the early --help/--version scan, and whether standard
// input carries piped text.
#pragma once

#include <string>
#include <vector>

namespace zuv::cmd::zuv {

struct CliFlags {
  std::string configFile;
  std::string pluginFile;
  std::string exec;
  std::string execSplitOn;  // empty: the script language's ";"
  int sizeW = 0;
  int sizeH = 0;
  bool debug = false;
  bool listen = false;
  bool stdin = false;      // the argument "-"
  bool noForward = false;  // the targets may not go to a running instance
};

// args excludes the program name. Unknown arguments are left to target resolution;
// a value is always the next argument, never read as an option.
CliFlags parseFlags(const std::vector<std::string>& args);

enum class EarlyExit { kNone, kHelp, kVersion };
// The first "-h"/"--help" or "-v"/"--version", scanning every argument.
EarlyExit scanHelpVersion(const std::vector<std::string>& args);

// A pipe or a regular file (a redirection); a terminal, device, socket, directory or
// a descriptor that cannot be examined is not.
bool stdinIsPiped(int fd = 0);

// "W x H" as scanned: stops at the first mismatch, so "100x" sets only the width.
void scanSize(const std::string& value, int& w, int& h);

}  // namespace zuv::cmd::zuv
