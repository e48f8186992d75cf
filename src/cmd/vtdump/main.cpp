// vtdump [--size COLSxROWS] [--scrollback N] [--attrs] [--replies] [file]
// Writes the file (or standard input) into an emulator in 4,096-byte writes and prints
// the screen rows, then "cursor X Y"; --attrs adds the attribute runs and --replies the
// replies the emulator sent, escaped.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "xterm/dump.h"
#include "xterm/terminal.h"

int main(int argc, char** argv) {
  int cols = 80, rows = 24, scrollback = 1000;
  bool attrs = false, replies = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &cols, &rows) != 2) {
        std::fprintf(stderr, "vtdump: bad size %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--scrollback" && i + 1 < argc) {
      scrollback = std::atoi(argv[++i]);
    } else if (a == "--attrs") {
      attrs = true;
    } else if (a == "--replies") {
      replies = true;
    } else if (a == "-h" || a == "--help") {
      std::puts("usage: vtdump [--size COLSxROWS] [--scrollback N] [--attrs] [--replies] [file]");
      return 0;
    } else {
      file = a;
    }
  }
  std::stringstream in;
  if (file.empty() || file == "-") {
    in << std::cin.rdbuf();
  } else {
    std::ifstream f(file, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "vtdump: cannot open %s\n", file.c_str());
      return 1;
    }
    in << f.rdbuf();
  }
  std::string data = in.str();
  auto t = zuv::xterm::New(zuv::xterm::WithCols(cols), zuv::xterm::WithRows(rows),
                           zuv::xterm::WithScrollback(scrollback));
  std::string sent;
  auto sub = t->OnData([&](std::string_view d) { sent += d; });
  for (size_t pos = 0; pos < data.size(); pos += 4096) t->Write(std::string_view(data).substr(pos, 4096));
  std::fputs(zuv::xterm::DumpScreen(*t).c_str(), stdout);
  if (attrs) std::fputs(zuv::xterm::DumpAttributes(*t).c_str(), stdout);
  if (replies) std::printf("replies %s\n", zuv::xterm::EscapeBytes(sent).c_str());
  return 0;
}
