/*
 * Reads the command line in one pass from left to right and reports no errors: an unknown argument
 * is skipped, and an option whose value is missing leaves that value's field alone. parseFlags
 * handles sizes through scanSize, which reads each number with scanInt. The help scan and the
 * check of standard input are separate and share no state with it.
 */
#include "cmd/zuv/flags.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>

namespace zuv::cmd::zuv {
namespace {

// One decimal integer at pos (leading spaces and a sign allowed, as a formatted scan
// reads it); false when there is none or it does not fit.
bool scanInt(const std::string& s, size_t& pos, int& out) {
  size_t i = pos;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t digits = i;
  long long v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v can't overflow. The test is on the magnitude, so -2147483648
    // is refused as well; pos and out change only on success.
    if (v > INT_MAX) return false;
    ++i;
  }
  if (i == digits) return false;
  out = static_cast<int>(neg ? -v : v);
  pos = i;
  return true;
}

}  // namespace

void scanSize(const std::string& value, int& w, int& h) {
  size_t pos = 0;
  // The width is stored before the x is looked for, so "100" sets w and leaves h alone.
  if (!scanInt(value, pos, w)) return;
  if (pos >= value.size() || value[pos] != 'x') return;
  ++pos;
  scanInt(value, pos, h);
}

CliFlags parseFlags(const std::vector<std::string>& args) {
  CliFlags f;
  size_t n = args.size();
  // The value after position i, consumed whether or not it exists.
  auto value = [&](size_t& i) -> std::string {
    ++i;
    return i < n ? args[i] : std::string();
  };
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    if (a == "-") {
      f.stdin = true;
      f.noForward = true;
    } else if (a == "--exec") {
      f.noForward = true;
      // The check keeps a last "--exec" without a value from wiping out an earlier one.
      if (i + 1 < n) f.exec = value(i);
    } else if (a == "--size") {
      f.noForward = true;
      if (i + 1 < n) {
        // Starting from zero makes a later size replace both numbers: 10x10 followed by 30x gives
        // 30 and 0.
        int w = 0, h = 0;
        scanSize(value(i), w, h);
        f.sizeW = w;
        f.sizeH = h;
      }
    } else if (a == "--debug") {
      f.debug = true;
      f.noForward = true;
    } else if (a == "--config") {
      if (i + 1 < n) f.configFile = value(i);
    } else if (a == "--listen") {
      f.listen = true;
      f.noForward = true;
    } else if (a == "--plugin") {
      f.noForward = true;
      if (i + 1 < n) f.pluginFile = value(i);
    } else if (a == "--workspace") {
      f.noForward = true;
      // The value is dropped but still consumed, so "--workspace --debug" doesn't turn on debug.
      value(i);
    } else if (a == "--new-window") {
      f.noForward = true;
    } else if (a == "--exec-split-on") {
      if (i + 1 < n) f.execSplitOn = value(i);
    }
  }
  return f;
}

EarlyExit scanHelpVersion(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") return EarlyExit::kHelp;
    if (a == "-v" || a == "--version") return EarlyExit::kVersion;
  }
  return EarlyExit::kNone;
}

bool stdinIsPiped(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
}

}  // namespace zuv::cmd::zuv
