// Seeded terminal output streams for the terminal benchmarks: what programs print, with
// lines ending in CR LF as a tty delivers them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::bench {

struct TerminalStream {
  std::string name;
  std::string bytes;
};

inline constexpr size_t kTerminalStreamSize = 32u << 20;
inline constexpr size_t kTerminalWriteSize = 4096;

namespace streams_detail {

inline std::string word(std::mt19937& rng) {
  static constexpr std::string_view kWords[] = {
      "lorem", "ipsum", "dolor", "sit",   "amet", "build", "main.cpp", "error", "warning",
      "the",   "of",    "src",   "value", "42",   "--all", "README",   "x",     "terminal"};
  return std::string(kWords[rng() % std::size(kWords)]);
}

inline void plainLine(std::mt19937& rng, std::string& out) {
  size_t len = 20 + rng() % 60;
  std::string line;
  while (line.size() < len) line += word(rng) + " ";
  out += line;
  out += "\r\n";
}

inline void listingLine(std::mt19937& rng, std::string& out) {
  static constexpr std::string_view kColors[] = {"01;34", "01;32", "01;36", "00", "40;33;01"};
  out += "-rw-r--r-- 1 user user ";
  out += std::to_string(rng() % 100000);
  out += " Dec 13 23:10 \x1b[";
  out += kColors[rng() % std::size(kColors)];
  out += "m";
  out += word(rng) + "_" + word(rng);
  out += "\x1b[0m\r\n";
}

inline void redraw(std::mt19937& rng, std::string& out) {
  // One full-screen frame of a text editor or monitor: addressed rows in mixed colours.
  for (int row = 1; row <= 24; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    if (rng() % 2) {
      out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
    } else {
      out += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) +
             ";" + std::to_string(rng() % 256) + "m";
    }
    out += "\x1b[48;5;" + std::to_string(rng() % 256) + "m";
    std::string text;
    while (text.size() < 70) text += word(rng) + " ";
    text.resize(78);
    out += text;
    out += "\x1b[0m\x1b[K";
  }
}

inline void unicodeLine(std::mt19937& rng, std::string& out) {
  static constexpr std::string_view kPieces[] = {
      "caf\xc3\xa9 ", "\xe4\xb8\xad\xe6\x96\x87 ", "e\xcc\x81 ", "\xf0\x9f\x98\x80 ",
      "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ", "plain ", "\xea\xb0\x80\xeb\x82\x98 ",
      "a\xe2\x80\x8d" "b "};
  size_t n = 8 + rng() % 12;
  for (size_t i = 0; i < n; ++i) out += kPieces[rng() % std::size(kPieces)];
  out += "\r\n";
}

}  // namespace streams_detail

// Builds one stream of about `size` bytes by name: "plain", "listing", "redraw",
// "unicode" or "region".
inline std::string MakeTerminalStream(std::string_view name, size_t size, uint32_t seed = 1) {
  using namespace streams_detail;
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 4096);
  if (name == "region") out += "\x1b[5;20r\x1b[20;1H";
  while (out.size() < size) {
    if (name == "plain" || name == "region") {
      plainLine(rng, out);
    } else if (name == "listing") {
      listingLine(rng, out);
    } else if (name == "redraw") {
      redraw(rng, out);
    } else {
      unicodeLine(rng, out);
    }
  }
  if (name == "region") out += "\x1b[r";
  return out;
}

inline const std::vector<std::string>& TerminalStreamNames() {
  static const std::vector<std::string> names = {"plain", "listing", "redraw", "unicode", "region"};
  return names;
}

// A command's output as a pseudo-terminal would deliver it (CR before each LF), cut at
// kTerminalStreamSize.
inline std::string CaptureOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while (out.size() < kTerminalStreamSize && (n = fread(buf, 1, sizeof buf, p)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') out += '\r';
      out += buf[i];
    }
  }
  pclose(p);
  if (out.size() > kTerminalStreamSize) out.resize(kTerminalStreamSize);
  return out;
}

// A real colour listing of system folders.
inline std::string CaptureListing() {
  return CaptureOutput("ls --color=always -R /usr/share /usr/lib /usr/include 2>/dev/null");
}

}  // namespace zuv::bench
